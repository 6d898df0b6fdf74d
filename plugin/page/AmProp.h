// AmProp.h - the plug-in's property page: cAmProp shows the panel of the
// connected K3 filter object inside the host's page frame, and cPluginGUI,
// the one class ever made, connects it to that object.
//
// The page window comes from dialog 2002 (an empty child dialog); when it is
// made, the page builds the component's panel window inside it from the
// panel template (102, 103 or 2003) in window class "K3ClassR5.0", whose
// procedure is the framework's. Every page message then goes to the
// plug-in's tool window procedure with the panel window in place of the
// page window. The controllers and the page size live on in the plug-in
// object; each activation builds a new panel window.
//
// Threads: the host's user-interface thread only.
#ifndef K3_PLUGIN_PAGE_AM_PROP_H
#define K3_PLUGIN_PAGE_AM_PROP_H

#include "Selectable.h"
#include "dshow/PropertyPage.h"

#include <cstdint>
#include <vector>

class cBaseAmShell;
class cALGORITHM;

namespace k3page {

// Private messages of the page window: store lParam in user slot wParam /
// answer user slot wParam. Slots are 0 to 9; another index stores nothing
// and answers 0.
constexpr UINT kSetUserSlot = 0x663;
constexpr UINT kGetUserSlot = 0x664;
constexpr int kUserSlotCount = 10;

// The refresh timer on the algorithm's GUI window while the page shows.
constexpr UINT_PTR kRefreshTimerId = 1;
constexpr UINT kRefreshPeriodMs = 80;

// Resources the page reads.
constexpr int kPageDialogId = 2002;
constexpr int kPageTitleId = 2001;
constexpr UINT kPanelFontStringId = 50000;
// The class of a picture control: the first such item of a panel template
// names the component's base picture, whose size is the page's.
inline constexpr char kPictureControlClass[] = "CWndBitButR5.0";
// The panel window's class, registered while the module is loaded.
inline constexpr char kPanelWindowClass[] = "K3ClassR5.0";

// [module load / unload] Registers / unregisters "K3ClassR5.0" for `module`.
bool RegisterPanelWindowClass(HINSTANCE module);
void UnregisterPanelWindowClass(HINSTANCE module);

// Pixels per dialog unit of the panel's base units (1.5 and 1.625 at the
// base units 6 by 13).
float GetMulX();
float GetMulY();

// The panel scale factors of the latest page activation (module-wide).
float PanelScaleX();
float PanelScaleY();

// Moves every descendant of `panel` so that its centre, measured from the
// panel's top-left corner, is scaled by (fx, fy); sizes and z-order stay.
void RepositionDescendants(HWND panel, float fx, float fy);

} // namespace k3page

class cAmProp : public CBasePropertyPage, public CSelectableHome {
public:
    explicit cAmProp(IUnknown* outer);
    ~cAmProp() override;

    // The title "Settings" and the size of the component's base picture
    // (the template's size in pixels when it names no loadable picture),
    // worked out once per plug-in object and kept by its algorithm.
    // E_POINTER for null, E_UNEXPECTED while no object is connected,
    // E_OUTOFMEMORY when the title cannot be allocated, E_FAIL when the
    // component's panel template is missing or malformed.
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // The selection set-up the framework calls once the panel's controls
    // exist: every controller of the plug-in, the first as all four
    // neighbours of the page, levels 0 to 3, then home.
    void SetupSelection();

    cBaseAmShell* GetShell() const { return m_pShell; }
    HWND GetPanelWindow() const { return m_hPanel; }
    HFONT GetPanelFont() const { return m_hFont; }
    const std::vector<CSelectable*>& GetSelectionList() const { return m_Selection; }

protected:
    cALGORITHM* algorithm() const;
    // Where the refresh timer runs: the algorithm's GUI window.
    HWND guiWindow() const;
    void onInitDialog(HWND window);
    void onShowWindow(HWND window, bool show);
    void onDestroy(HWND window);

    std::vector<CSelectable*> m_Selection;
    HFONT m_hFont = nullptr;
    HWND m_hPanel = nullptr;
    LPARAM m_UserSlots[k3page::kUserSlotCount] = {};
    IUnknown* m_pConnected = nullptr; // the reference OnConnect took
    cBaseAmShell* m_pShell = nullptr;
    HINSTANCE m_hPluginModule = nullptr;
};

class cPluginGUI final : public cAmProp {
public:
    explicit cPluginGUI(IUnknown* outer) : cAmProp(outer) {}

    // E_POINTER for null; E_NOINTERFACE when the object is not a K3 filter
    // (the page then holds none). A held object is let go first.
    HRESULT OnConnect(IUnknown* object) override;
    // E_UNEXPECTED when no object is held.
    HRESULT OnDisconnect() override;
};

namespace k3 {
// The creation routine of the property-page class. [host thread]
CUnknown* createPropertyPage(LPUNKNOWN outer, HRESULT* phr);
} // namespace k3

#endif // K3_PLUGIN_PAGE_AM_PROP_H
