/*
 * Connects a property page to a filter object, hosts that object's panel window and places the
 * panel's child windows. OnConnect has to come first, because it sets the shell pointer and the
 * module handle that GetPageInfo and the WM_INITDIALOG work depend on. Page messages then pass
 * through OnReceiveMessage, which does the page's own set-up or tear-down and afterwards hands the
 * message to the tool with the panel handle. The page owns one reference to the connected object;
 * the shell, algorithm and tool are plain pointers reached through it.
 */
#include "AmProp.h"

#include "ClassTable.h"
#include "ModuleExports.h"
#include "PanelTemplate.h"
#include "ZerlaControls.h"
#include "ZerlaTool.h"
#include "cBaseAmShell.h"

#include "PanelWindow.h"

#include "Algorithm.h"
#include "com/ComApi.h"
#include "gdi/WinGdi.h"
#include "win/ModuleResources.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace k3page {

namespace {

// Set at every page's WM_INITDIALOG; what the panel's own placement reads.
float g_ScaleX = 1.0f;
float g_ScaleY = 1.0f;

// What one dialog unit is in pixels at the panel's base units.
constexpr float kDluX = 1.5f;
constexpr float kDluY = 1.625f;

LRESULT panelWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ProtectedDefAtomDlg(window, message, wParam, lParam);
}

struct Descendant {
    HWND window;
    HWND parent;
    RECT rect; // screen
    POINT target; // from the panel's top-left corner
};

// EnumChildWindows calls this for nested children as well as direct ones, and returning TRUE keeps
// it going. Nothing is moved here, so the recorded rectangles all describe the layout before
// scaling.
BOOL collectDescendant(HWND window, LPARAM list)
{
    Descendant d{};
    d.window = window;
    d.parent = GetParent(window);
    GetWindowRect(window, &d.rect);
    reinterpret_cast<std::vector<Descendant>*>(list)->push_back(d);
    return TRUE;
}

} // namespace

float GetMulX()
{
    // A horizontal dialog unit is a quarter of the base unit width and a vertical one an eighth of
    // the height, so base units of 8 by 16 give 2.0 for both.
    return float(LOWORD(uintptr_t(GetDialogBaseUnits()))) / 4.0f;
}

float GetMulY()
{
    return float(HIWORD(uintptr_t(GetDialogBaseUnits()))) / 8.0f;
}

float PanelScaleX()
{
    return g_ScaleX;
}

float PanelScaleY()
{
    return g_ScaleY;
}

bool RegisterPanelWindowClass(HINSTANCE module)
{
    WNDCLASSA wc{};
    wc.style = 0;
    wc.lpfnWndProc = panelWindowProc;
    wc.cbClsExtra = 0;
    // The dialog manager keeps its own data in these extra bytes, so a class that a dialog
    // template names must reserve them.
    wc.cbWndExtra = 30;
    wc.hInstance = module;
    wc.hIcon = nullptr;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kPanelWindowClass;
    return RegisterClassA(&wc) != 0;
}

void UnregisterPanelWindowClass(HINSTANCE module)
{
    UnregisterClassA(kPanelWindowClass, module);
}

