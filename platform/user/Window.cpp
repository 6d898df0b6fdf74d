// Window.cpp - classes, windows, their tree and rectangles, properties,
// window longs, focus and capture, key state and metrics.
#include "UserInternal.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace k3user::detail {

// Implements the window half of a Win32-style user API on top of one process-wide set of tables
// holding classes, windows, the top-level list and the thread queues. API calls turn a handle into
// a Window, change its fields or its place in the tree, then tell the window procedure through
// send and, for top-level windows, the display through backend(). One mutex guards the tables and
// is not held while messages are sent, so a window procedure can call back in here. Since such a
// call can destroy windows, handles are looked up afresh after a send. Focus, capture, activation
// and timers live in the calling thread's queue.
Tables& tables()
{
    static Tables* t = new Tables; // never destroyed: windows may outlive static destruction order
    return *t;
}

namespace {
// Per thread, so a failing call on one thread does not overwrite the error that another is about
// to read through LastError.
thread_local DWORD t_error = 0;
// Caches this thread's queue so that myQueue takes the table lock on the first call only. The
// table holds a second reference to the same object.
thread_local std::shared_ptr<ThreadQueue> t_queue;

// While this is set, now() returns g_manualNow, which moves only when advance is called, instead
// of the steady clock.
std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_manualNow{0};

uint64_t monotonic()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Key state: bit 0x80 down, bit 0x01 toggled; as the keyboard reports it,
// and as of the messages the UI thread has taken.
std::atomic<uint8_t> g_keys[256];
std::atomic<uint8_t> g_syncKeys[256];
std::atomic<int> g_cursorX{0};
std::atomic<int> g_cursorY{0};
// One cursor for the whole process, not one per window or thread. SetCursor swaps it and hands
// back the previous one.
HCURSOR g_cursor = nullptr;
} // namespace

void setError(DWORD code) { t_error = code; }

// Makes the lookup key for class and property names, which is what makes both case-insensitive:
// "Button" and "BUTTON" give the same key. Only a to z are changed, so the result does not depend
// on the locale. An integer passed as a pointer must not be dereferenced and becomes a decimal
// key, 5 giving "#5", the same key as the string "#5". Null counts as integer 0.
std::string upper(const char* s)
{
    std::string out;
    if (IS_INTRESOURCE(s)) {
        // Formatted by hand: g++ 12 at -O3 warns falsely (-Wrestrict) on
        // "#" + std::to_string(...).
        char text[24];
        std::snprintf(text, sizeof text, "#%zu", size_t(reinterpret_cast<uintptr_t>(s)));
        out = text;
        return out;
    }
    for (; *s; ++s)
        out += (*s >= 'a' && *s <= 'z') ? static_cast<char>(*s - 32) : *s;
    return out;
}

// Milliseconds. The steady clock does not follow changes to the system date, so in real time the
// differences between two calls stay meaningful.
uint64_t now() { return g_manual ? g_manualNow.load() : monotonic(); }

// The kernel's thread id, which serves both as the key of the queue table and as the owner
// recorded in each window.
DWORD currentThread() { return static_cast<DWORD>(gettid()); }

// Creates the calling thread's queue on first use and publishes it in the table, where queueOf
// finds it for other threads. The first call locks the table mutex, which is not recursive, so do
// not call this with the lock held.
ThreadQueue& myQueue()
{
    if (!t_queue) {
        auto q = std::make_shared<ThreadQueue>();
        q->id = currentThread();
        std::lock_guard<std::mutex> g(tables().lock);
        tables().queues[q->id] = q;
        t_queue = q;
    }
    return *t_queue;
}

// The caller must hold the table lock. The returned shared_ptr keeps the queue alive after the
// lock is released; it is null for a thread that has not yet called myQueue.
std::shared_ptr<ThreadQueue> queueOf(DWORD thread)
{
    auto it = tables().queues.find(thread);
    return it == tables().queues.end() ? nullptr : it->second;
}

// The caller must hold the table lock. Leaves the last error alone, so it suits lookups where a
// missing window is no failure.
Window* findLocked(HWND handle)
{
    auto it = tables().windows.find(handle);
    return it == tables().windows.end() ? nullptr : it->second.get();
}

