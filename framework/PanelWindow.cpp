// PanelWindow.cpp - the panel window procedure, the framework's window
// classes, and the controls' mouse, keyboard and typed-entry handling.
// Drawing is in ControlPaint.cpp.
#include "PanelWindow.h"

#include "Algorithm.h"
#include "ControlClasses.h"
#include "ControlPaint.h"
#include "ZerlaTool.h"

#include "gdi/WinGdi.h"
#include "user/WinUser.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

// ---- the controllers the plug-in objects attached -------------------------------

struct sAttached {
    // Borrowed: only the address of the list is kept, so the list must live until it is detached.
    // createPanel walks it when a panel window is made.
    const std::vector<cCONTROLLER*>* controls = nullptr;
    const std::vector<CButton*>* tools = nullptr;
};

std::mutex& attachLock()
{
    static std::mutex lock;
    return lock;
}

std::map<const cALGORITHM*, sAttached>& attachments()
{
    static std::map<const cALGORITHM*, sAttached> table;
    return table;
}

bool findAttached(const cALGORITHM* alg, sAttached& out)
{
    // The entry is copied out under the lock, so the lock is not held while the caller creates
    // windows.
    std::lock_guard<std::mutex> g(attachLock());
    auto it = attachments().find(alg);
    if (it == attachments().end())
        return false;
    out = it->second;
    return true;
}

// ---- registration ------------------------------------------------------------------------

// The kinds of the controller factory, whose window classes we register.
constexpr const char* kControlClasses[] = {
    "CWndButton", "CWndMFButton", "CWndToggle",      "CWndSlider", "CWndPopup", "CWndMarker",
    "CWndOSGraph", "CWndVuMeter", "CWndRadioButton", "CWndToolReset", "CWndLRB", "CWndDigitDisplay",
};

// Set only when all the classes are registered, and null again after they are unregistered. The
// control and edit windows are created with it.
HINSTANCE g_ClassInstance = nullptr;
bool g_ClassesRegistered = false;

LRESULT controlWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT bitButWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT editWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool registerOne(HINSTANCE instance, const std::string& name, WNDPROC proc, UINT style)
{
    // No background brush is set, since the window procedures answer WM_ERASEBKGND themselves.
    WNDCLASSA wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = name.c_str();
    return RegisterClassA(&wc) != 0;
}

// Must yield the same names that ZerlaRegisterWindowClasses registers, or a class would stay
// behind when they are unregistered.
std::vector<std::string> frameworkClassNames()
{
    std::vector<std::string> names{kZerlaBitButClassName, kZerlaEditClassName};
    for (const char* c : kControlClasses)
        names.push_back(ZerlaWindowClassName(c));
    return names;
}

// ---- the panel's state ---------------------------------------------------------------------

struct sPanel {
    HWND window = nullptr;
    // Null when the parent window carries no algorithm; the panel then stays empty.
    cALGORITHM* alg = nullptr;
    std::vector<cCONTROLLER*> controls; // with a window
    std::vector<CButton*> tools;        // with a window
    CSelectableHome home;
    CPCKeyBoardModifiers keys;
    // Modifier keys seen going down in the panel's own messages. heldKeys adds what the window
    // system reports.
    uint32_t keyBits = 0;
    CPanelPainter painter;
    // The base-picture window, set by its own WM_CREATE. While it is null the panel paints the
    // value texts itself.
    HWND bitBut = nullptr;
    // Typed entry.
    HWND edit = nullptr;
    // Borrowed, and set only together with edit. ZerlaDestroyControlWindow closes the field before
    // this could dangle.
    cCONTROLLER* editTarget = nullptr;
    std::string editText;
    // The controller under a press of the left button (the window has the capture).
    cCONTROLLER* pressed = nullptr;
    // WM_DESTROY has come: the window system destroys the children itself.
    bool destroying = false;
};

sPanel* panelOf(HWND panel)
{
    // The user-data slot means different things by window: an sPanel on the panel, a cCONTROLLER
    // on a control, a cALGORITHM on the panel's parent. The cast is unchecked, so pass only a
    // panel window here.
    return panel ? reinterpret_cast<sPanel*>(GetWindowLongPtrA(panel, GWLP_USERDATA)) : nullptr;
}

