// Message.cpp - sending, posting, the message loop's calls, timers, the
// default window procedure and input as the display reports it.
#include "UserInternal.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace k3user::detail {

// Calls the window procedure directly, past the queue, and returns its answer. This works on the
// window's own thread; from another one it sets an error and returns 0, which a handler may also
// answer, so the value alone does not show failure.
LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = find(window);
    if (!w)
        return 0;
    if (w->thread != currentThread()) {
        setError(ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
    }
    WNDPROC proc = w->proc;
    return proc ? proc(window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

namespace {

MSG makeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG m;
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    // Cut to 32 bits, so the time wraps after about 49.7 days of milliseconds. Differences taken
    // in unsigned arithmetic remain right across one wrap.
    m.time = static_cast<DWORD>(now());
    GetCursorPos(&m.pt);
    return m;
}

// With the table lock held.
void pushLocked(ThreadQueue& q, const MSG& m)
{
    q.posted.push_back(m);
    q.wake.notify_all();
}

bool inRange(UINT message, UINT first, UINT last)
{
    // A range of 0 to 0 means no filter, as in the Win32 calls; otherwise both ends are included.
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool forWindow(HWND messageWindow, HWND filter)
{
    // The match is exact: a filter for a parent does not admit messages of its children. A null
    // filter also admits thread messages, which have no window.
    return !filter || messageWindow == filter;
}

// The next message for the calling thread, or false.
bool take(ThreadQueue& q, MSG* out, HWND filter, UINT first, UINT last, bool remove)
{
    // Comes first so that waiting display input becomes posted messages before the queue is
    // searched. The order after that is the priority: posted messages, quit, painting, timers.
    backend().poll();
    {
        std::lock_guard<std::mutex> g(tables().lock);
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (forWindow(it->hwnd, filter) && inRange(it->message, first, last)) {
                *out = *it;
                if (remove) {
                    q.posted.erase(it);
                    // Reached when the message really leaves the queue. A message that was merely
                    // peeked at will be found again and would otherwise be counted twice.
                    takeInput(*out);
                }
                return true;
            }
        }
        // Quit is a flag, not a queued message, so messages already posted are delivered before
        // it.
        if (q.quit && inRange(WM_QUIT, first, last)) {
            *out = makeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
            if (remove)
                q.quit = false;
            return true;
        }
    }
    if (inRange(WM_PAINT, first, last)) {
        // WM_PAINT is made on demand and nothing is removed here. The window is reported again
        // until it has been painted or validated.
        if (Window* w = nextToPaint(q, filter)) {
            *out = makeMessage(w->handle, WM_PAINT, 0, 0);
            return true;
        }
    }
    if (inRange(WM_TIMER, first, last)) {
        const uint64_t t = now();
        Timer* due = nullptr;
        for (Timer& tm : q.timers) {
            // Picks the timer that has been due the longest; with equal times the earlier entry in
            // the list wins.
            if (tm.due <= t && forWindow(tm.window, filter) && (!due || tm.due < due->due))
                due = &tm;
        }
        if (due) {
            *out = makeMessage(due->window, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc));
            // The next time counts from now, not from the missed one: a 100 ms timer due at 1000
            // and taken at 1350 is next due at 1450.
            if (remove)
                due->due = t + due->period; // however many periods passed: one message
            return true;
        }
    }
    return false;
}

// Waits until something may have arrived for the thread.
void waitForMore(ThreadQueue& q)
{
    using namespace std::chrono;
    // The wait lasts until the nearest timer, 0 if one is already due, and without limit if
    // nothing sets a bound. Callers must try take() again afterwards, since a timeout does not
    // mean a message arrived.
    milliseconds timeout = milliseconds::max();
    const uint64_t t = now();
    for (const Timer& tm : q.timers)
        timeout = std::min(timeout, milliseconds(tm.due > t ? tm.due - t : 0));
    // Display input does not signal the queue's condition variable, so a polled backend must be
    // asked again after at most 10 ms.
    if (backend().needsPolling())
        timeout = std::min(timeout, milliseconds(10));
    std::unique_lock<std::mutex> g(tables().lock);
    // Tested under the lock before sleeping, so a message posted between take() and this point is
    // not slept through.
    auto ready = [&] { return !q.posted.empty() || q.quit; };
    // The unlimited case needs its own call: adding the largest duration to the current time would
    // overflow in wait_for.
    if (timeout == milliseconds::max())
        q.wake.wait(g, ready);
    else
        q.wake.wait_for(g, timeout, ready);
}

// The press that a following one may complete to a double click. A message of 0 and a null target
// mean there is none.
struct LastPress {
    UINT message = 0;
    uint64_t time = 0;
    POINT at;
    HWND target = nullptr;
};
LastPress g_press;

// Builds the MK_ flags from the key table, where bit 0x80 means held down. injectMouse updates the
// table first, so a button's down message includes its own flag and its up message does not.
WPARAM mouseKeys()
{
    WPARAM k = 0;
    if (keyBits(VK_LBUTTON) & 0x80)
        k |= MK_LBUTTON;
    if (keyBits(VK_RBUTTON) & 0x80)
        k |= MK_RBUTTON;
    if (keyBits(VK_MBUTTON) & 0x80)
        k |= MK_MBUTTON;
    if (keyBits(VK_SHIFT) & 0x80)
        k |= MK_SHIFT;
    if (keyBits(VK_CONTROL) & 0x80)
        k |= MK_CONTROL;
    return k;
}

} // namespace