// Every descendant is placed from where all of them were before the first
// moved, so that a child's own move cannot be counted twice with its
// parent's; one nested deeper is placed relative to its parent's new place.
void RepositionDescendants(HWND panel, float fx, float fy)
{
    RECT panelRect{};
    if (!GetWindowRect(panel, &panelRect))
        return;
    std::vector<Descendant> all;
    EnumChildWindows(panel, collectDescendant, reinterpret_cast<LPARAM>(&all));
    for (Descendant& d : all) {
        const POINT offset{d.rect.left - panelRect.left, d.rect.top - panelRect.top};
        const SIZE size{d.rect.right - d.rect.left, d.rect.bottom - d.rect.top};
        d.target = ScaledPosition(offset, size, fx, fy);
    }
    for (const Descendant& d : all) {
        // Targets are measured from the panel, but SetWindowPos takes a child's position relative
        // to its parent, so the parent's target is subtracted. A child bound for (50, 70) in a
        // parent bound for (30, 40) is placed at (20, 30) inside it.
        POINT at = d.target;
        if (d.parent != panel) {
            for (const Descendant& p : all) {
                if (p.window == d.parent) {
                    at.x -= p.target.x;
                    at.y -= p.target.y;
                    break;
                }
            }
        }
        SetWindowPos(d.window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

} // namespace k3page

using namespace k3page;

cAmProp::cAmProp(IUnknown* outer)
    : CBasePropertyPage(nullptr, outer, kPageDialogId, kPageTitleId, k3::moduleInstance())
{
}

cAmProp::~cAmProp()
{
    // A page destroyed while still connected gives back the reference that OnConnect took.
    if (m_pConnected) {
        m_pConnected->Release();
        m_pConnected = nullptr;
    }
}

cALGORITHM* cAmProp::algorithm() const
{
    // Null while nothing is connected; the page's methods test for that before they use the
    // plug-in.
    return m_pShell ? m_pShell->GetAlgorithm() : nullptr;
}

HWND cAmProp::guiWindow() const
{
    cALGORITHM* alg = algorithm();
    return alg ? alg->GetPluginWindow() : nullptr;
}

HRESULT cAmProp::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info)
        return E_POINTER;
    cALGORITHM* alg = algorithm();
    if (!alg)
        return E_UNEXPECTED;
    // The sign of the stored width decides the sign applied to both dimensions: a stored -300 by
    // -200 is reported as 300 by 200. A width of 0 gives factor 1, which suits the size worked out
    // below.
    const float factor = alg->GetPageWidth() < 0 ? -1.0f : 1.0f;
    // Width 0 means the size has not been worked out yet. The result is stored in the algorithm,
    // so later queries skip the template and the bitmap.
    if (alg->GetPageWidth() == 0) {
        ModuleResource res{};
        std::optional<DialogTemplateInfo> panel;
        if (FindModuleResource(m_hPluginModule, "DIALOG", int(alg->GetPanelTemplateId()), &res))
            panel = ParseDialogTemplate(res.data, res.size);
        if (!panel)
            return E_FAIL;
        const HINSTANCE module = m_hPluginModule;
        // PageSizeOf calls this back with the picture's resource id. The bitmap is loaded only to
        // be measured and is deleted before either return; an empty result makes PageSizeOf fall
        // back to the template's own size.
        const SIZE size = PageSizeOf(*panel, kPictureControlClass, [module](int id) -> std::optional<SIZE> {
            const HBITMAP bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(id));
            if (!bitmap)
                return std::nullopt;
            BITMAP picture{};
            const bool ok = GetObjectA(bitmap, sizeof picture, &picture) != 0 && picture.bmWidth > 0;
            DeleteObject(bitmap);
            if (!ok)
                return std::nullopt;
            // A bitmap's height can be negative, so its absolute value is taken.
            return SIZE{picture.bmWidth, std::abs(picture.bmHeight)};
        });
        alg->SetPageSize(size.cx, size.cy);
    }
    static const char16_t kTitle[] = u"Settings";
    // COM has the caller free the title with CoTaskMemFree, so it must come from CoTaskMemAlloc.
    // The size includes the terminator: 8 letters and the zero make 9 characters, and the loop
    // below copies all 9.
    auto* title = static_cast<WCHAR*>(CoTaskMemAlloc(sizeof kTitle));
    if (!title)
        return E_OUTOFMEMORY;
    for (size_t i = 0; i < sizeof kTitle / sizeof kTitle[0]; ++i)
        title[i] = kTitle[i];
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = title;
    info->size.cx = int32_t(float(alg->GetPageWidth()) * factor);
    info->size.cy = int32_t(float(alg->GetPageHeight()) * factor);
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