cCONTROLLER* controllerOf(HWND window)
{
    // Null before WM_NCCREATE has stored the controller and after ZerlaDestroyControlWindow has
    // cleared it.
    return window ? reinterpret_cast<cCONTROLLER*>(GetWindowLongPtrA(window, GWLP_USERDATA)) : nullptr;
}

// The panel that a control, base-picture or edit window lies in.
sPanel* panelOfChild(HWND child)
{
    return child ? panelOf(GetParent(child)) : nullptr;
}

bool isToolButton(const cCONTROLLER* c)
{
    const auto* b = dynamic_cast<const CButton*>(c);
    return b && b->IsToolButton();
}

bool hasArea(const RECT& r)
{
    return r.right > r.left && r.bottom > r.top;
}

// Sends and frees what a gesture answered.
void deliver(cALGORITHM* alg, BUFFER_HEADER* buffer)
{
    if (!buffer || !alg)
        return;
    // Sending comes before freeing, as both use the same buffer. The buffer must not be touched
    // after this function returns.
    alg->SendBuffers(buffer);
    alg->FreeBuffers(buffer);
}

// The modifier keys held: what the panel saw go down, and what the window
// system reports (a key may have gone down while another window had the focus).
uint32_t heldKeys(const sPanel& panel)
{
    uint32_t bits = panel.keyBits;
    // GetKeyState sets the high bit of its result for a key that is down, which makes the value
    // negative.
    if (GetKeyState(VK_SHIFT) < 0)
        bits |= kModShift;
    if (GetKeyState(VK_CONTROL) < 0)
        bits |= kModControl;
    if (GetKeyState(VK_MENU) < 0)
        bits |= kModAlt;
    return bits;
}

uint32_t mouseKeyBits(const sPanel& panel, WPARAM flags)
{
    // Mouse messages carry Shift and Control as they were at the event but not Alt, so only Alt is
    // taken from the key state.
    uint32_t bits = heldKeys(panel) & kModAlt;
    if (flags & MK_SHIFT)
        bits |= kModShift;
    if (flags & MK_CONTROL)
        bits |= kModControl;
    return bits;
}

POINT panelPoint(const cCONTROLLER& c, LPARAM lParam)
{
    POINT p;
    // The signed 16-bit cast matters during a drag, when the captured mouse may be left of or
    // above the control: 0xFFFB is -5, and with the control's left edge at 100 the panel x is 95.
    p.x = static_cast<int16_t>(LOWORD(lParam)) + c.GetWindowRect().left;
    p.y = static_cast<int16_t>(HIWORD(lParam)) + c.GetWindowRect().top;
    return p;
}

// Repaints only what the painter reports as changed, and returns how many controls and tool
// buttons that was. Tool buttons get no RefreshDisplay call.
long refreshPanel(sPanel& panel)
{
    long repainted = 0;
    for (cCONTROLLER* c : panel.controls) {
        c->RefreshDisplay();
        if (panel.painter.Changed(*c)) {
            ZerlaInvalidateControl(*c, false);
            ++repainted;
        }
    }
    for (CButton* b : panel.tools) {
        if (panel.painter.Changed(*b)) {
            ZerlaInvalidateControl(*b, false);
            ++repainted;
        }
    }
    return repainted;
}

// The timer's work: the algorithm recomputes what it shows (meters, clip
// lights, icons, graph), then the controls whose picture changed repaint.
void refreshAlgorithm(sPanel& panel)
{
    if (panel.alg) {
        panel.alg->DoIdle(0);
        // A meter that reached full scale lit its clip light after the light's
        // own refresh in this pass: its image follows now, not a tick later.
        for (const cCONTROLLER* c : panel.controls)
            for (const CParamData& d : c->GetParamDataVec())
                if (d.algBitmap)
                    panel.alg->RefreshParam(d.param);
    }
    refreshPanel(panel);
}

// ---- typed entry -------------------------------------------------------------------------------

void closeEdit(sPanel& panel)
{
    // The fields are cleared before any window call, because DestroyWindow and SetFocus send
    // messages that come back into these procedures. They then find no open field.
    HWND edit = panel.edit;
    cCONTROLLER* target = panel.editTarget;
    panel.edit = nullptr;
    panel.editTarget = nullptr;
    panel.editText.clear();
    // The edit window goes down with its parent, and focus must not move to a panel that is being
    // destroyed.
    if (panel.destroying)
        return;
    if (edit)
        DestroyWindow(edit);
    // The field covered the control's value text, which has to be drawn again.
    if (target)
        ZerlaInvalidateControl(*target, false);
    SetFocus(panel.window);
}