// Queues the message for the thread that owns the window, whichever thread calls. If that thread
// has no queue, the message is dropped without an error.
void post(Window& target, UINT message, WPARAM wParam, LPARAM lParam)
{
    const MSG m = makeMessage(target.handle, message, wParam, lParam);
    std::lock_guard<std::mutex> g(tables().lock);
    if (auto q = queueOf(target.thread))
        pushLocked(*q, m);
}

// Goes through the queues of all threads, because a thread message queue may hold messages for a
// window whatever thread posted them. Paint and timer messages need no removal here, being made
// when they are taken.
void removeMessagesFor(HWND window)
{
    std::lock_guard<std::mutex> g(tables().lock);
    for (auto& [id, q] : tables().queues) {
        auto& v = q->posted;
        v.erase(std::remove_if(v.begin(), v.end(), [&](const MSG& m) { return m.hwnd == window; }), v.end());
    }
}

void wakeAll()
{
    std::lock_guard<std::mutex> g(tables().lock);
    for (auto& [id, q] : tables().queues)
        q->wake.notify_all();
}

// Takes a position relative to the top-level window, updates cursor and button state, finds the
// target and posts to it. FALSE means an unsupported message; input that reaches no window still
// returns TRUE, with the state updated.
BOOL injectMouse(Window& top, UINT message, int x, int y)
{
    const POINT screen{top.rect.left + x, top.rect.top + y};
    setCursor(screen.x, screen.y);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        setKey(VK_LBUTTON, message == WM_LBUTTONDOWN);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        setKey(VK_RBUTTON, message == WM_RBUTTONDOWN);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        setKey(VK_MBUTTON, message == WM_MBUTTONDOWN);
        break;
    case WM_MOUSEMOVE:
        break;
    default:
        setError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HWND targetHandle = nullptr;
    {
        std::lock_guard<std::mutex> g(tables().lock);
        // A window that has captured the mouse gets the input even outside its bounds. The handle
        // is checked because the window may be gone.
        if (auto q = queueOf(top.thread); q && q->capture && findLocked(q->capture))
            targetHandle = q->capture;
    }
    if (!targetHandle) {
        // The right and bottom edges are outside: in a window 100 wide, x = 99 counts and x = 100
        // does not.
        if (!(top.style & WS_VISIBLE) || x < 0 || y < 0 || x >= top.width() || y >= top.height())
            return TRUE; // outside the window: nobody's
        targetHandle = ChildWindowFromPoint(top.handle, POINT{x, y});
    }
    Window* target = again(targetHandle);
    // A disabled target swallows the input; it is not passed on to the parent.
    if (!target || (target->style & WS_DISABLED))
        return TRUE;
    const POINT origin = clientOrigin(*target);
    const int lx = screen.x - origin.x;
    const int ly = screen.y - origin.y;

    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
        const uint64_t t = now();
        const int slopX = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
        const int slopY = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        // The second press must match in button and window, come in time and lie within half the
        // metric on either side: with a metric of 4, a press at x = 100 is matched up to 102 but
        // not at 103.
        const bool twice = g_press.message == message && g_press.target == targetHandle &&
                           t - g_press.time <= GetDoubleClickTime() && std::abs(screen.x - g_press.at.x) <= slopX &&
                           std::abs(screen.y - g_press.at.y) <= slopY;
        if (twice) {
            // Forgotten after a match, so a third quick press starts a new pair and does not make
            // a second double click.
            g_press = LastPress{};
            // The distance from down to double-click is 2 for the three buttons alike, so 0x204
            // becomes 0x206. Classes without CS_DBLCLKS get an ordinary second press.
            if (target->cls->style & CS_DBLCLKS)
                message += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
        } else {
            g_press = LastPress{message, t, screen, targetHandle};
        }
    }
    // With the mouse captured, positions can be negative. The casts keep the sign in 16 bits, so
    // -5 travels as 0xFFFB and must be read back as a signed value.
    post(*target, message, mouseKeys(),
         MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(lx)), static_cast<WORD>(static_cast<int16_t>(ly))));
    return TRUE;
}