INT_PTR cAmProp::OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kSetUserSlot:
    case kGetUserSlot: {
        // An index outside the slots stores nothing and answers 0.
        const bool inRange = wParam < WPARAM(kUserSlotCount);
        if (message == kSetUserSlot && inRange)
            m_UserSlots[wParam] = lParam;
        const LPARAM answer = message == kGetUserSlot && inRange ? m_UserSlots[wParam] : 0;
        // The dialog manager answers a handled message with the message
        // result, so the answer goes there as well as back to it.
        SetWindowLongPtrA(window, DWLP_MSGRESULT, answer);
        return TRUE;
    }
    case WM_INITDIALOG:
        // The panel is built before the tool receives WM_INITDIALOG, so the call below already
        // passes the new m_hPanel if creation succeeded.
        onInitDialog(window);
        break;
    case WM_SHOWWINDOW:
        onShowWindow(window, wParam != 0);
        break;
    case WM_DESTROY:
        onDestroy(window);
        break;
    default:
        break;
    }
    // The user slot messages have returned above and never reach the tool; everything else does,
    // including the three messages the page has just handled itself.
    CZerlaTool* tool = m_pShell ? m_pShell->SiteTool() : nullptr;
    const INT_PTR result = tool ? tool->ToolDlgProc(m_hPanel, message, wParam, lParam) : 0;
    // Cleared only after the tool has been given WM_DESTROY with the old handle.
    if (message == WM_DESTROY)
        m_hPanel = nullptr; // gone with the page window
    return result;
}

void cAmProp::onInitDialog(HWND window)
{
    cALGORITHM* alg = algorithm();
    if (!alg)
        return;
    alg->SetPropertyPage(this);
    // Brings the panel to the same pixel size whatever the system's base units are. At 6 by 13
    // both factors are 1.0; at 8 by 16 they are 1.5 / 2.0 = 0.75 and 1.625 / 2.0 = 0.8125.
    g_ScaleX = kDluX / GetMulX();
    g_ScaleY = kDluY / GetMulY();
    SetPropA(window, "pAmProp", this);
    // The panel window's procedure finds the algorithm through its parent
    // while it is being made.
    const LONG_PTR saved = GetWindowLongPtrA(window, GWLP_USERDATA);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(alg));

    ModuleResource res{};
    std::optional<DialogTemplateInfo> panel;
    if (FindModuleResource(m_hPluginModule, "DIALOG", int(alg->GetPanelTemplateId()), &res))
        panel = ParseDialogTemplate(res.data, res.size);

    char fontText[60] = {};
    const PanelFont font =
        ParsePanelFont(LoadStringA(m_hPluginModule, kPanelFontStringId, fontText, int(sizeof fontText)) > 0
                           ? fontText
                           : nullptr);
    // A negative height asks for character height rather than cell height, so size 8 is passed as
    // -8. The font is made even when there is no panel, and onDestroy deletes it.
    m_hFont = CreateFontA(-font.size, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH, font.face.c_str());

    if (panel) {
        const auto* bytes = static_cast<const uint8_t*>(res.data);
        // The class names are patched in a private copy, leaving the resource itself unchanged.
        // The copy has to live until the dialog has been created from it.
        std::vector<uint8_t> copy(bytes, bytes + panel->length);
        RewriteClassSuffixes(copy, *panel);
        m_hPanel = CreateDialogIndirectParamA(m_hPluginModule, reinterpret_cast<LPCDLGTEMPLATEA>(copy.data()),
                                              window, nullptr, 0);
    }
    if (m_hPanel) {
        // A panel procedure that did not record its window leaves the
        // refresh timer nowhere to run: the panel window is the GUI window.
        if (!alg->GetPluginWindow())
            alg->SetPluginWindow(m_hPanel);
        RepositionDescendants(m_hPanel, g_ScaleX, g_ScaleY);
        ShowWindow(m_hPanel, SW_SHOW);
    }
    // Restored whether or not the panel could be made, since the borrowed value is meant only for
    // the time of creation.
    SetWindowLongPtrA(window, GWLP_USERDATA, saved);
}

void cAmProp::onShowWindow(HWND window, bool show)
{
    const HWND gui = guiWindow();
    if (show) {
        // Setting a timer with the same window and id replaces the old one, so repeated show
        // messages do not add timers. With no callback given, the ticks arrive at the GUI window
        // as WM_TIMER.
        if (gui)
            SetTimer(gui, kRefreshTimerId, kRefreshPeriodMs, nullptr);
        if (m_hPanel)
            SetPropA(m_hPanel, "Focus", GetParent(window));
    } else if (gui) {
        KillTimer(gui, kRefreshTimerId);
    }
}