bool beginEdit(sPanel& panel, cCONTROLLER* c, const std::string& first)
{
    // A disabled control, or one without typed entry, leaves an already open field as it is.
    if (!c || !c->CanEnterText() || c->GetDisableMode())
        return false;
    // Text in a field that was open is dropped, not entered.
    if (panel.edit)
        closeEdit(panel);
    RECT r = CPanelPainter::ValueTextRect(*c);
    HWND edit = CreateWindowExA(0, kZerlaEditClassName, "", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, panel.window, nullptr, g_ClassInstance, nullptr);
    if (!edit)
        return false;
    // Over the base picture (a new child goes to the bottom of its siblings).
    SetWindowPos(edit, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The state is complete before SetFocus, since editWndProc ignores characters for a window
    // that is not panel.edit.
    panel.edit = edit;
    panel.editTarget = c;
    panel.editText = first;
    panel.painter.SetEditText(panel.editText);
    SetFocus(edit);
    InvalidateRect(edit, nullptr, FALSE);
    return true;
}

bool isEntryChar(char ch)
{
    // Judges one character only, so a text such as 1-2 can be typed. Making sense of the whole
    // text is left to EnterText.
    return (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+';
}

void editChar(sPanel& panel, char ch)
{
    if (!panel.edit)
        return;
    if (ch == '\r' || ch == '\n') {
        cCONTROLLER* target = panel.editTarget;
        // A copy, because closing the field clears panel.editText.
        std::string text = panel.editText;
        if (target)
            deliver(panel.alg, target->EnterText(text));
        closeEdit(panel);
        refreshPanel(panel);
        return;
    }
    if (ch == 0x1B) { // Escape
        closeEdit(panel);
        return;
    }
    if (ch == '\b') {
        // On an empty text, backspace removes nothing and the field stays open.
        if (!panel.editText.empty())
            panel.editText.pop_back();
    } else if (isEntryChar(ch) && panel.editText.size() < 16) {
        // Reached only below 16 characters, so a seventeenth is ignored.
        panel.editText.push_back(ch);
    } else {
        return;
    }
    panel.painter.SetEditText(panel.editText);
    InvalidateRect(panel.edit, nullptr, FALSE);
}

// ---- keyboard ----------------------------------------------------------------------------------------

uint32_t modifierBit(WPARAM key)
{
    // Zero stands for any other key, which lets the callers test and use the bit in one step.
    switch (key) {
    case VK_SHIFT:
        return kModShift;
    case VK_CONTROL:
        return kModControl;
    case VK_MENU:
        return kModAlt;
    default:
        return 0;
    }
}

void panelKeyDown(sPanel& panel, WPARAM key)
{
    if (uint32_t bit = modifierBit(key)) {
        // A modifier alone is no gesture: it is remembered for the next key or mouse press and
        // nothing is sent.
        panel.keyBits |= bit;
        return;
    }
    panel.keys.SetState(heldKeys(panel));
    // While a field is open only Escape acts here. The other keys do not reach the selected
    // control, and typed text arrives as WM_CHAR.
    if (panel.edit) {
        if (key == VK_ESCAPE)
            editChar(panel, 0x1B);
        return;
    }
    if (key == VK_TAB) {
        panel.home.MoveSelection(CSelectableHome::DirectionFromTabModifiers(panel.keys));
        refreshPanel(panel);
        return;
    }
    // Null when nothing is selected or when the selected object is no controller.
    auto* current = dynamic_cast<cCONTROLLER*>(panel.home.GetCurrent());
    if (!current)
        return;
    // Return opens typed entry, except on toggles, which receive it through KeyDown like any other
    // key.
    if (key == VK_RETURN && current->CanEnterText() && current->GetDirection() != eDirectionToggle) {
        beginEdit(panel, current, "");
        return;
    }
    deliver(panel.alg, current->KeyDown(static_cast<long>(key), panel.keys));
    refreshPanel(panel);
}

void panelKeyUp(sPanel& panel, WPARAM key)
{
    if (uint32_t bit = modifierBit(key)) {
        panel.keyBits &= ~bit;
        return;
    }
    // Synchronised again here, because a modifier may have changed since the key went down.
    panel.keys.SetState(heldKeys(panel));
    if (auto* current = dynamic_cast<cCONTROLLER*>(panel.home.GetCurrent()))
        deliver(panel.alg, current->KeyUp(static_cast<long>(key), panel.keys));
}

void panelChar(sPanel& panel, char ch)
{
    if (panel.edit) {
        editChar(panel, ch);
        return;
    }
    // Typing a number into a selected control that takes typed entry opens
    // the field with that first character.
    if (ch != '+' && isEntryChar(ch)) {
        if (auto* current = dynamic_cast<cCONTROLLER*>(panel.home.GetCurrent()))
            beginEdit(panel, current, std::string(1, ch));
    }
}

// ---- mouse --------------------------------------------------------------------------------------------

bool registersReset(const cCONTROLLER& c)
{
    // One parameter that takes the reset gesture without modifiers is enough.
    for (const CParamData& d : c.GetParamDataVec())
        if (d.Registers(eRegisterOptionReset, kGestureModNone))
            return true;
    return false;
}

void controlMouseDown(sPanel& panel, cCONTROLLER& c, HWND window, WPARAM flags, LPARAM lParam, bool doubleClick)
{
    // A press on a control abandons typed entry without entering the text.
    if (panel.edit)
        closeEdit(panel);
    SetFocus(panel.window);
    panel.pressed = &c;
    // With the capture, moves and the release reach this window even outside its area, so a drag
    // can leave the control.
    SetCapture(window);
    // A tool button only shows itself pressed. It sends no gesture, does not take the keyboard
    // selection, and acts on release.
    if (isToolButton(&c)) {
        panel.painter.SetPressed(&c);
        ZerlaInvalidateControl(c, false);
        return;
    }
    panel.home.Select(&c);
    uint32_t bits = mouseKeyBits(panel, flags);
    POINT p = panelPoint(c, lParam);
    if (doubleClick) {
        // The double click is the "OptionReset" gesture; the graph has its own.
        if (auto* graph = dynamic_cast<COSGraph*>(&c)) {
            deliver(panel.alg, graph->MouseDoubleClickSelf(p, CPCKeyBoardModifiers(bits)));
            refreshPanel(panel);
            return;
        }
        if (registersReset(c)) {
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED: with pressed still
            // set, that handler would deliver a MouseUp for a press that never started. The later
            // button release is ignored for the same reason.
            panel.pressed = nullptr;
            ReleaseCapture();
            // Adding kModAlt turns the double click into an Alt press. A double click with Shift
            // held thus arrives as Shift and Alt.
            deliver(panel.alg, c.MouseDown(p, CPCKeyBoardModifiers(bits | kModAlt)));
            refreshPanel(panel);
            return;
        }
    }
    // Reached by a single press, and by a double click on a control without a reset gesture, which
    // counts as a second press.
    panel.painter.SetPressed(&c);
    deliver(panel.alg, c.MouseDown(p, CPCKeyBoardModifiers(bits)));
    refreshPanel(panel);
}

void controlMouseMove(sPanel& panel, cCONTROLLER& c, WPARAM flags, LPARAM lParam)
{
    // Moves count only for the control under the press, so passing over other controls does
    // nothing.
    if (panel.pressed != &c || isToolButton(&c))
        return;
    deliver(panel.alg, c.MouseMove(panelPoint(c, lParam), CPCKeyBoardModifiers(mouseKeyBits(panel, flags))));
    refreshPanel(panel);
}

void controlMouseUp(sPanel& panel, cCONTROLLER& c, WPARAM flags, LPARAM lParam)
{
    if (panel.pressed != &c)
        return;
    // Cleared before ReleaseCapture so that WM_CAPTURECHANGED does not end the same drag a second
    // time.
    panel.pressed = nullptr;
    panel.painter.SetPressed(nullptr);
    ReleaseCapture();
    POINT p = panelPoint(c, lParam);
    if (auto* tool = dynamic_cast<CButton*>(&c); tool && tool->IsToolButton()) {
        ZerlaInvalidateControl(c, false);
        // Releasing the button outside the tool button cancels the press.
        if (c.IsPointInside(p)) {
            // The page passes this on to the plug-in's tool object.
            SendMessageA(GetParent(panel.window), kZerlaToolPressed, static_cast<WPARAM>(tool->GetToolKind()), 0);
            refreshPanel(panel);
        }
        return;
    }
    deliver(panel.alg, c.MouseUp(p, CPCKeyBoardModifiers(mouseKeyBits(panel, flags))));
    refreshPanel(panel);
}

// The panel window is made at least `width` x `height` (its template is
// smaller than the base picture it shows).
void growPanel(sPanel& panel, int32_t width, int32_t height)
{
    RECT pr{};
    GetClientRect(panel.window, &pr);
    // The panel only grows. A client area of 300 x 200 asked for 250 x 240 becomes 300 x 240.
    if (pr.right >= width && pr.bottom >= height)
        return;
    SetWindowPos(panel.window, nullptr, 0, 0, std::max(pr.right, width), std::max(pr.bottom, height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- window procedures -----------------------------------------------------------------------------------

LRESULT controlWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE brings the controller that ZerlaCreateControlWindow passed as the creation
    // parameter. It is stored here so that later messages can find it.
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return DefWindowProcA(window, message, wParam, lParam);
    }
    cCONTROLLER* c = controllerOf(window);
    sPanel* panel = panelOfChild(window);
    // Covers messages before the controller is stored, after it is cleared, and under a parent
    // that has no panel state.
    if (!c || !panel)
        return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (dc)
            panel->painter.PaintControl(*c, dc);
        // BeginPaint and EndPaint run even when nothing is drawn, since WM_PAINT would otherwise
        // keep coming for the same area.
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1; // the paint covers the whole window
    case WM_LBUTTONDOWN:
        controlMouseDown(*panel, *c, window, wParam, lParam, false);
        return 0;
    case WM_LBUTTONDBLCLK:
        controlMouseDown(*panel, *c, window, wParam, lParam, true);
        return 0;
    case WM_MOUSEMOVE:
        controlMouseMove(*panel, *c, wParam, lParam);
        return 0;
    case WM_LBUTTONUP:
        controlMouseUp(*panel, *c, wParam, lParam);
        return 0;
    case WM_CAPTURECHANGED:
        // lParam names the window that gains the capture. Our own releases clear pressed first, so
        // only a capture lost to someone else gets past this test.
        if (panel->pressed == c && reinterpret_cast<HWND>(lParam) != window) {
            // Someone else took the mouse: the drag ends where it is.
            panel->pressed = nullptr;
            panel->painter.SetPressed(nullptr);
            POINT far;
            // A point far outside the control, so that the forced release is not one over the
            // control.
            far.x = -32768;
            far.y = -32768;
            deliver(panel->alg, c->MouseUp(far, CPCKeyBoardModifiers(0)));
            refreshPanel(*panel);
        }
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
        // Keys are handled in one place, the panel, even when a control window has the focus.
        return SendMessageA(panel->window, message, wParam, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT bitButWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    sPanel* panel = panelOfChild(window);
    switch (message) {
    case WM_CREATE: {
        if (!panel)
            break;
        char text[32] = {};
        GetWindowTextA(window, text, sizeof text);
        int id = 0;
        // The picture number is read from the window text after at least one non-digit: x101 gives
        // 101, while a text that starts with a digit does not match and sets no picture.
        if (std::sscanf(text, "%*[^0-9]%d", &id) == 1 && panel->painter.SetBasePicture(id)) {
            SIZE size = panel->painter.BasePictureSize();
            growPanel(*panel, size.cx, size.cy);
        }
        // The base picture is the panel: it lies at the panel's origin, under
        // every control, and covers it.
        RECT pr{};
        // Read after growPanel, so the base picture covers the enlarged panel.
        GetClientRect(panel->window, &pr);
        SetWindowPos(window, HWND_BOTTOM, 0, 0, pr.right, pr.bottom, SWP_NOACTIVATE);
        panel->bitBut = window;
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (dc && panel)
            panel->painter.PaintBase(dc, panel->controls);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        // A click on a value text opens typed entry for its control.
        if (panel) {
            POINT p;
            // No conversion is needed: this window lies at the panel's origin, so its coordinates
            // are the panel's, as are those of ValueTextRect.
            p.x = static_cast<int16_t>(LOWORD(lParam));
            p.y = static_cast<int16_t>(HIWORD(lParam));
            for (cCONTROLLER* c : panel->controls) {
                const CParamData* lead = c->GetParamDataVec().empty() ? nullptr : &c->GetParamDataVec().front();
                RECT r = CPanelPainter::ValueTextRect(*c);
                // The right and bottom edges are outside: a text from 10 to 50 is hit at x 10 to
                // 49. The first control that matches wins.
                if (lead && lead->valueText.hasRect && p.x >= r.left && p.x < r.right && p.y >= r.top &&
                    p.y < r.bottom && c->CanEnterText()) {
                    panel->home.Select(c);
                    beginEdit(*panel, c, "");
                    refreshPanel(*panel);
                    return 0;
                }
            }
            // A click elsewhere gives the panel the focus, so that keys reach its selection.
            SetFocus(panel->window);
        }
        return 0;
    case WM_DESTROY:
        // From here on the panel paints the value texts itself, and ZerlaInvalidateControl aims at
        // the panel window.
        if (panel && panel->bitBut == window)
            panel->bitBut = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT editWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    sPanel* panel = panelOfChild(window);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (dc && panel)
            panel->painter.PaintEdit(dc, window);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_CHAR:
        // A window that closeEdit has already let go no longer matches, so late characters are
        // dropped.
        if (panel && panel->edit == window)
            editChar(*panel, static_cast<char>(wParam));
        return 0;
    case WM_KEYDOWN:
        // Escape may also arrive as a character. By then the field is closed and the character
        // does nothing.
        if (panel && panel->edit == window && wParam == VK_ESCAPE)
            editChar(*panel, 0x1B);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// ---- the panel -------------------------------------------------------------------------------------------

void createPanel(HWND window)
{
    HWND parent = GetParent(window);
    auto* alg = parent ? reinterpret_cast<cALGORITHM*>(GetWindowLongPtrA(parent, GWLP_USERDATA)) : nullptr;
    // Owned through the window's user-data slot and freed by destroyPanel.
    auto* panel = new sPanel;
    panel->window = window;
    panel->alg = alg;
    // Stored before any child is created, because the children find the panel state through their
    // parent's slot while they are being made.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(panel));
    if (!alg)
        return;
    alg->SetPluginWindow(window);
    panel->painter.Init(alg);
    sAttached attached;
    if (!findAttached(alg, attached))
        return;
    if (attached.controls) {
        for (cCONTROLLER* c : *attached.controls) {
            // Only controls that CreateGUI accepts are listed, so the refresh and selection code
            // does not meet the others.
            if (c && c->CreateGUI(window))
                panel->controls.push_back(c);
        }
    }
    if (attached.tools) {
        for (CButton* b : *attached.tools) {
            if (b && b->CreateGUI(window))
                panel->tools.push_back(b);
        }
    }
    int32_t right = 0, bottom = 0;
    for (const cCONTROLLER* c : panel->controls) {
        // The panel must reach the farthest edges: controls that end at x 200 and 260 need a width
        // of 260.
        right = std::max(right, c->GetWindowRect().right);
        bottom = std::max(bottom, c->GetWindowRect().bottom);
    }
    growPanel(*panel, right, bottom);
    // Keyboard selection starts at the first control of the list.
    for (cCONTROLLER* c : panel->controls) {
        // Controls that cannot be selected are passed over. If none can be, no start is set.
        if (c->CanDoSelection(1)) {
            panel->home.SetStart(c);
            break;
        }
    }
    panel->home.GoHome(true);
    refreshPanel(*panel);
}

void destroyPanel(HWND window)
{
    sPanel* panel = panelOf(window);
    if (!panel)
        return;
    // Set before anything is torn down: closeEdit and ZerlaDestroyControlWindow then drop their
    // references but leave the windows to the window system.
    panel->destroying = true;
    if (panel->edit)
        closeEdit(*panel);
    panel->home.GoHome(false);
    // Copies, because ZerlaDestroyControlWindow erases entries from the panel's own lists, which
    // would break a loop running over them.
    std::vector<cCONTROLLER*> controls = panel->controls;
    std::vector<CButton*> tools = panel->tools;
    for (cCONTROLLER* c : controls)
        c->DestroyGUI();
    for (CButton* b : tools)
        b->DestroyGUI();
    // The algorithm may meanwhile point to another panel window, and that entry must stay.
    if (panel->alg && panel->alg->GetPluginWindow() == window)
        panel->alg->SetPluginWindow(nullptr);
    // Cleared before the delete, so that messages still to come find no panel instead of freed
    // memory.
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    delete panel;
}

} // namespace

// ---- public -------------------------------------------------------------------------------------------------

std::string ZerlaWindowClassName(const std::string& controlClass)
{
    // CWndSlider becomes CWndSliderR5.0, and a name that already has the ending is returned
    // unchanged, so applying this twice does no harm.
    static const std::string suffix = "R5.0";
    if (controlClass.size() >= suffix.size() &&
        controlClass.compare(controlClass.size() - suffix.size(), suffix.size(), suffix) == 0)
        return controlClass;
    return controlClass + suffix;
}

bool ZerlaRegisterWindowClasses(HINSTANCE instance)
{
    // A second call succeeds without registering again, and the first instance stays in use.
    if (g_ClassesRegistered)
        return true;
    // The classes registered so far, so that a failure can take back exactly those.
    std::vector<std::string> done;
    // The comma expression notes the first class after its registration succeeds and before the
    // second is tried.
    bool ok = registerOne(instance, kZerlaBitButClassName, bitButWndProc, 0) &&
              (done.push_back(kZerlaBitButClassName), registerOne(instance, kZerlaEditClassName, editWndProc, 0));
    if (ok)
        done.push_back(kZerlaEditClassName);
    for (const char* c : kControlClasses) {
        if (!ok)
            break;
        std::string name = ZerlaWindowClassName(c);
        // CS_DBLCLKS is what makes the window system send WM_LBUTTONDBLCLK, on which the reset
        // gesture depends.
        ok = registerOne(instance, name, controlWndProc, CS_DBLCLKS);
        if (ok)
            done.push_back(name);
    }
    if (!ok) {
        // All or nothing: after a failure no class of this attempt remains, and a later call can
        // start afresh.
        for (const std::string& name : done)
            UnregisterClassA(name.c_str(), instance);
        return false;
    }
    g_ClassInstance = instance;
    g_ClassesRegistered = true;
    return true;
}

void ZerlaUnregisterWindowClasses(HINSTANCE instance)
{
    if (!g_ClassesRegistered)
        return;
    for (const std::string& name : frameworkClassNames())
        UnregisterClassA(name.c_str(), instance);
    g_ClassesRegistered = false;
    g_ClassInstance = nullptr;
}

// The panel's window procedure. A case that returns 0 has dealt with the message, while one that
// breaks passes it on to the dialog manager as well, as creation and destruction do.
LRESULT ProtectedDefAtomDlg(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        createPanel(window);
        break;
    case WM_TIMER:
        // Timers with another id go on to the dialog manager.
        if (wParam == kZerlaRefreshTimerId) {
            if (sPanel* panel = panelOf(window))
                refreshAlgorithm(*panel);
            return 0;
        }
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        sPanel* panel = panelOf(window);
        // Without a base-picture window the panel shows the value texts itself.
        if (dc && panel && !panel->bitBut)
            panel->painter.PaintBase(dc, panel->controls);
        EndPaint(window, &ps);
        return 0;
    }
    case kZerlaPanelRefreshMessage:
        // The plug-in object's word that the stream or its core changed.
        if (sPanel* panel = panelOf(window); panel && lParam == kZerlaPanelRefreshCode) {
            refreshAlgorithm(*panel);
            return 0;
        }
        break;
    case WM_INITDIALOG:
        // The template's controls exist now: the base picture goes under the
        // controls made at WM_CREATE.
        if (sPanel* panel = panelOf(window); panel && panel->bitBut)
            SetWindowPos(panel->bitBut, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        break;
    case WM_KEYDOWN:
        if (sPanel* panel = panelOf(window)) {
            panelKeyDown(*panel, wParam);
            return 0;
        }
        break;
    case WM_KEYUP:
        if (sPanel* panel = panelOf(window)) {
            panelKeyUp(*panel, wParam);
            return 0;
        }
        break;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        // Alt: the "Option" modifier of a press.
        if (sPanel* panel = panelOf(window); panel && wParam == VK_MENU) {
            // Alt is only recorded here. The message still goes on to the default handling below.
            if (message == WM_SYSKEYDOWN)
                panel->keyBits |= kModAlt;
            else
                panel->keyBits &= ~kModAlt;
        }
        break;
    case WM_CHAR:
        if (sPanel* panel = panelOf(window)) {
            panelChar(*panel, static_cast<char>(wParam));
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
        SetFocus(window);
        return 0;
    case WM_DESTROY:
        destroyPanel(window);
        break;
    default:
        break;
    }
    // The panel is a dialog of the module's template: what it does not
    // handle is the dialog manager's.
    return DefDlgProcA(window, message, wParam, lParam);
}

void ZerlaAttachPanelControls(cALGORITHM* algorithm, const std::vector<cCONTROLLER*>* controls,
                              const std::vector<CButton*>* toolButtons)
{
    if (!algorithm)
        return;
    std::lock_guard<std::mutex> g(attachLock());
    // Attaching again replaces the earlier lists. Only panels created afterwards use them, as
    // createPanel looks them up once.
    attachments()[algorithm] = sAttached{controls, toolButtons};
}

void ZerlaDetachPanelControls(cALGORITHM* algorithm, const std::vector<cCONTROLLER*>* controls)
{
    std::lock_guard<std::mutex> g(attachLock());
    auto it = attachments().find(algorithm);
    // Removed only if the lists are still the caller's, so a late detach cannot drop what a newer
    // object attached for the same algorithm.
    if (it != attachments().end() && it->second.controls == controls)
        attachments().erase(it);
}

HWND ZerlaCreateControlWindow(cCONTROLLER& c, HWND parent)
{
    const RECT& r = c.GetWindowRect();
    // Without registered classes, a parent or a non-empty rectangle, no window is made and the
    // answer is null.
    if (!g_ClassesRegistered || !parent || !hasArea(r))
        return nullptr;
    std::string cls = ZerlaWindowClassName(c.GetWindowClassName());
    // The window keeps the address of c, so c must outlive it or be released through
    // ZerlaDestroyControlWindow.
    return CreateWindowExA(0, cls.c_str(), c.GetNamePtr(), WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(c.GetControlID())),
                           g_ClassInstance, &c);
}

void ZerlaDestroyControlWindow(cCONTROLLER& c, HWND window)
{
    if (!window)
        return;
    if (sPanel* panel = panelOfChild(window)) {
        // From here the panel gives up every pointer it holds to this control: press, typed entry,
        // selection, start, lists and painter.
        if (panel->pressed == &c)
            panel->pressed = nullptr;
        if (panel->editTarget == &c)
            closeEdit(*panel);
        if (panel->home.GetCurrent() == &c)
            panel->home.GoHome(false);
        if (panel->home.GetStart() == &c)
            panel->home.SetStart(nullptr);
        std::erase(panel->controls, &c);
        std::erase_if(panel->tools, [&](CButton* b) { return b == &c; });
        panel->painter.Forget(c);
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        // During WM_DESTROY of the panel the window system destroys this child itself.
        if (panel->destroying)
            return;
    }
    // Cleared before DestroyWindow, so that the messages sent during destruction do not reach the
    // controller.
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
}

void ZerlaInvalidateControl(cCONTROLLER& c, bool erase)
{
    HWND window = c.GetWindow();
    if (!window)
        return;
    InvalidateRect(window, nullptr, erase ? TRUE : FALSE);
    sPanel* panel = panelOfChild(window);
    const std::vector<CParamData>& params = c.GetParamDataVec();
    // The value text lies outside the control's own window, on the base picture or the panel, so
    // that area has to be invalidated too.
    if (panel && !params.empty() && params.front().valueText.hasRect) {
        RECT r = CPanelPainter::ValueTextRect(c);
        InvalidateRect(panel->bitBut ? panel->bitBut : panel->window, &r, FALSE);
    }
}

cCONTROLLER* ZerlaPanelSelection(HWND panel)
{
    sPanel* p = panelOf(panel);
    // The dynamic_cast also gives null for an empty selection.
    return p ? dynamic_cast<cCONTROLLER*>(p->home.GetCurrent()) : nullptr;
}

HWND ZerlaPanelEditWindow(HWND panel)
{
    sPanel* p = panelOf(panel);
    return p ? p->edit : nullptr;
}

cCONTROLLER* ZerlaPanelEditTarget(HWND panel)
{
    sPanel* p = panelOf(panel);
    return p ? p->editTarget : nullptr;
}

bool ZerlaBeginTextEntry(HWND panel, cCONTROLLER* controller)
{
    sPanel* p = panelOf(panel);
    // The field opens empty. The answer is false for a window without panel state and wherever
    // beginEdit refuses.
    return p && beginEdit(*p, controller, "");
}

long ZerlaRefreshPanel(HWND panel)
{
    sPanel* p = panelOf(panel);
    return p ? refreshPanel(*p) : 0;
}