BOOL injectKey(Window& top, int vk, bool down, UINT scan)
{
    if (vk <= 0 || vk > 0xFE) {
        setError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Must be read before setKey changes it: it tells a first press from an automatic repeat.
    const bool wasDown = (keyBits(vk) & 0x80) != 0;
    setKey(vk, down);
    HWND targetHandle = top.handle;
    {
        std::lock_guard<std::mutex> g(tables().lock);
        auto q = queueOf(top.thread);
        if (q && q->focus && findLocked(q->focus))
            targetHandle = q->focus;
    }
    // The thread's focus may be in another top-level window. The key then goes to the window it
    // was reported for.
    if (targetHandle != top.handle && !IsChild(top.handle, targetHandle))
        targetHandle = top.handle;
    Window* target = again(targetHandle);
    if (!target || (target->style & WS_DISABLED))
        return TRUE;
    // When Alt itself is released the table already shows it up, so vk is tested too and the
    // release still counts as an Alt key. Ctrl+Alt together gives ordinary key messages.
    const bool alt = (keyBits(VK_MENU) & 0x80) != 0 || vk == VK_MENU;
    const bool sys = alt && !(keyBits(VK_CONTROL) & 0x80);
    UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    // Repeat count 1 in the low word, scan code in bits 16 to 23, Alt in bit 29, previous state in
    // bit 30, release in bit 31. Scan code 0x1E gives 0x001E0001 on first press and 0xC01E0001 on
    // release.
    uint32_t lp = 1u | ((scan & 0xFFu) << 16);
    if (alt)
        lp |= 1u << 29;
    if (down ? wasDown : true)
        lp |= 1u << 30;
    if (!down)
        lp |= 1u << 31;
    post(*target, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(lp));
    return TRUE;
}

} // namespace k3user::detail

using namespace k3user::detail;

// ---------------------------------------------------------------------------
// Sending and posting

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return send(window, message, wParam, lParam);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? send(item, message, wParam, lParam) : 0;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(window, message, wParam, lParam) : 0;
}

namespace k3user {

// Posts with the failure code also returned through error, which may be null and is not written on
// success. A null window fails here; thread messages go through PostThreadMessageA.
BOOL PostMessageChecked(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD* error)
{
    DWORD code = ERROR_INVALID_WINDOW_HANDLE;
    if (window) {
        const MSG m = makeMessage(window, message, wParam, lParam);
        std::lock_guard<std::mutex> g(tables().lock);
        if (Window* w = findLocked(window)) {
            // Lookup and queueing happen under one hold of the table lock, so the window cannot
            // leave the table between them.
            if (auto q = queueOf(w->thread)) {
                pushLocked(*q, m);
                return TRUE;
            }
        }
    }
    setError(code);
    if (error)
        *error = code;
    return FALSE;
}

} // namespace k3user

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Carries no window, so DispatchMessageA ignores it unless it is a timer message with a
    // callback; the receiving loop has to handle it itself.
    const MSG m = makeMessage(nullptr, message, wParam, lParam);
    std::lock_guard<std::mutex> g(tables().lock);
    auto q = queueOf(threadId);
    if (!q) {
        setError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pushLocked(*q, m);
    return TRUE;
}

