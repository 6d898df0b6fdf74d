// ToolPopup.cpp - the toolbar's popups: list, name line and about box.
#include "ToolPopup.h"

#include "gdi/WinGdi.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Shows one small child window over a panel, as a scrolling list, a one-line name entry or an
// about box. Each Open function fills a Popup record and passes it to open, which closes an
// earlier popup, registers the window class and creates the window. The window then owns the
// record through its user data: popupProc reads it for painting and input, and frees it on
// WM_NCDESTROY. List and name results go back through a callback that runs after the window is
// gone, so nothing may touch the record once closePopup has been called.
constexpr int kRowHeight = 16;
constexpr int kPad = 4;
constexpr int kGroupGap = 5;
constexpr int kListWidth = 220;
constexpr int kVisibleRows = 12;
// Counted in bytes, not characters; WM_CHAR stops adding text at this size.
constexpr size_t kNameMax = 200;
constexpr int kAboutTextHeight = 40;

const COLORREF kBack = RGB(240, 240, 240);
const COLORREF kFrame = RGB(64, 64, 64);
const COLORREF kText = RGB(0, 0, 0);
const COLORREF kHighBack = RGB(40, 80, 160);
const COLORREF kHighText = RGB(255, 255, 255);
const COLORREF kRule = RGB(160, 160, 160);

enum class Kind { List, Name, About };

// One record serves the three kinds; kind decides which group of fields is meaningful. It lives on
// the heap from open until the window's WM_NCDESTROY.
struct Popup {
    Kind kind;
    // list
    std::vector<sToolListItem> items;
    int selected = 0;
    int top = 0; // first visible entry
    std::function<void(size_t)> chosen;
    // name line
    std::string prompt;
    std::string text;
    std::function<void(const std::string&)> entered;
    // about box
    HBITMAP picture = nullptr;
    // Stays false until the window exists, so a record dropped earlier does not take the caller's
    // bitmap with it.
    bool ownsPicture = false;
    int pictureWidth = 0, pictureHeight = 0;
    std::string title, version;
};