// Takes the lock itself, so it must not be called with the lock held. The lock covers the lookup
// only: the returned pointer is borrowed from the table and dangles once the window is destroyed.
// After anything that sends a message, look the handle up again before using the window.
Window* find(HWND handle)
{
    Window* w = nullptr;
    {
        std::lock_guard<std::mutex> g(tables().lock);
        w = findLocked(handle);
    }
    if (!w)
        setError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Adds up rectangles along the parent chain, because a child's rect is relative to its parent
// while a top-level rect is in screen coordinates. With a top-level window at (100,50), a child at
// (10,20) and a grandchild at (3,4), the grandchild's origin is (113,74). A window's client area
// starts at its rect's corner, with no frame in between.
POINT clientOrigin(const Window& w)
{
    POINT p{w.rect.left, w.rect.top};
    for (const Window* up = again(w.parent); up; up = again(up->parent)) {
        p.x += up->rect.left;
        p.y += up->rect.top;
    }
    return p;
}

// Follows parents, not owners. If a parent handle no longer resolves, the walk ends at the last
// window it could reach, so the result is not null.
Window* topLevelOf(Window& w)
{
    Window* at = &w;
    while (at->parent) {
        Window* up = again(at->parent);
        if (!up)
            break;
        at = up;
    }
    return at;
}

// Like clientOrigin, but leaves out the top-level window's own position, giving the offset inside
// that window. In a top-level window at (100,50), a grandchild at (3,4) in a child at (10,20)
// gives (13,24). For a top-level window the result is (0,0).
POINT offsetInTop(const Window& w)
{
    POINT p{0, 0};
    const Window* at = &w;
    while (at->parent) {
        p.x += at->rect.left;
        p.y += at->rect.top;
        at = again(at->parent);
        if (!at)
            break;
    }
    return p;
}

// True only if the window and every ancestor reached have WS_VISIBLE; a shown child of a hidden
// parent is not visible. Owners play no part.
bool visible(const Window& w)
{
    for (const Window* at = &w; at; at = at->parent ? again(at->parent) : nullptr) {
        if (!(at->style & WS_VISIBLE))
            return false;
    }
    return true;
}

int mulDiv(int value, int numerator, int denominator) { return MulDiv(value, numerator, denominator); }

uint8_t keyBits(int vk) { return g_keys[vk & 0xFF].load(); }
uint8_t syncKeyBits(int vk) { return g_syncKeys[vk & 0xFF].load(); }

namespace {
// The toggle bit flips only on the change from up to down, so auto-repeat leaves it alone.
// Starting at 0x00, a press gives 0x81, a repeated press 0x81, the release 0x01, the next press
// 0x80 and its release 0x00.
void press(std::atomic<uint8_t>& key, bool down)
{
    uint8_t v = key.load();
    if (down && !(v & 0x80))
        v ^= 0x01;
    key = static_cast<uint8_t>(down ? (v | 0x80) : (v & ~0x80));
}
} // namespace

// Updates the keyboard's view only. The matching message changes the other table later, when
// takeInput sees it, so the two may differ while input is still queued.
void setKey(int vk, bool down) { press(g_keys[vk & 0xFF], down); }

// Brings the synchronous key table up to date with a message being taken, so that GetKeyState
// answers as of that message rather than as of the keyboard right now. Messages other than keys
// and mouse buttons change nothing.
void takeInput(const MSG& m)
{
    switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
        press(g_syncKeys[m.wParam & 0xFF], m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
        // A double-click message arrives in place of a second button-down, so anything but the
        // button-up counts as pressed. Without this the button would read as up during a double
        // click.
        press(g_syncKeys[VK_LBUTTON], m.message != WM_LBUTTONUP);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
        press(g_syncKeys[VK_RBUTTON], m.message != WM_RBUTTONUP);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
        press(g_syncKeys[VK_MBUTTON], m.message != WM_MBUTTONUP);
        break;
    default:
        break;
    }
}

void setCursor(int x, int y)
{
    g_cursorX = x;
    g_cursorY = y;
}

void manualClock(bool manual)
{
    // Starts manual time at the present real time, so that now() does not fall back to an old
    // value on the switch. The value is stored before the flag is set, so another thread that sees
    // the flag also sees the new start. Switching to manual when already manual keeps the time
    // reached so far.
    if (manual && !g_manual)
        g_manualNow = monotonic();
    g_manual = manual;
}

// Has an effect on now() only in manual mode. In real time the sum is not read, and the next
// switch to manual overwrites it.
void advance(DWORD ms) { g_manualNow += ms; }

namespace {

// The caller must hold the table lock. A name that is really an atom is compared with each class's
// atom, as the map is keyed by upper-case name; a string goes straight to the map. Returns null
// for a null or unknown name and sets no error, which is left to the caller.
std::shared_ptr<WindowClass> classByName(LPCSTR name)
{
    if (!name)
        return nullptr;
    auto& t = tables();
    if (IS_INTRESOURCE(name)) {
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (auto& [key, c] : t.classes) {
            if (c->atom == atom)
                return c;
        }
        return nullptr;
    }
    auto it = t.classes.find(upper(name));
    return it == t.classes.end() ? nullptr : it->second;
}

// Shared by both public registration calls. The class name must be a non-empty string, as an atom
// gives no name to store, and the extra byte counts must not be negative because they are later
// cast to size_t. The check for an existing class and the insertion happen under one lock, so two
// threads cannot both register the same name.
ATOM registerClass(const WNDCLASSEXA& wc)
{
    if (!wc.lpszClassName || !wc.lpfnWndProc || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 ||
        (!IS_INTRESOURCE(wc.lpszClassName) && !*wc.lpszClassName) || IS_INTRESOURCE(wc.lpszClassName)) {
        setError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& t = tables();
    std::lock_guard<std::mutex> g(t.lock);
    const std::string key = upper(wc.lpszClassName);
    if (t.classes.count(key)) {
        setError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    c->name = wc.lpszClassName;
    // The dialog class has a fixed atom that equals the number in its name: 0x8002 is 32770. A
    // caller who passes the integer 32770 as the class name therefore finds it through
    // classByName. Other classes take the next free atom.
    c->atom = key == "#32770" ? 0x8002 : t.nextAtom++;
    c->style = wc.style;
    c->proc = wc.lpfnWndProc;
    c->classExtra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
    c->windowExtra = wc.cbWndExtra;
    c->instance = wc.hInstance;
    c->icon = wc.hIcon;
    c->cursor = wc.hCursor;
    c->background = wc.hbrBackground;
    t.classes[key] = c;
    return c->atom;
}

// The windows of a subtree, parent before children.
void collect(HWND handle, std::vector<HWND>& out)
{
    Window* w = again(handle);
    if (!w)
        return;
    out.push_back(handle);
    const std::vector<HWND> kids = w->children;
    for (HWND k : kids)
        collect(k, out);
}

// Goes by w.parent, so call it before that field is changed. Erasing a handle that is not in the
// list does nothing.
void unlinkFromParent(Window& w)
{
    auto& t = tables();
    std::lock_guard<std::mutex> g(t.lock);
    if (Window* p = findLocked(w.parent)) {
        auto& v = p->children;
        v.erase(std::remove(v.begin(), v.end(), w.handle), v.end());
    } else {
        auto& v = t.topLevels;
        v.erase(std::remove(v.begin(), v.end(), w.handle), v.end());
    }
}

// Places the window in the list that w.parent selects, so set that field first. The front of a
// list is the top of the z-order.
void linkToParent(Window& w, HWND after)
{
    auto& t = tables();
    std::lock_guard<std::mutex> g(t.lock);
    Window* p = findLocked(w.parent);
    auto& v = p ? p->children : t.topLevels;
    // Removing the handle first keeps it from appearing twice when the window only changes its
    // place within the same list.
    v.erase(std::remove(v.begin(), v.end(), w.handle), v.end());
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        v.insert(v.begin(), w.handle);
    } else if (after == HWND_BOTTOM) {
        v.push_back(w.handle);
    } else {
        // The window goes directly below `after`. In the list A, B, C, moving C after A first
        // leaves A, B and then gives A, C, B. If `after` is not in this list, the window goes to
        // the bottom.
        auto it = std::find(v.begin(), v.end(), after);
        v.insert(it == v.end() ? v.end() : it + 1, w.handle);
    }
}

// Where a window paints in its parent: its rectangle (parent client coordinates).
void invalidateUnder(Window& w)
{
    if (!(w.style & WS_VISIBLE))
        return;
    if (Window* p = again(w.parent))
        invalidate(*p, &w.rect, true, true);
}

} // namespace

} // namespace k3user::detail

using namespace k3user::detail;

// ---------------------------------------------------------------------------
// Classes

ATOM RegisterClassA(const WNDCLASSA* wc)
{
    if (!wc) {
        setError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // cbSize is not filled in, because registerClass does not look at it; only RegisterClassExA
    // checks that field, on the caller's own structure.
    WNDCLASSEXA ex;
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return registerClass(ex);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc)
{
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA)) {
        setError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registerClass(*wc);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE /*instance*/)
{
    auto& t = tables();
    std::lock_guard<std::mutex> g(t.lock);
    auto c = classByName(className);
    if (!c) {
        setError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Existing windows use the class's extra bytes and name, so the class must stay registered
    // until the last one is gone. CreateWindowExA and DestroyWindow keep this count under the same
    // lock.
    if (c->windows > 0) {
        setError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    // The key is rebuilt from the stored name rather than from className, which may be an atom.
    t.classes.erase(upper(c->name.c_str()));
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE /*instance*/, LPCSTR className, WNDCLASSA* out)
{
    // Makes the dialog class available for the lookup. It comes before the lock is taken, since
    // registering a class locks the same mutex.
    registerDialogClass();
    std::shared_ptr<WindowClass> c;
    {
        std::lock_guard<std::mutex> g(tables().lock);
        c = classByName(className);
    }
    if (!c || !out) {
        setError(c ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    out->style = c->style;
    out->lpfnWndProc = c->proc;
    out->cbClsExtra = static_cast<int>(c->classExtra.size());
    out->cbWndExtra = c->windowExtra;
    out->hInstance = c->instance;
    out->hIcon = c->icon;
    out->hCursor = c->cursor;
    out->hbrBackground = c->background;
    out->lpszMenuName = nullptr;
    // Hands back the caller's own pointer, so it lives only as long as the string passed in. The
    // menu name is null because registration does not keep it.
    out->lpszClassName = className;
    return TRUE;
}

int GetClassNameA(HWND window, LPSTR buf, int size)
{
    Window* w = find(window);
    if (!w || !buf || size <= 0)
        return 0;
    // Leaves one byte for the terminator. With size 4, the name "Button" is cut to "But" and 3 is
    // returned. With size 1 the result is an empty string and 0.
    const size_t n = std::min(w->cls->name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buf, w->cls->name.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

// The class extra bytes of `window`'s class at offset, room for one
// ULONG_PTR; null (with the last error for a bad offset) when there is none.
static unsigned char* classExtraSlot(HWND window, int offset)
{
    Window* w = find(window);
    if (!w)
        return nullptr;
    auto& extra = w->cls->classExtra;
    // The whole ULONG_PTR must fit. With 8 class extra bytes and an 8-byte ULONG_PTR, offset 0 is
    // accepted, and 1 is refused as 1 + 8 exceeds 8. Testing for a negative offset first matters
    // because the cast would turn it into a huge number.
    if (offset < 0 || static_cast<size_t>(offset) + sizeof(ULONG_PTR) > extra.size()) {
        setError(ERROR_INVALID_INDEX);
        return nullptr;
    }
    return extra.data() + offset;
}

ULONG_PTR GetClassLongPtrA(HWND window, int offset)
{
    ULONG_PTR v = 0;
    // Copied with memcpy because the offset need not be aligned for a ULONG_PTR. The bytes belong
    // to the class, so all its windows see the same value.
    if (const unsigned char* slot = classExtraSlot(window, offset))
        std::memcpy(&v, slot, sizeof v);
    return v;
}

ULONG_PTR SetClassLongPtrA(HWND window, int offset, LONG_PTR value)
{
    ULONG_PTR old = 0;
    if (unsigned char* slot = classExtraSlot(window, offset)) {
        std::memcpy(&old, slot, sizeof old);
        std::memcpy(slot, &value, sizeof value);
    }
    return old;
}

// ---------------------------------------------------------------------------
// Creation and destruction

namespace k3user::detail {
// Read and cleared by the next CreateWindowExA on this thread that gets as far as building its
// window, which becomes a dialog if this is set.
thread_local bool t_creatingDialog = false;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    registerDialogClass();
    auto& t = tables();
    ThreadQueue& q = myQueue();
    std::shared_ptr<WindowClass> cls;
    Window* parentWindow = nullptr;
    {
        std::lock_guard<std::mutex> g(t.lock);
        cls = classByName(className);
        parentWindow = parent ? findLocked(parent) : nullptr;
    }
    if (!cls) {
        setError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (parent && !parentWindow) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A child is positioned and painted inside its parent, so it cannot exist without one. Without
    // WS_CHILD the parent argument means the owner instead.
    if ((style & WS_CHILD) && !parentWindow) {
        setError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // Keeps a window and its parent or owner on one thread, so that one queue serves them both.
    if (parentWindow && parentWindow->thread != q.id) {
        setError(ERROR_WINDOW_OF_OTHER_THREAD);
        return nullptr;
    }
    const bool child = (style & WS_CHILD) != 0;
    if (!child) {
        // CW_USEDEFAULT in x stands for both coordinates and in width for both sizes, so y or
        // height is then ignored. A top-level window gets the corner (0,0) and 640 by 480, a child
        // an empty rectangle at (0,0).
        if (x == CW_USEDEFAULT) {
            x = 0;
            y = 0;
        }
        if (width == CW_USEDEFAULT) {
            width = 640;
            height = 480;
        }
    } else {
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);

    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->cls = cls;
    w->proc = cls->proc;
    w->thread = q.id;
    w->parent = child ? parent : nullptr;
    w->owner = child ? nullptr : parent;
    // Stored as hidden even when the caller asks for a visible window. ShowWindow at the end then
    // sees a real change from hidden to shown, and sends WM_SHOWWINDOW, invalidates and tells the
    // display; had the bit been set already, it would return at once.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->rect = RECT{x, y, x + width, y + height};
    if (windowName)
        w->text = windowName;
    // The menu argument doubles as the control id for a child, which is what GetDlgItem later
    // compares.
    w->id = child ? static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menu)) : 0;
    w->instance = instance;
    w->extra.assign(static_cast<size_t>(cls->windowExtra), 0);
    w->dialog = t_creatingDialog;
    t_creatingDialog = false; // windows its WM_CREATE makes are no dialogs
    {
        // The handle, the class's window count and the table entry change together under the lock.
        // Once `owned` is moved into the table, the table owns the window and w is only a borrowed
        // pointer.
        std::lock_guard<std::mutex> g(t.lock);
        w->handle = reinterpret_cast<HWND>(t.nextHandle);
        t.nextHandle += 4;
        ++cls->windows;
        t.windows[w->handle] = std::move(owned);
        if (parentWindow)
            parentWindow->children.push_back(w->handle); // new children go to the bottom
        else
            t.topLevels.insert(t.topLevels.begin(), w->handle);
    }
    HWND handle = w->handle;
    // Only top-level windows have a surface and a display window. Both are made before the first
    // message is sent, so they exist when the creation handlers run.
    if (!child) {
        ensureSurface(*w);
        backend().created(*w);
    }

    // Holds the resolved position and size, but the style as the caller gave it, including a
    // WS_VISIBLE that the window itself does not have yet. It lives on this stack frame, so a
    // handler must not keep the pointer after WM_CREATE.
    CREATESTRUCTA cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    const LPARAM csp = reinterpret_cast<LPARAM>(&cs);
    // A zero answer to WM_NCCREATE cancels the creation, as does -1 from WM_CREATE below. The
    // handler may also have destroyed the window itself, hence the second lookup before it is
    // destroyed here.
    if (!send(handle, WM_NCCREATE, 0, csp) || !again(handle)) {
        if (again(handle))
            DestroyWindow(handle);
        return nullptr;
    }
    if (send(handle, WM_CREATE, 0, csp) == -1 || !again(handle)) {
        if (again(handle))
            DestroyWindow(handle);
        return nullptr;
    }
    if (!(w = again(handle)))
        return nullptr;
    send(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(w->width()), static_cast<WORD>(w->height())));
    if (!(w = again(handle)))
        return nullptr;
    // Each coordinate is cut to 16 bits, so a negative one arrives in two's complement: -5 becomes
    // 0xFFFB. The receiver has to sign-extend it.
    send(handle, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(w->rect.left), static_cast<WORD>(w->rect.top)));
    if ((style & WS_VISIBLE) && again(handle))
        ShowWindow(handle, SW_SHOW);
    return again(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND window)
{
    Window* w = find(window);
    if (!w)
        return FALSE;
    // Only the thread that made a window may destroy it. The rest of this function depends on
    // that, since the focus, capture and timers it clears are those of the current thread's queue.
    if (w->thread != currentThread()) {
        setError(ERROR_WINDOW_OF_OTHER_THREAD);
        return FALSE;
    }
    // A handler may call DestroyWindow again on a window already being taken down. That call
    // succeeds without doing anything, and the outer call finishes the work. This also keeps w
    // valid across the messages sent below.
    if (w->destroying)
        return TRUE;
    // The tree is fixed here, before any handler runs. The flag is set on all of it before the
    // first message, so that a nested call on a child is stopped as well.
    std::vector<HWND> tree;
    collect(window, tree);
    for (HWND h : tree) {
        if (Window* d = again(h))
            d->destroying = true;
    }
    ThreadQueue& q = myQueue();
    auto inTree = [&](HWND h) { return h && std::find(tree.begin(), tree.end(), h) != tree.end(); };
    // Capture is given up while the window still exists, so that it can receive WM_CAPTURECHANGED.
    if (inTree(q.capture))
        ReleaseCapture();
    // The parent is invalidated before WS_VISIBLE is cleared, since invalidateUnder ignores hidden
    // windows.
    invalidateUnder(*w);
    w->style &= ~WS_VISIBLE;
    if (!w->parent)
        backend().shown(*w, false);

    // WM_DESTROY parent first, then WM_NCDESTROY children first.
    for (HWND h : tree) {
        if (again(h))
            send(h, WM_DESTROY, 0, 0);
    }
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        if (again(*it))
            send(*it, WM_NCDESTROY, 0, 0);
    }

    // Done after the destroy messages, because their handlers can still set the focus or start a
    // timer. Otherwise the queue would keep handles to windows that no longer exist.
    if (inTree(q.focus))
        q.focus = nullptr;
    if (inTree(q.active))
        q.active = nullptr;
    q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(), [&](const Timer& tm) { return inTree(tm.window); }),
                   q.timers.end());
    // Only the root leaves its parent's list. The lists below it disappear together with the
    // windows that own them.
    if (Window* root = again(window))
        unlinkFromParent(*root);
    for (HWND h : tree) {
        removeMessagesFor(h);
        std::unique_ptr<Window> dead;
        {
            std::lock_guard<std::mutex> g(tables().lock);
            auto it = tables().windows.find(h);
            if (it == tables().windows.end())
                continue;
            // Moving the window out of the table ends all lookups of its handle, while `dead`
            // keeps the object alive until the end of this pass. The display and surface calls
            // below can thus still use it, without the lock held.
            dead = std::move(it->second);
            tables().windows.erase(it);
            --dead->cls->windows;
        }
        if (!dead->parent) {
            backend().destroyed(*dead);
            freeSurface(*dead);
        }
    }
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    std::lock_guard<std::mutex> g(tables().lock);
    return findLocked(window) != nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId)
{
    std::lock_guard<std::mutex> g(tables().lock);
    Window* w = findLocked(window);
    if (!w)
        return 0;
    if (processId)
        *processId = static_cast<DWORD>(getpid());
    return w->thread;
}

// ---------------------------------------------------------------------------
// The tree

HWND GetParent(HWND window)
{
    Window* w = find(window);
    if (!w)
        return nullptr;
    // WS_CHILD decides which link is meant: a child reports its parent, any other window its
    // owner, which may be null.
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

HWND SetParent(HWND child, HWND newParent)
{
    Window* w = find(child);
    if (!w)
        return nullptr;
    Window* p = newParent ? find(newParent) : nullptr;
    if (newParent && !p)
        return nullptr;
    HWND old = w->parent;
    // The old place is invalidated and unlinked while w->parent still names the old parent, as
    // both helpers read that field. The link into the new list comes only after the field has
    // changed.
    invalidateUnder(*w);
    unlinkFromParent(*w);
    if (!old && newParent) { // a top-level window becomes a child: no buffer, no display window
        backend().destroyed(*w);
        freeSurface(*w);
    }
    w->parent = newParent;
    // The reverse change: without a parent, the window needs a surface and a display window of its
    // own.
    if (!newParent && old) {
        w->style &= ~WS_CHILD;
        ensureSurface(*w);
        backend().created(*w);
    }
    linkToParent(*w, HWND_TOP);
    if (w->style & WS_VISIBLE)
        invalidate(*w, nullptr, true, true);
    // Null also when the window had no parent before, so null by itself does not mean failure.
    return old;
}

HWND GetAncestor(HWND window, UINT flags)
{
    Window* w = find(window);
    if (!w)
        return nullptr;
    if (flags == GA_PARENT)
        return w->parent;
    Window* top = topLevelOf(*w);
    // An owner may itself be a child, so each step takes the top-level window of the owner and
    // then looks at that window's owner. Any flag other than GA_PARENT and GA_ROOTOWNER gives the
    // top-level window of the parent chain.
    if (flags == GA_ROOTOWNER) {
        while (top->owner) {
            Window* o = again(top->owner);
            if (!o)
                break;
            top = topLevelOf(*o);
        }
    }
    return top->handle;
}

HWND GetWindow(HWND window, UINT relation)
{
    Window* w = find(window);
    if (!w)
        return nullptr;
    if (relation == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER)
        return w->owner;
    // Works on a copy taken under the lock. Next means one place lower in the z-order, since the
    // list runs from top to bottom.
    std::vector<HWND> siblings;
    {
        std::lock_guard<std::mutex> g(tables().lock);
        Window* p = findLocked(w->parent);
        siblings = p ? p->children : tables().topLevels;
    }
    auto it = std::find(siblings.begin(), siblings.end(), window);
    if (it == siblings.end())
        return nullptr;
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        return it + 1 == siblings.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return it == siblings.begin() ? nullptr : *(it - 1);
    default:
        setError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

BOOL IsChild(HWND parent, HWND window)
{
    Window* w = again(window);
    // Starts with the parent of `window`, so a window is not a child of itself, but any deeper
    // descendant counts.
    while (w && w->parent) {
        if (w->parent == parent)
            return TRUE;
        w = again(w->parent);
    }
    return FALSE;
}

namespace {
// Calls proc for each child and then goes through that child's own children. proc may create or
// destroy windows, so the list is copied and each handle checked just before use. False means that
// proc asked to stop, and it passes up through all levels.
bool enumChildren(HWND parent, WNDENUMPROC proc, LPARAM lParam)
{
    Window* p = again(parent);
    if (!p)
        return true;
    const std::vector<HWND> kids = p->children;
    for (HWND k : kids) {
        if (!again(k))
            continue;
        if (!proc(k, lParam))
            return false;
        if (!enumChildren(k, proc, lParam))
            return false;
    }
    return true;
}
} // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam)
{
    if (!proc || !find(parent))
        return FALSE;
    // The result is dropped, so the caller gets TRUE even if proc stopped the enumeration early.
    enumChildren(parent, proc, lParam);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    Window* d = find(dialog);
    if (!d)
        return nullptr;
    // Looks at direct children only. If several share an id, the one nearest the top of the
    // z-order wins.
    for (HWND k : d->children) {
        Window* c = again(k);
        if (c && c->id == id)
            return k;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND window)
{
    Window* w = find(window);
    return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

// Goes down to the deepest window under the point rather than stopping at direct children. pt is
// in the parent's client coordinates; a point outside the parent gives null, and one that hits no
// child gives the parent itself.
HWND ChildWindowFromPoint(HWND parent, POINT pt)
{
    Window* p = find(parent);
    if (!p)
        return nullptr;
    if (pt.x < 0 || pt.y < 0 || pt.x >= p->width() || pt.y >= p->height())
        return nullptr;
    for (;;) {
        HWND hit = nullptr;
        for (HWND k : p->children) {
            Window* c = again(k);
            // Hidden and disabled children are passed over, so the point falls through to a
            // sibling below them or to the parent. The right and bottom edges lie outside: a child
            // from 10 to 20 covers 10 to 19.
            if (c && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) && pt.x >= c->rect.left &&
                pt.x < c->rect.right && pt.y >= c->rect.top && pt.y < c->rect.bottom) {
                hit = k;
                // Moves the point into the child's coordinates before its children are searched. A
                // point (30,20) in a child at (10,5) becomes (20,15).
                pt.x -= c->rect.left;
                pt.y -= c->rect.top;
                p = c;
                break;
            }
        }
        if (!hit)
            return p->handle;
    }
}

HWND WindowFromPoint(POINT screenPt)
{
    std::vector<HWND> tops;
    {
        std::lock_guard<std::mutex> g(tables().lock);
        tops = tables().topLevels;
    }
    // The list runs from top to bottom, so the first visible window that contains the point is the
    // topmost. A disabled top-level window is still hit here, unlike a disabled child.
    for (HWND h : tops) {
        Window* w = again(h);
        if (w && (w->style & WS_VISIBLE) && screenPt.x >= w->rect.left && screenPt.x < w->rect.right &&
            screenPt.y >= w->rect.top && screenPt.y < w->rect.bottom)
            return ChildWindowFromPoint(h, POINT{screenPt.x - w->rect.left, screenPt.y - w->rect.top});
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Text, longs, properties

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    if (!find(window))
        return FALSE;
    // Goes through the window procedure, so a control can handle its text in its own way. A null
    // text is sent as an empty string, so the handler receives a valid pointer.
    return send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND window, LPSTR buf, int size)
{
    if (!find(window) || !buf || size <= 0)
        return 0;
    return static_cast<int>(send(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buf)));
}

int GetWindowTextLengthA(HWND window)
{
    if (!find(window))
        return 0;
    return static_cast<int>(send(window, WM_GETTEXTLENGTH, 0, 0));
}

namespace {
// True if `size` bytes starting at index lie within the window's extra bytes. With 8 extra bytes,
// a 4-byte value fits at index 4, but an 8-byte one does not.
bool extraSlot(Window& w, int index, size_t size)
{
    return index >= 0 && static_cast<size_t>(index) + size <= w.extra.size();
}
} // namespace

LONG_PTR GetWindowLongPtrA(HWND window, int index)
{
    Window* w = find(window);
    if (!w)
        return 0;
    // In a dialog the low non-negative indexes name dialog fields, not extra bytes. An index in
    // this range that matches none of the three goes on to the extra bytes below.
    if (w->dialog && index >= 0 && index <= DWLP_USER) {
        if (index == DWLP_MSGRESULT)
            return w->msgResult;
        if (index == DWLP_DLGPROC)
            return reinterpret_cast<LONG_PTR>(w->dlgProc);
        if (index == DWLP_USER)
            return w->dlgUser;
    }
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    default:
        break;
    }
    if (!extraSlot(*w, index, sizeof(LONG_PTR))) {
        setError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR v = 0;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value)
{
    Window* w = find(window);
    if (!w)
        return 0;
    LONG_PTR old = 0;
    if (w->dialog && (index == DWLP_MSGRESULT || index == DWLP_DLGPROC || index == DWLP_USER)) {
        // The swap moves the old value out and leaves 0 in the field, which the second expression
        // then overwrites with the new value.
        if (index == DWLP_MSGRESULT)
            std::swap(old, w->msgResult), w->msgResult = value;
        else if (index == DWLP_DLGPROC)
            old = reinterpret_cast<LONG_PTR>(w->dlgProc), w->dlgProc = reinterpret_cast<DLGPROC>(value);
        else
            std::swap(old, w->dlgUser), w->dlgUser = value;
        return old;
    }
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        return old;
    case GWL_STYLE:
        old = static_cast<LONG>(w->style);
        // WS_VISIBLE keeps its present state whatever the caller passes. Changing it here would
        // bypass the messages, the repainting and the display update that ShowWindow performs.
        w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
        return old;
    case GWL_EXSTYLE:
        old = static_cast<LONG>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    // The parent can be read through this index but not set; SetParent does the relinking that a
    // change needs.
    case GWLP_HWNDPARENT:
        setError(ERROR_INVALID_INDEX);
        return 0;
    default:
        break;
    }
    if (!extraSlot(*w, index, sizeof(LONG_PTR))) {
        setError(ERROR_INVALID_INDEX);
        return 0;
    }
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
}

LONG GetWindowLongA(HWND window, int index)
{
    Window* w = find(window);
    if (!w)
        return 0;
    // Extra bytes are read here with the size of a LONG, so a LONG in the last bytes is within
    // reach; the pointer-sized call would refuse that index when LONG_PTR is wider. Negative
    // indexes and dialog fields go to that call, and its result is cut to a LONG.
    if (index >= 0 && !(w->dialog && index <= DWLP_USER)) {
        if (!extraSlot(*w, index, sizeof(LONG))) {
            setError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG v = 0;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    return static_cast<LONG>(GetWindowLongPtrA(window, index));
}

LONG SetWindowLongA(HWND window, int index, LONG value)
{
    Window* w = find(window);
    if (!w)
        return 0;
    if (index >= 0 && !(w->dialog && index <= DWLP_USER)) {
        if (!extraSlot(*w, index, sizeof(LONG))) {
            setError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG old = 0;
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    return static_cast<LONG>(SetWindowLongPtrA(window, index, value));
}

BOOL SetPropA(HWND window, LPCSTR name, HANDLE data)
{
    Window* w = find(window);
    if (!w || !name) {
        if (w)
            setError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Replaces an existing value of the same name. Only the handle is stored, so whatever it
    // refers to stays with the caller; DestroyWindow does not free it.
    w->props[upper(name)] = data;
    return TRUE;
}

HANDLE GetPropA(HWND window, LPCSTR name)
{
    Window* w = find(window);
    if (!w || !name)
        return nullptr;
    auto it = w->props.find(upper(name));
    return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropA(HWND window, LPCSTR name)
{
    Window* w = find(window);
    if (!w || !name)
        return nullptr;
    auto it = w->props.find(upper(name));
    if (it == w->props.end())
        return nullptr;
    HANDLE data = it->second;
    w->props.erase(it);
    return data;
}

// ---------------------------------------------------------------------------
// Showing, enabling, rectangles

BOOL ShowWindow(HWND window, int cmd)
{
    Window* w = find(window);
    if (!w)
        return FALSE;
    const bool was = (w->style & WS_VISIBLE) != 0;
    const bool show = cmd != SW_HIDE;
    if (show == was)
        return was;
    // Sent while the style still shows the old state. The handler may destroy the window, hence
    // the new lookup.
    send(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!(w = again(window)))
        return was;
    // Hiding invalidates the parent before the bit is cleared, because invalidateUnder skips
    // hidden windows. Showing works the other way round: the bit is set first and the window
    // itself is invalidated afterwards.
    if (!show)
        invalidateUnder(*w);
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    if (show)
        invalidate(*w, nullptr, true, true);
    if (!w->parent)
        backend().shown(*w, show);
    // The earlier visibility, not success: showing a hidden window returns FALSE.
    return was;
}

BOOL IsWindowVisible(HWND window)
{
    Window* w = again(window);
    return w && visible(*w);
}

BOOL EnableWindow(HWND window, BOOL enable)
{
    Window* w = find(window);
    if (!w)
        return FALSE;
    const bool wasDisabled = (w->style & WS_DISABLED) != 0;
    // Nothing to do if the window is already in the wanted state, so WM_ENABLE is sent only on a
    // real change. The return value says whether the window was disabled before.
    if (wasDisabled == !enable)
        return wasDisabled;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    send(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window)
{
    Window* w = find(window);
    return w && !(w->style & WS_DISABLED);
}

BOOL GetWindowRect(HWND window, RECT* out)
{
    Window* w = find(window);
    if (!w || !out)
        return FALSE;
    const POINT o = clientOrigin(*w);
    *out = RECT{o.x, o.y, o.x + w->width(), o.y + w->height()};
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* out)
{
    Window* w = find(window);
    if (!w || !out)
        return FALSE;
    *out = RECT{0, 0, w->width(), w->height()};
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    Window* w = find(window);
    if (!w)
        return FALSE;
    const RECT old = w->rect;
    RECT now = old;
    if (!(flags & SWP_NOMOVE)) {
        now.left = x;
        now.top = y;
    }
    // The size comes from here and not from the old right and bottom, so a pure move keeps it.
    // Negative sizes become 0.
    const int nw = (flags & SWP_NOSIZE) ? w->width() : std::max(cx, 0);
    const int nh = (flags & SWP_NOSIZE) ? w->height() : std::max(cy, 0);
    now.right = now.left + nw;
    now.bottom = now.top + nh;
    const bool moved = now.left != old.left || now.top != old.top;
    const bool sized = nw != old.right - old.left || nh != old.bottom - old.top;
    const bool redraw = !(flags & SWP_NOREDRAW);
    // Repaints the parent where the window was, so it must come before w->rect changes. The new
    // area is covered by the invalidation further down.
    if ((moved || sized) && redraw)
        invalidateUnder(*w);
    w->rect = now;
    if (!(flags & SWP_NOZORDER))
        linkToParent(*w, insertAfter);
    // The surface has to follow a new size before the window is invalidated and before WM_SIZE is
    // sent, as its handler may draw.
    if (!w->parent && sized)
        ensureSurface(*w);
    if (!w->parent && (moved || sized))
        backend().moved(*w);
    if ((moved || sized || !(flags & SWP_NOZORDER)) && redraw && (w->style & WS_VISIBLE))
        invalidate(*w, nullptr, true, true);
    if (sized)
        send(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(nw), static_cast<WORD>(nh)));
    // The WM_SIZE handler may have destroyed the window, so each further step checks the handle
    // first.
    if (moved && again(window))
        send(window, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(now.left), static_cast<WORD>(now.top)));
    if ((flags & SWP_SHOWWINDOW) && again(window))
        ShowWindow(window, SW_SHOWNA);
    if ((flags & SWP_HIDEWINDOW) && again(window))
        ShowWindow(window, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL ClientToScreen(HWND window, POINT* pt)
{
    Window* w = find(window);
    if (!w || !pt)
        return FALSE;
    const POINT o = clientOrigin(*w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* pt)
{
    Window* w = find(window);
    if (!w || !pt)
        return FALSE;
    const POINT o = clientOrigin(*w);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    POINT a{0, 0};
    POINT b{0, 0};
    if (from) {
        Window* w = find(from);
        if (!w)
            return 0;
        a = clientOrigin(*w);
    }
    if (to) {
        Window* w = find(to);
        if (!w)
            return 0;
        b = clientOrigin(*w);
    }
    // Goes from the first window's coordinates to the screen and from there to the second's; a
    // null window stands for the screen. With origins (100,50) and (30,10), each point moves by
    // (70,40).
    const int dx = a.x - b.x;
    const int dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Zero is also a valid result when both origins are equal. Clearing the error lets the caller
    // tell this from a failed lookup, which sets one. The result packs dx into the low word and dy
    // into the high word.
    setError(0);
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

// ---------------------------------------------------------------------------
// Focus, capture, cursor

HWND SetFocus(HWND window)
{
    ThreadQueue& q = myQueue();
    HWND old = q.focus;
    if (window && !find(window))
        return nullptr;
    if (window == old)
        return old;
    // Set before any message goes out, so a WM_KILLFOCUS handler that calls GetFocus already sees
    // the new window.
    q.focus = window;
    if (old && again(old))
        send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    // The WM_KILLFOCUS handler may have destroyed the window or moved the focus elsewhere. Without
    // this check, a window that no longer has the focus would be told that it does.
    if (window && again(window) && q.focus == window)
        send(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() { return myQueue().focus; }

HWND GetActiveWindow() { return myQueue().active; }

HWND SetActiveWindow(HWND window)
{
    ThreadQueue& q = myQueue();
    HWND old = q.active;
    if (window && !find(window))
        return nullptr;
    // Changed before the messages, so handlers of both see the new active window. The old window
    // is told first, and each message carries the other window's handle.
    q.active = window;
    if (old && old != window && again(old))
        send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
    if (window && old != window)
        send(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    return old;
}

HWND SetCapture(HWND window)
{
    ThreadQueue& q = myQueue();
    HWND old = q.capture;
    if (window && !find(window))
        return nullptr;
    // Capturing again with the same window is allowed and sends nothing, as only a window that
    // loses the capture is told.
    q.capture = window;
    if (old && old != window && again(old))
        send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return old;
}

HWND GetCapture() { return myQueue().capture; }

BOOL ReleaseCapture()
{
    ThreadQueue& q = myQueue();
    HWND old = q.capture;
    // Cleared before the message, so a handler that calls ReleaseCapture again finds no capture
    // and the messages do not repeat.
    q.capture = nullptr;
    if (old && again(old))
        send(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

BOOL GetCursorPos(POINT* pt)
{
    if (!pt)
        return FALSE;
    pt->x = g_cursorX;
    pt->y = g_cursorY;
    return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    // The standard cursors are their ids; the display shows the arrow for all.
    if (instance || !IS_INTRESOURCE(name)) {
        setError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return const_cast<char*>(name);
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old = g_cursor;
    g_cursor = cursor;
    return old;
}

// ---------------------------------------------------------------------------
// Keys and metrics

int16_t GetKeyState(int vk)
{
    const uint8_t v = syncKeyBits(vk);
    // The down bit moves to the sign, so a pressed key gives a negative value, and the toggle
    // stays in bit 0. The state 0x81 becomes 0x8001, which is -32767.
    return static_cast<int16_t>(((v & 0x80) ? 0x8000 : 0) | (v & 0x01));
}

// Reads the keyboard's present state and not that of the messages taken, so it can report a key
// whose message is still queued. The toggle bit is not passed on.
int16_t GetAsyncKeyState(int vk) { return static_cast<int16_t>((keyBits(vk) & 0x80) ? 0x8000 : 0); }

UINT GetDoubleClickTime() { return 500; }

// Fixed values: the screen is reported as 1920 by 1080 whatever the real display is. An index not
// listed gives 0.
int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
        return 1920;
    case SM_CYSCREEN:
        return 1080;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    default:
        return 0;
    }
}

// Colours are in COLORREF order, 0x00BBGGRR, which makes no difference for the greys and white
// used here. An index not listed gives 0, which is black.
DWORD GetSysColor(int index)
{
    switch (index) {
    case COLOR_WINDOW:
    case COLOR_BTNHIGHLIGHT:
        return 0x00FFFFFF;
    case COLOR_BTNFACE:
        return 0x00C0C0C0;
    case COLOR_BTNSHADOW:
    case COLOR_GRAYTEXT:
        return 0x00808080;
    default:
        return 0;
    }
}

BOOL MessageBeep(UINT /*type*/) { return TRUE; }

DWORD GetCurrentThreadId() { return currentThread(); }

namespace k3user {

DWORD LastError() { return t_error; }

// The clock changes before wakeAll, so whatever that call rouses reads the new time. AdvanceClock
// keeps the same order.
void UseManualClock(bool manual)
{
    manualClock(manual);
    wakeAll();
}

void AdvanceClock(DWORD milliseconds)
{
    advance(milliseconds);
    wakeAll();
}

} // namespace k3user