// Sets a flag instead of queueing, so a second call before the quit is taken merely replaces the
// exit code.
void PostQuitMessage(int exitCode)
{
    ThreadQueue& q = myQueue();
    std::lock_guard<std::mutex> g(tables().lock);
    q.quit = true;
    q.quitCode = exitCode;
    q.wake.notify_all();
}

// ---------------------------------------------------------------------------
// The message loop

BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last)
{
    if (!msg || (window && !find(window))) {
        // The error result is -1, which a plain while (GetMessage(...)) takes for true. Callers
        // should test for it, as the modal dialog loop does.
        setError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    ThreadQueue& q = myQueue();
    for (;;) {
        if (take(q, msg, window, first, last, true)) {
            // Kept so that GetMessageTime can report the time of the message last retrieved.
            q.last = *msg;
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        waitForMore(q);
    }
}

// Returns at once either way. WM_QUIT also counts as a message and gives TRUE, so a peeking loop
// must look for it itself.
BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT removeFlags)
{
    if (!msg)
        return FALSE;
    ThreadQueue& q = myQueue();
    if (!take(q, msg, window, first, last, (removeFlags & PM_REMOVE) != 0))
        return FALSE;
    q.last = *msg;
    return TRUE;
}

BOOL WaitMessage()
{
    ThreadQueue& q = myQueue();
    MSG m;
    // Looks without removing, so the message that ends the wait is still there for the next
    // GetMessageA or PeekMessageA.
    while (!take(q, &m, nullptr, 0, 0, false))
        waitForMore(q);
    return TRUE;
}

LONG GetMessageTime() { return static_cast<LONG>(myQueue().last.time); }

DWORD GetTickCount() { return static_cast<DWORD>(now()); }

namespace {

// The character a key types with the given Shift state (US layout), or 0.
char typedChar(int vk, bool shift)
{
    // Virtual-key letters are capitals; adding 32 gives the small letter, 65 to 97. Shift alone
    // decides the case, Caps Lock is not considered.
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<char>(shift ? vk : vk + ('a' - 'A'));
    if (vk >= '0' && vk <= '9')
        return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<char>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return static_cast<char>('0' + vk - VK_NUMPAD0);
    switch (vk) {
    case VK_SPACE:
        return ' ';
    case VK_RETURN:
        return '\r';
    case VK_BACK:
        return '\b';
    case VK_TAB:
        return '\t';
    case VK_ESCAPE:
        return 0x1B;
    case VK_MULTIPLY:
        return '*';
    case VK_ADD:
        return '+';
    case VK_SUBTRACT:
        return '-';
    case VK_DECIMAL:
        return '.';
    case VK_DIVIDE:
        return '/';
    case VK_OEM_PLUS:
        return shift ? '+' : '=';
    case VK_OEM_MINUS:
        return shift ? '_' : '-';
    case VK_OEM_COMMA:
        return shift ? '<' : ',';
    case VK_OEM_PERIOD:
        return shift ? '>' : '.';
    default:
        return 0;
    }
}

} // namespace

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    // With Control held no character is made, so shortcuts arrive as key messages alone.
    if (syncKeyBits(VK_CONTROL) & 0x80)
        return FALSE;
    const char c = typedChar(static_cast<int>(msg->wParam), (syncKeyBits(VK_SHIFT) & 0x80) != 0);
    if (!c)
        return FALSE;
    Window* w = find(msg->hwnd);
    if (!w)
        return FALSE;
    // Ahead of what is queued, as the character belongs to this key press.
    MSG m = *msg;
    m.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // Through unsigned char, so that a character above 127 would not turn into a huge wParam by
    // sign extension.
    m.wParam = static_cast<unsigned char>(c);
    std::lock_guard<std::mutex> g(tables().lock);
    if (auto q = queueOf(w->thread)) {
        q->posted.push_front(m);
        q->wake.notify_all();
    }
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg)
        return 0;
    // A timer with a callback goes to that callback and not to the window procedure. This comes
    // before the window test because such a timer may have no window.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    Window* w = find(msg->hwnd);
    if (!w)
        return 0;
    if (msg->message != WM_PAINT)
        return send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    const unsigned paints = w->paints;
    const LRESULT r = send(msg->hwnd, WM_PAINT, 0, 0);
    // A handler that neither painted nor validated would get WM_PAINT for
    // ever; take it as done.
    if ((w = again(msg->hwnd)) && w->paints == paints)
        validate(*w);
    return r;
}

