// PropertyPage.h - property pages in the shape of OLE's and the DirectShow
// base classes': the page interface a host drives (IPropertyPage), the
// host's side of it (IPropertyPageSite), the page's description
// (PROPPAGEINFO), and CBasePropertyPage, the base of a page that shows one
// dialog template inside the host's frame.
//
// Threads: every call comes from the host's user-interface thread.
#ifndef K3_PLATFORM_DSHOW_PROPERTY_PAGE_H
#define K3_PLATFORM_DSHOW_PROPERTY_PAGE_H

#include "com/Unknown.h"
#include "win/WinTypes.h"
#include "user/WinUser.h"

constexpr IID IID_IPropertyPage = {0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IPropertyPageSite = {0xB196B28C, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// What a page tells its host before it is shown. pszTitle (and the help
// strings, when given) are CoTaskMemAlloc'd; the host frees them.
struct PROPPAGEINFO {
    ULONG cb;
    WCHAR* pszTitle;
    SIZE size;
    WCHAR* pszDocString;
    WCHAR* pszHelpFile;
    DWORD dwHelpContext;
};

// The host's frame, as a page sees it.
struct IPropertyPageSite : IUnknown {
    // The page's dirty state changed (PROPPAGESTATUS_* bits).
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
    virtual HRESULT GetLocaleID(DWORD* localeId) = 0;
    virtual HRESULT GetPageContainer(IUnknown** container) = 0;
    // S_FALSE: the page handles the key itself.
    virtual HRESULT TranslateAccelerator(void* message) = 0;

protected:
    ~IPropertyPageSite() = default;
};

constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

struct IPropertyPage : IUnknown {
    // Site given (the host takes the page) or null (the host lets it go).
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    // Creates the page window inside `parent` at `rect` (parent's client
    // coordinates) and shows it.
    virtual HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) = 0;
    // Destroys the page window.
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    // One object: connect to it; none: disconnect.
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT Show(UINT showCommand) = 0;
    virtual HRESULT Move(const RECT* rect) = 0;
    // S_OK when dirty, S_FALSE when clean.
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Help(const WCHAR* helpDir) = 0;
    virtual HRESULT TranslateAccelerator(void* message) = 0;

protected:
    ~IPropertyPage() = default;
};

// A page showing dialog `dialogId` of `module`. A derived page adds what it
// shows in OnConnect / OnDisconnect / OnReceiveMessage; the rest is here:
// - SetPageSite: a site while one is held, or null while none is: E_UNEXPECTED.
// - SetObjects: 1 object -> OnConnect (null array or object: E_POINTER),
//   0 -> OnDisconnect, more -> E_UNEXPECTED.
// - Activate: null rect E_POINTER; not connected or already active
//   E_UNEXPECTED; the dialog cannot be made E_OUTOFMEMORY; then OnActivate,
//   Move and Show(SW_SHOWNORMAL).
// - Deactivate: not active E_UNEXPECTED; OnDeactivate, then the window goes.
// - Show: SW_HIDE, SW_SHOWNORMAL and SW_SHOW only (else E_INVALIDARG); Show and
//   Move without a window E_UNEXPECTED.
// - Apply: without objects or site E_UNEXPECTED; OnApplyChanges when dirty.
class CBasePropertyPage : public IPropertyPage, public CUnknown {
public:
    CBasePropertyPage(const char* name, IUnknown* outer, int dialogId, int titleId, HINSTANCE module);
    // Releases a site the host forgot to take back.
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN
    // IID_IPropertyPage, then what CUnknown answers.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    // The base answer: the title from string titleId of the module and the
    // dialog's size in pixels.
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Show(UINT showCommand) override;
    HRESULT Move(const RECT* rect) override;
    HRESULT IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
    HRESULT Apply() override;
    HRESULT Help(const WCHAR*) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(void*) override { return E_NOTIMPL; }

    virtual HRESULT OnConnect(IUnknown*) { return S_OK; }
    virtual HRESULT OnDisconnect() { return S_OK; }
    virtual HRESULT OnActivate() { return S_OK; }
    virtual HRESULT OnDeactivate() { return S_OK; }
    virtual HRESULT OnApplyChanges() { return S_OK; }
    // Every message of the page window after WM_INITDIALOG's bookkeeping.
    virtual INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND PageWindow() const { return m_hwnd; }
    HINSTANCE PageModule() const { return m_hModule; }

protected:
    // The dialog procedure of every page window: WM_INITDIALOG brings the
    // page (its lParam) and records the window; every message then goes to
    // the page's OnReceiveMessage.
    static INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Tells the site that the page is dirty now.
    void SetDirty();

    HWND m_hwnd = nullptr;   // the page window while active
    HWND m_Dlg = nullptr;    // as the dialog procedure saw it
    IPropertyPageSite* m_pPageSite = nullptr;
    bool m_bDirty = false;
    bool m_bObjectSet = false;

private:
    const int m_DialogId;
    const int m_TitleId;
    HINSTANCE m_hModule;
};

#endif // K3_PLATFORM_DSHOW_PROPERTY_PAGE_H