// Null before WM_NCCREATE has stored the record and after WM_NCDESTROY has cleared it. Use it only
// on windows known to be popups; ourPopup makes that check for handles from outside.
Popup* popupOf(HWND window)
{
    return reinterpret_cast<Popup*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// The class name is compared because a panel may have other children, whose user data must not be
// read as a Popup.
bool isPopupWindow(HWND window)
{
    char name[32] = {};
    return window && IsWindow(window) && GetClassNameA(window, name, sizeof name) > 0 &&
           std::string(name) == kToolPopupClass;
}

// The popup state of `window` when it is one of ours, else null.
const Popup* ourPopup(HWND window)
{
    return isPopupWindow(window) ? popupOf(window) : nullptr;
}

int visibleRows(const Popup& p)
{
    return std::min<int>(static_cast<int>(p.items.size()), kVisibleRows);
}

// The row's top inside the list, counting the gaps before groups shown
// above it.
int rowTop(const Popup& p, int index)
{
    // The gap before row index itself is counted, but not one before the top row. With top 0 and a
    // group starting at entry 2, row 2 begins at 4 + 16 + 16 + 5 = 41.
    int y = kPad;
    for (int i = p.top; i < index; ++i)
        y += kRowHeight + (i + 1 < static_cast<int>(p.items.size()) && p.items[static_cast<size_t>(i) + 1].startsGroup ? kGroupGap : 0);
    return y;
}

int listHeight(const Popup& p)
{
    int rows = visibleRows(p);
    int h = 2 * kPad + rows * kRowHeight;
    // Starts after the top row, matching rowTop and paintList, which give the first visible row no
    // gap. Three rows with one group break need 8 + 48 + 5 = 61 pixels.
    for (int i = p.top + 1; i < p.top + rows; ++i)
        if (p.items[static_cast<size_t>(i)].startsGroup)
            h += kGroupGap;
    // An empty list still gets the height of one row, 24 pixels.
    return std::max(h, 2 * kPad + kRowHeight);
}

void fill(HDC dc, const RECT& r, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void frame(HDC dc, const RECT& r, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FrameRect(dc, &r, b);
    DeleteObject(b);
}

void text(HDC dc, int x, int y, const std::string& s, COLORREF c)
{
    SetTextColor(dc, c);
    TextOutA(dc, x, y, s.c_str(), static_cast<int>(s.size()));
}

void paintList(HDC dc, const Popup& p, const RECT& client)
{
    for (int i = p.top; i < p.top + visibleRows(p); ++i) {
        const sToolListItem& item = p.items[static_cast<size_t>(i)];
        int y = rowTop(p, i);
        if (i > p.top && item.startsGroup) {
            // A line one pixel high in the middle of the gap: for a row at y = 41 the gap covers
            // 36 to 40 and the rule is drawn at 38.
            RECT rule{kPad, y - kGroupGap / 2 - 1, client.right - kPad, y - kGroupGap / 2};
            fill(dc, rule, kRule);
        }
        RECT row{1, y, client.right - 1, y + kRowHeight};
        bool high = i == p.selected;
        if (high)
            fill(dc, row, kHighBack);
        text(dc, kPad + 2, y + 1, item.text, high ? kHighText : kText);
    }
}

void paintName(HDC dc, const Popup& p, const RECT& client)
{
    text(dc, kPad + 2, kPad, p.prompt, kText);
    RECT line{kPad, kPad + kRowHeight + 2, client.right - kPad, kPad + 2 * kRowHeight + 4};
    fill(dc, line, RGB(255, 255, 255));
    frame(dc, line, kFrame);
    // The end of a long name stays in view.
    std::string shown = p.text + "_";
    // Allows six pixels for each byte of text. In a popup 220 wide the line is 212 wide, so room
    // is (212 - 6) / 6 = 34. The lower bound of 1 keeps a narrow window from turning a negative
    // width into a huge size_t.
    const size_t room = static_cast<size_t>(std::max(1L, static_cast<long>(line.right - line.left - 6) / 6));
    if (shown.size() > room)
        shown = shown.substr(shown.size() - room);
    text(dc, line.left + 3, line.top + 1, shown, kText);
}

void paintAbout(HDC dc, const Popup& p, const RECT& client)
{
    if (p.picture) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, p.picture);
        // Offset by one pixel to leave space for the frame; OpenAboutBox adds two pixels to each
        // dimension for the same reason.
        BitBlt(dc, 1, 1, p.pictureWidth, p.pictureHeight, mem, 0, 0, SRCCOPY);
        // The bitmap must be selected out before the memory DC goes, since GDI does not delete a
        // bitmap that is still selected into a DC.
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    int y = client.bottom - kAboutTextHeight + 3;
    text(dc, kPad + 4, y, p.title, kText);
    text(dc, kPad + 4, y + kRowHeight, "Version " + p.version, kText);
}

void paint(HWND window)
{
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint must pair up even when there is no record: they validate the update
    // region, without which WM_PAINT would keep coming.
    HDC dc = BeginPaint(window, &ps);
    if (!dc)
        return;
    if (Popup* p = popupOf(window)) {
        RECT client{};
        GetClientRect(window, &client);
        fill(dc, client, kBack);
        SetBkMode(dc, TRANSPARENT);
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        switch (p->kind) {
        case Kind::List: paintList(dc, *p, client); break;
        case Kind::Name: paintName(dc, *p, client); break;
        case Kind::About: paintAbout(dc, *p, client); break;
        }
        SelectObject(dc, oldFont);
        // Drawn last so that no content covers the border.
        frame(dc, client, kFrame);
    }
    EndPaint(window, &ps);
}

// Gives the keyboard back to the panel, then closes the popup.
void closePopup(HWND window)
{
    // Focus is moved only when the popup holds it, so a window that has taken the keyboard in the
    // meantime keeps it.
    if (GetFocus() == window)
        SetFocus(GetParent(window));
    // DestroyWindow sends WM_NCDESTROY before it returns, so the Popup is already deleted here and
    // callers must not use their reference afterwards.
    DestroyWindow(window);
}

void select(HWND window, Popup& p, int index)
{
    const int n = static_cast<int>(p.items.size());
    // An empty list has no valid index, and std::clamp needs its upper bound not to be below the
    // lower one.
    if (n == 0)
        return;
    index = std::clamp(index, 0, n - 1);
    p.selected = index;
    // Scrolls by just enough to show the entry. With top 0 and 12 visible rows, choosing entry 12
    // sets top to 1 and choosing entry 11 leaves it alone.
    if (index < p.top)
        p.top = index;
    else if (index >= p.top + kVisibleRows)
        p.top = index - kVisibleRows + 1;
    InvalidateRect(window, nullptr, TRUE);
}

// Closes the popup, then hands the choice on: the function may open the
// next popup in the same panel.
void finishList(HWND window, Popup& p)
{
    if (p.items.empty()) {
        closePopup(window);
        return;
    }
    // The callback and index are taken out first because closePopup deletes p.
    auto chosen = std::move(p.chosen);
    size_t index = static_cast<size_t>(p.selected);
    closePopup(window);
    if (chosen)
        chosen(index);
}

void finishName(HWND window, Popup& p)
{
    // Callback and text are moved out before closePopup frees the record. An empty text is handed
    // on too, so the callback has to deal with it.
    auto entered = std::move(p.entered);
    std::string typed = std::move(p.text);
    closePopup(window);
    if (entered)
        entered(typed);
}

// Answers -1 for the padding and for the gaps between groups, which belong to no row.
int rowAt(const Popup& p, int y)
{
    for (int i = p.top; i < p.top + visibleRows(p); ++i) {
        int t = rowTop(p, i);
        if (y >= t && y < t + kRowHeight)
            return i;
    }
    return -1;
}

LRESULT popupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Popup* p = popupOf(window);
    switch (message) {
    // Attaches the record passed to CreateWindowExA. Breaking out to DefWindowProcA matters,
    // because its nonzero answer lets the creation continue.
    case WM_NCCREATE: {
        const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        break;
    }
    case WM_NCDESTROY:
        // The pointer is cleared before the delete, so a later message to this window finds null
        // instead of freed memory.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        if (p && p->ownsPicture && p->picture)
            DeleteObject(p->picture);
        delete p;
        return 0;
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased; paint fills the whole client area itself, and a
        // separate erase would only flicker.
        return 1;
    case WM_GETDLGCODE:
        // Asks a dialog's keyboard handling to leave keys such as Enter, Escape and the arrows to
        // the popup.
        return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
        if (!p)
            break;
        if (static_cast<int>(wParam) == VK_ESCAPE) {
            closePopup(window);
            return 0;
        }
        // The about box swallows every key but Escape.
        if (p->kind == Kind::About)
            return 0;
        if (static_cast<int>(wParam) == VK_RETURN) {
            if (p->kind == Kind::List)
                finishList(window, *p);
            else
                finishName(window, *p);
            // p is gone after either finish function, so the handler returns without looking at it
            // again.
            return 0;
        }
        if (p->kind == Kind::List) {
            switch (static_cast<int>(wParam)) {
            case VK_UP: select(window, *p, p->selected - 1); break;
            case VK_DOWN: select(window, *p, p->selected + 1); break;
            // Paging may ask for an index outside the list; select clamps it to the first or last
            // entry.
            case VK_PRIOR: select(window, *p, p->selected - kVisibleRows); break;
            case VK_NEXT: select(window, *p, p->selected + kVisibleRows); break;
            case VK_HOME: select(window, *p, 0); break;
            case VK_END: select(window, *p, static_cast<int>(p->items.size()) - 1); break;
            default: break;
            }
        } else if (static_cast<int>(wParam) == VK_BACK && !p->text.empty()) {
            // Drop a whole UTF-8 character.
            size_t n = p->text.size() - 1;
            // Continuation bytes have the form 10xxxxxx. For the bytes 61 C3 A9 the loop steps
            // back from A9 to C3, and the resize leaves only 61.
            while (n > 0 && (static_cast<unsigned char>(p->text[n]) & 0xC0) == 0x80)
                --n;
            p->text.resize(n);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_CHAR:
        if (p && p->kind == Kind::Name) {
            unsigned char c = static_cast<unsigned char>(wParam & 0xFF);
            // Backspace and Enter also arrive here as characters 8 and 13; they are dropped
            // because WM_KEYDOWN has handled them. Bytes from 0x80 up are kept, one per message.
            if (c >= 0x20 && c != 0x7f && p->text.size() < kNameMax) {
                p->text += static_cast<char>(c);
                InvalidateRect(window, nullptr, TRUE);
            }
        }
        return 0;
    case WM_MOUSEMOVE:
        if (p && p->kind == Kind::List) {
            int row = rowAt(*p, GET_Y_LPARAM(lParam));
            // Comparing with the current row avoids a repaint for every mouse movement within it.
            if (row >= 0 && row != p->selected)
                select(window, *p, row);
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (!p)
            break;
        if (p->kind == Kind::About) {
            closePopup(window);
        } else if (p->kind == Kind::List) {
            int row = rowAt(*p, GET_Y_LPARAM(lParam));
            // A click on padding or a group gap leaves the list open. On a hit, selected is set
            // directly, without select, because the window closes at once and needs no repaint.
            if (row >= 0) {
                p->selected = row;
                finishList(window, *p);
            }
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Called for every popup. A class whose procedure is the present popupProc is reused, since
// registering the same name twice for a module fails.
bool registerClass(HINSTANCE module)
{
    WNDCLASSA wc{};
    if (GetClassInfoA(module, kToolPopupClass, &wc)) {
        if (wc.lpfnWndProc == popupProc)
            return true;
        // Left by an earlier load of the module that was not unregistered:
        // its procedure address is gone.
        UnregisterClassA(kToolPopupClass, module);
    }
    // Cleared again because GetClassInfoA may have filled it with the old class's values.
    wc = WNDCLASSA{};
    wc.lpfnWndProc = popupProc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kToolPopupClass;
    return RegisterClassA(&wc) != 0;
}

HWND open(HWND panel, RECT r, std::unique_ptr<Popup> p)
{
    if (!panel || !IsWindow(panel))
        return nullptr;
    // Keeps to one popup per panel. This also runs the old window's cleanup before the new one
    // takes the focus.
    CloseToolPopup(panel);
    HINSTANCE module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(panel, GWLP_HINSTANCE));
    if (!registerClass(module))
        return nullptr;
    // Keep the popup inside the panel as far as it fits.
    RECT panelRect{};
    GetClientRect(panel, &panelRect);
    int w = r.right - r.left, h = r.bottom - r.top;
    // A popup 220 wide asked for at 700 in a panel 800 wide moves to 580. One larger than the
    // panel is pinned to 0, so its top left corner stays visible.
    int x = std::max(0, std::min<int>(r.left, panelRect.right - w));
    int y = std::max(0, std::min<int>(r.top, panelRect.bottom - h));
    HWND window = CreateWindowExA(0, kToolPopupClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, w, h,
                                  panel, nullptr, module, p.get());
    if (!window)
        return nullptr;
    p.release(); // the window owns it now (WM_NCDESTROY)
    // Raises the popup above the panel's other children, which could otherwise cover it.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetFocus(window);
    return window;
}

} // namespace

HWND OpenToolList(HWND panel, POINT at, std::vector<sToolListItem> items, std::function<void(size_t)> chosen)
{
    auto p = std::make_unique<Popup>();
    p->kind = Kind::List;
    p->items = std::move(items);
    p->chosen = std::move(chosen);
    // The size is worked out in its own statement, while p still holds the record; the call below
    // moves it away.
    RECT r{at.x, at.y, at.x + kListWidth, at.y + listHeight(*p)};
    return open(panel, r, std::move(p));
}

HWND OpenToolNameEntry(HWND panel, POINT at, const std::string& prompt,
                       std::function<void(const std::string&)> entered)
{
    auto p = std::make_unique<Popup>();
    p->kind = Kind::Name;
    p->prompt = prompt;
    p->entered = std::move(entered);
    RECT r{at.x, at.y, at.x + kListWidth, at.y + 2 * kPad + 2 * kRowHeight + 6};
    return open(panel, r, std::move(p));
}

HWND OpenAboutBox(HWND panel, HBITMAP picture, const std::string& title, const std::string& version,
                  bool ownsPicture)
{
    auto p = std::make_unique<Popup>();
    p->kind = Kind::About;
    p->picture = picture;
    p->title = title;
    p->version = version;
    BITMAP bm{};
    // GetObjectA answers the number of bytes written, so a null or unsuitable handle leaves the
    // size at 0 and the box shows only its text.
    if (picture && GetObjectA(picture, static_cast<int>(sizeof bm), &bm) == static_cast<int>(sizeof bm)) {
        p->pictureWidth = bm.bmWidth;
        p->pictureHeight = std::abs(bm.bmHeight);
    }
    // A 300 by 150 picture gives a box of 302 by 192, while a narrow picture still gets the list
    // width so the text has space.
    const int w = std::max(p->pictureWidth + 2, kListWidth);
    const int h = p->pictureHeight + 2 + kAboutTextHeight;
    RECT panelRect{};
    if (panel)
        GetClientRect(panel, &panelRect);
    // Centred in the panel. The result is negative when the box is larger than the panel, and open
    // then moves it to 0.
    const int x = (panelRect.right - w) / 2, y = (panelRect.bottom - h) / 2;
    // If this fails, ownership has not passed on and the picture remains the caller's to free.
    HWND box = open(panel, RECT{x, y, x + w, y + h}, std::move(p));
    // From here the box frees the picture with its last message.
    if (box)
        popupOf(box)->ownsPicture = ownsPicture;
    return box;
}

HWND FindToolPopup(HWND panel)
{
    if (!panel || !IsWindow(panel))
        return nullptr;
    // Looks at direct children only, in Z order from the top.
    for (HWND child = GetWindow(panel, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (isPopupWindow(child))
            return child;
    return nullptr;
}

void CloseToolPopup(HWND panel)
{
    // Searches afresh each time, because a destroyed window cannot be used to step to its next
    // sibling.
    while (HWND open = FindToolPopup(panel))
        closePopup(open);
}

// Answers -1 for a handle that is not a popup, a popup of another kind, or an empty list.
int ToolListSelection(HWND popup)
{
    const Popup* p = ourPopup(popup);
    return p && p->kind == Kind::List && !p->items.empty() ? p->selected : -1;
}

// An empty answer can mean either that nothing has been typed or that this is no name entry.
std::string ToolNameText(HWND popup)
{
    const Popup* p = ourPopup(popup);
    return p && p->kind == Kind::Name ? p->text : std::string();
}

// Popups must be closed first, as Windows does not unregister a class that still has windows.
void UnregisterToolPopupClass(HINSTANCE module)
{
    UnregisterClassA(kToolPopupClass, module);
}