void cAmProp::onDestroy(HWND window)
{
    // Window properties have to be removed while their windows still exist, so this comes before
    // DestroyWindow below.
    RemovePropA(window, "pAmProp");
    if (m_hPanel)
        RemovePropA(m_hPanel, "Focus");
    m_Selection.clear();
    if (m_hFont) {
        DeleteObject(m_hFont);
        m_hFont = nullptr;
    }
    cALGORITHM* alg = algorithm();
    // A GUI window is found only through an algorithm, so a non-null gui also means that alg is
    // non-null in the block below.
    const HWND gui = guiWindow();
    if (gui) {
        KillTimer(gui, kRefreshTimerId);
        alg->DestroyDefaultGUI(gui);
        DestroyWindow(gui);
        // Destroying the window may already have changed the recorded handle, so it is cleared
        // only if it still names this window.
        if (alg->GetPluginWindow() == gui)
            alg->SetPluginWindow(nullptr);
    }
    // Leaves the entry alone if another page has registered itself with the algorithm in the
    // meantime.
    if (alg && alg->GetPropertyPage() == this)
        alg->SetPropertyPage(nullptr);
}

void cAmProp::SetupSelection()
{
    CZerlaControls* controls = m_pShell ? m_pShell->SiteControls() : nullptr;
    if (controls) {
        // The list holds borrowed pointers and is appended to, not replaced; onDestroy empties it
        // before the next activation fills it again.
        for (cCONTROLLER* c : controls->GetControls()) {
            if (c)
                m_Selection.push_back(c);
        }
        if (!controls->GetControls().empty()) {
            for (int n = 0; n < kNumNeighbours; ++n)
                SetNeighbour(ENeighbours(n), controls->GetControls().front());
        }
    }
    SetMinMax(0, 3);
    GoHome(true);
}

HRESULT cPluginGUI::OnConnect(IUnknown* object)
{
    if (!object)
        return E_POINTER;
    // The old object is let go before the new one is examined, so a failed connection leaves the
    // page with none.
    if (m_pConnected)
        OnDisconnect();
    IUnknown* found = nullptr;
    if (FAILED(object->QueryInterface(*k3::g_Templates[k3::kShellQueryEntry].m_ClsID,
                                      reinterpret_cast<void**>(&found))) ||
        !found)
        return E_NOINTERFACE;
    // Answering the interface query is not enough: the object must also be a cBaseAmShell in this
    // process. If the cast fails, the reference just obtained is released.
    cBaseAmShell* shell = dynamic_cast<cBaseAmShell*>(found);
    CZerlaTool* tool = shell ? shell->SiteTool() : nullptr;
    if (!shell) {
        found->Release();
        return E_NOINTERFACE;
    }
    // The reference from QueryInterface is kept as it is, without another AddRef. m_pShell points
    // to the same object and is valid only as long as this reference is held.
    m_pConnected = found;
    m_pShell = shell;
    // Panel templates, pictures and the font string are loaded from this module; without a tool,
    // the page's own module stands in.
    m_hPluginModule = tool ? tool->GetModule() : PageModule();
    return S_OK;
}

HRESULT cPluginGUI::OnDisconnect()
{
    if (!m_pConnected)
        return E_UNEXPECTED;
    m_pConnected->Release();
    m_pConnected = nullptr;
    m_pShell = nullptr;
    return S_OK;
}

namespace k3 {

CUnknown* createPropertyPage(LPUNKNOWN outer, HRESULT* phr)
{
    // The nothrow form turns a failed allocation into E_OUTOFMEMORY instead of an exception. The
    // phr pointer is written unconditionally, so it must be valid.
    cPluginGUI* page = new (std::nothrow) cPluginGUI(outer);
    if (!page) {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    *phr = S_OK;
    return page;
}

} // namespace k3
