/*
 * Implements the state machine of a property page that a host drives through IPropertyPage. The
 * host gives the page a site and one object, and only then can Activate create the dialog window;
 * Deactivate destroys it again. DialogProc ties the window to its page object and passes messages
 * on to the virtual OnReceiveMessage. The held site, the connected flag, the window handle and the
 * dirty flag decide which calls are accepted, and calls out of order get E_UNEXPECTED. Derived
 * pages plug in through the On... hooks.
 */
#include "dshow/PropertyPage.h"

#include "com/ComApi.h"
#include "win/ModuleResources.h"

#include <cstdint>

CBasePropertyPage::CBasePropertyPage(const char* name, IUnknown* outer, int dialogId, int titleId,
                                     HINSTANCE module)
    : CUnknown(name ? name : "property page", outer), m_DialogId(dialogId), m_TitleId(titleId), m_hModule(module)
{
}

CBasePropertyPage::~CBasePropertyPage()
{
    if (m_pPageSite) {
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IPropertyPage)
        return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The page keeps one counted reference to its site. To change sites the host must first pass null,
// which gives back the old reference.
HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* site)
{
    if (site) {
        if (m_pPageSite)
            return E_UNEXPECTED;
        m_pPageSite = site;
        m_pPageSite->AddRef();
    } else {
        if (!m_pPageSite)
            return E_UNEXPECTED;
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
    return S_OK;
}

HRESULT CBasePropertyPage::Activate(HWND parent, const RECT* rect, BOOL)
{
    if (!rect)
        return E_POINTER;
    if (!m_bObjectSet || m_hwnd)
        return E_UNEXPECTED;
    // The page travels as the lParam of WM_INITDIALOG, where DialogProc picks it up. That message
    // arrives inside this call, so m_hwnd is already set when it returns.
    m_hwnd = CreateDialogParamA(m_hModule, MAKEINTRESOURCEA(m_DialogId), parent, DialogProc,
                                reinterpret_cast<LPARAM>(this));
    if (!m_hwnd)
        return E_OUTOFMEMORY;
    OnActivate();
    Move(rect);
    return Show(SW_SHOWNORMAL);
}

HRESULT CBasePropertyPage::Deactivate()
{
    if (!m_hwnd)
        return E_UNEXPECTED;
    // The hook runs while the window and its controls still exist, so a derived page can read them
    // a last time.
    OnDeactivate();
    const HWND window = m_hwnd;
    // Cleared before DestroyWindow: messages sent during destruction still reach OnReceiveMessage,
    // but Show, Move and PageWindow no longer see a window.
    m_hwnd = nullptr;
    DestroyWindow(window);
    m_Dlg = nullptr;
    return S_OK;
}

HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info)
        return E_POINTER;
    char title[128] = {};
    // LoadStringA returns 0 when the string is missing; the page then gets an empty title, not a
    // failure.
    const int length = LoadStringA(m_hModule, UINT(m_TitleId), title, int(sizeof title));
    WCHAR* wide = static_cast<WCHAR*>(CoTaskMemAlloc((size_t(length) + 1) * sizeof(WCHAR)));
    if (!wide)
        return E_OUTOFMEMORY;
    // Widens byte by byte. The unsigned char cast stops sign extension: byte 0xE9 becomes 0x00E9,
    // not 0xFFE9.
    for (int i = 0; i < length; ++i)
        wide[i] = WCHAR(static_cast<unsigned char>(title[i]));
    wide[length] = 0;
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = wide;
    info->size = SIZE{};
    // The dialog's size in pixels: its cx and cy (dialog units, at byte 14 of
    // the template) at the base units 6 by 13.
    ModuleResource dialog{};
    // The 18 bytes cover cy, which ends at byte 17. Without a usable template the size stays 0 by
    // 0 and the call still succeeds.
    if (FindModuleResource(m_hModule, "DIALOG", m_DialogId, &dialog) && dialog.size >= 18) {
        const auto* b = static_cast<const unsigned char*>(dialog.data);
        // Both values are little-endian 16-bit numbers, and the division drops the fraction: 200
        // by 100 dialog units give 300 by 162 pixels.
        info->size.cx = int16_t(b[14] | b[15] << 8) * 6 / 4;
        info->size.cy = int16_t(b[16] | b[17] << 8) * 13 / 8;
    }
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

HRESULT CBasePropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    if (count == 1) {
        if (!objects || !*objects)
            return E_POINTER;
        m_bObjectSet = true;
        return OnConnect(*objects);
    }
    if (count == 0) {
        m_bObjectSet = false;
        return OnDisconnect();
    }
    return E_UNEXPECTED;
}

HRESULT CBasePropertyPage::Show(UINT showCommand)
{
    if (!m_hwnd)
        return E_UNEXPECTED;
    if (showCommand != SW_SHOW && showCommand != SW_SHOWNORMAL && showCommand != SW_HIDE)
        return E_INVALIDARG;
    ShowWindow(m_hwnd, int(showCommand));
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

HRESULT CBasePropertyPage::Move(const RECT* rect)
{
    if (!rect)
        return E_POINTER;
    if (!m_hwnd)
        return E_UNEXPECTED;
    // RECT holds edges while MoveWindow takes extents: left 10 and right 310 make a width of 300.
    MoveWindow(m_hwnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

HRESULT CBasePropertyPage::Apply()
{
    if (!m_bObjectSet || !m_pPageSite)
        return E_UNEXPECTED;
    if (!m_bDirty)
        return S_OK;
    // The dirty flag falls only when the hook succeeds, so after a failure the host can call Apply
    // again and the changes are still pending.
    const HRESULT hr = OnApplyChanges();
    if (SUCCEEDED(hr))
        m_bDirty = false;
    return hr;
}

void CBasePropertyPage::SetDirty()
{
    // Set before the site is told, so a host that asks IsPageDirty from within OnStatusChange gets
    // S_OK. Without a site the flag alone records the change.
    m_bDirty = true;
    if (m_pPageSite)
        m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM)
{
    // Zero tells the dialog manager that the message was not handled, so its default processing
    // follows.
    return 0;
}

INT_PTR CBasePropertyPage::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CBasePropertyPage* page = nullptr;
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        page = reinterpret_cast<CBasePropertyPage*>(lParam);
        if (!page)
            return FALSE;
        page->m_Dlg = window;
        // The page window exists from here on, before CreateDialogParamA
        // returns it: messages sent during WM_INITDIALOG already need it.
        page->m_hwnd = window;
    } else {
        page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrA(window, DWLP_USER));
        // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG. DWLP_USER is
        // still 0 then and there is no page to call.
        if (!page)
            return FALSE;
    }
    return page->OnReceiveMessage(window, message, wParam, lParam);
}