// ---------------------------------------------------------------------------
// Timers

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    ThreadQueue& q = myQueue();
    if (window) {
        Window* w = find(window);
        if (!w)
            return 0;
        if (w->thread != q.id) {
            setError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    } else {
        // Timers without a window ignore the id passed in and get the first free one from 0x7F00
        // upwards; the caller needs the return value to stop the timer.
        UINT_PTR fresh = 0x7F00;
        while (std::any_of(q.timers.begin(), q.timers.end(), [&](const Timer& t) { return !t.window && t.id == fresh; }))
            ++fresh;
        id = fresh;
    }
    // At least 10 ms, so a timer set to 0 cannot be due again immediately and crowd the loop.
    const UINT period = std::max<UINT>(elapse, 10);
    Timer t{window, id, period, now() + period, proc};
    auto it = std::find_if(q.timers.begin(), q.timers.end(),
                           [&](const Timer& x) { return x.window == window && x.id == id; });
    // Setting a timer again with the same window and id replaces it and restarts its period; no
    // second one is added.
    if (it != q.timers.end())
        *it = t;
    else
        q.timers.push_back(t);
    // Zero means failure, so a window timer with id 0 reports 1. It is stored under 0 and must be
    // killed with 0.
    return window ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    ThreadQueue& q = myQueue();
    auto it = std::find_if(q.timers.begin(), q.timers.end(),
                           [&](const Timer& x) { return x.window == window && x.id == id; });
    if (it == q.timers.end()) {
        setError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    q.timers.erase(it);
    // A WM_TIMER already taken out but not yet posted does not exist here:
    // timer messages are made when they are taken.
    return TRUE;
}

// ---------------------------------------------------------------------------
// The default window procedure

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = find(window);
    if (!w)
        return 0;
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of wParam belong to the system and are masked off, so 0xF063 still
        // counts as SC_CLOSE. The close is sent to the window, whose own WM_CLOSE handler can
        // refuse it.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            send(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Even with nothing to draw, the pair marks the window as painted; otherwise WM_PAINT
        // would come back at once.
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return eraseBackground(*w, reinterpret_cast<HDC>(wParam)) ? 1 : 0;
    case WM_SETTEXT:
        w->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        // Child windows have no title on the display, so the backend hears of top-level windows
        // alone.
        if (!w->parent)
            backend().titled(*w);
        return TRUE;
    case WM_GETTEXT: {
        if (wParam == 0 || !lParam)
            return 0;
        char* buf = reinterpret_cast<char*>(lParam);
        // The size in wParam includes the terminator: "Hello" with 4 copies "Hel" and returns 3.
        // The test above excludes 0, for which the subtraction would wrap to a huge count.
        const size_t n = std::min(w->text.size(), static_cast<size_t>(wParam - 1));
        std::memcpy(buf, w->text.data(), n);
        buf[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_MOUSEACTIVATE:
        return MA_ACTIVATE;
    case WM_SETCURSOR:
        if (w->cls->cursor)
            SetCursor(w->cls->cursor);
        return TRUE;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// For the host and the tests

namespace k3user {

BOOL InjectMouse(HWND topLevel, UINT message, int x, int y)
{
    Window* w = find(topLevel);
    if (!w)
        return FALSE;
    // The handle may be a child's, but x and y are relative to its top-level window.
    return injectMouse(*topLevelOf(*w), message, x, y);
}

BOOL InjectKey(HWND topLevel, int vk, bool down)
{
    Window* w = find(topLevel);
    if (!w)
        return FALSE;
    return injectKey(*topLevelOf(*w), vk, down, 0);
}

BOOL InjectClose(HWND topLevel)
{
    Window* w = find(topLevel);
    if (!w)
        return FALSE;
    // Posted like a close from the display: the window is still there on return and closes when
    // its thread dispatches the message.
    post(*topLevelOf(*w), WM_CLOSE, 0, 0);
    return TRUE;
}

// Handles what is waiting without blocking and returns how many messages were dispatched.
int PumpMessages()
{
    int count = 0;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // The quit was taken out by the peek, so it is set again for the loop outside. Leaving
            // at once matters, since the next peek would find it once more.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
        ++count;
    }
    return count;
}

} // namespace k3user
