// x11_test.cpp - the X11 display on a private Xvfb server: X input becomes
// window messages for the window under the pointer, and the close button
// becomes WM_CLOSE. A separate executable, as the X connection lives as long
// as the process.
#include "UserTestSupport.h"
#include "Xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace usertest;

using k3test::findXvfb;
using k3test::Xvfb;

::Window findByName(::Display* dpy, const char* name)
{
    ::Window root, parent, *kids = nullptr;
    unsigned n = 0;
    ::Window found = 0;
    // Looks at direct children of the root window only; a window nested deeper is not found. A
    // result of 0 means no match, which callers use both to wait for a window and to check that it
    // is gone.
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
            char* title = nullptr;
            // Xlib allocates the title, so it has to be released with XFree, as does the list of
            // children after the loop.
            if (XFetchName(dpy, kids[i], &title) && title) {
                if (std::string(title) == name)
                    found = kids[i];
                XFree(title);
            }
        }
        XFree(kids);
    }
    return found;
}

// Pumps until `done` holds, or gives up after a generous while.
template <class F> bool pumpUntil(F done)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tested before the first pump, so one that already holds returns at once.
    // Messages are recorded only as they are dispatched, hence a pump in each round, and the short
    // sleep gives the server time to deliver more.
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs as a plain TEST, so it selects the display, registers the class and puts both back itself.
// A second X connection plays the outside world: it sends events to the window and inspects what
// the server holds.
TEST(X11Display, InputBecomesMessagesAndTheCloseButtonWmClose)
{
    const char* binary = findXvfb();
    if (!binary)
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb server(binary, "640x480x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    // SelectDisplay takes no server name, so the environment must point to the private server
    // before it is called.
    setenv("DISPLAY", server.display().c_str(), 1);
    ASSERT_TRUE(k3user::SelectDisplay(k3user::Display::X11));
    EXPECT_EQ(k3user::CurrentDisplay(), k3user::Display::X11);
    k3user::UseManualClock(true); // both presses fall in one double-click time

    WNDCLASSA wc;
    // Without CS_DBLCLKS the second press would arrive as another WM_LBUTTONDOWN.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = recordingProc;
    // A system colour is passed as a brush by its index plus one, so that index 0 does not look
    // like a null brush. The pixel checks below look for this colour.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = "Recording";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = CreateWindowExA(0, "Recording", "k3user x11 test", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // Covers the right half of w, so a click at x = 150 belongs to the child and one at x = 20 to
    // the parent.
    HWND c = CreateWindowExA(0, "Recording", "", WS_CHILD | WS_VISIBLE, 100, 0, 100, 100, w,
                             reinterpret_cast<HMENU>(1), nullptr, nullptr);
    ASSERT_NE(c, nullptr);

    ::Display* dpy = XOpenDisplay(server.display().c_str());
    ASSERT_NE(dpy, nullptr);
    ::Window xw = 0;
    // The window is created over another connection, so it may take a while to be visible here.
    // The condition also stores the id in xw for the later steps.
    ASSERT_TRUE(pumpUntil([&] { return (xw = findByName(dpy, "k3user x11 test")) != 0; }));
    // Mapping exposes the window: that is a paint.
    ASSERT_TRUE(pumpUntil([&] { return !messagesOf(w, WM_PAINT, WM_PAINT).empty(); }));
    // What the window painted (its erased background) shows on the X window.
    auto shown = [&](int x, int y) {
        // Reads a single pixel back from the server. A failed read counts as 0, which lets the
        // surrounding wait try again.
        XImage* image = XGetImage(dpy, xw, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0ul;
        // Keeps the 24 colour bits. COLORREF has red in its low byte, whereas such X pixels
        // usually have it in the high one, so the direct comparison suits a grey, where the order
        // makes no difference.
        const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    };
    EXPECT_TRUE(pumpUntil([&] { return shown(150, 50) == GetSysColor(COLOR_BTNFACE); })) << std::hex << shown(150, 50);
    // Drops the creation and paint messages, so what is counted below comes from the events sent
    // next.
    seen().clear();

    auto button = [&](int type, int x, int y) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = dpy;
        e.xbutton.window = xw;
        e.xbutton.root = DefaultRootWindow(dpy);
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        // The event goes through the server to clients that selected this kind of event on the
        // window.
        XSendEvent(dpy, xw, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    };
    button(ButtonPress, 150, 10);
    button(ButtonRelease, 150, 10);
    // Same spot, and the manual clock has not moved, so this press completes a double click.
    button(ButtonPress, 150, 10);
    button(ButtonRelease, 150, 10);
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.display = dpy;
    e.xmotion.window = xw;
    e.xmotion.x = 20;
    e.xmotion.y = 30;
    e.xmotion.same_screen = True;
    XSendEvent(dpy, xw, True, PointerMotionMask, &e);
    for (int type : {KeyPress, KeyRelease}) {
        // XEvent is a union that still holds the motion event, so it is cleared before the key
        // fields are set.
        e = XEvent{};
        e.xkey.type = type;
        e.xkey.display = dpy;
        e.xkey.window = xw;
        // Keycodes depend on the server's keyboard map, so the code for the letter is looked up.
        e.xkey.keycode = XKeysymToKeycode(dpy, XK_a);
        e.xkey.same_screen = True;
        XSendEvent(dpy, xw, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    // Xlib buffers requests; without the flush the events could stay in this process while the
    // loop below waits for them.
    XFlush(dpy);
    // The key release was sent last and events from one connection keep their order, so once it is
    // recorded the earlier ones have been handled too.
    ASSERT_TRUE(pumpUntil([&] { return messagesOf(w, WM_KEYUP, WM_KEYUP).size() == 1; }));

    EXPECT_EQ(messagesOf(c, WM_MOUSEFIRST, WM_MOUSELAST),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    EXPECT_EQ(messagesOf(w, WM_MOUSEFIRST, WM_MOUSELAST), std::vector<UINT>{WM_MOUSEMOVE});
    EXPECT_EQ(messagesOf(w, WM_KEYFIRST, WM_KEYLAST), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
    for (const Seen& s : seen()) {
        if (s.window == c && s.message == WM_LBUTTONDOWN) {
            // 150 in the parent minus the child's left edge of 100.
            EXPECT_EQ(GET_X_LPARAM(s.lParam), 50); // child coordinates
            EXPECT_EQ(GET_Y_LPARAM(s.lParam), 10);
        }
        if (s.message == WM_KEYDOWN) {
            // WM_KEYDOWN carries the virtual key, which for letters is the capital, while WM_CHAR
            // carries the character, lower case as no Shift is held.
            EXPECT_EQ(s.wParam, static_cast<WPARAM>('A'));
        }
        if (s.message == WM_CHAR) {
            EXPECT_EQ(s.wParam, static_cast<WPARAM>('a'));
        }
    }

    // The window manager's close button.
    e = XEvent{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xw;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    // Format 32 means the data is read as longs; the first one names the protocol, here the
    // request to close.
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    // With an empty mask the server delivers the event to the client that created the window.
    XSendEvent(dpy, xw, False, NoEventMask, &e);
    XFlush(dpy);
    ASSERT_TRUE(pumpUntil([&] { return !IsWindow(w); })); // DefWindowProcA destroys on WM_CLOSE
    EXPECT_EQ(messagesOf(w, WM_CLOSE, WM_CLOSE).size(), 1u);
    XSync(dpy, False);
    EXPECT_EQ(findByName(dpy, "k3user x11 test"), 0u); // the X window went with it

    // A window of ours inside another program's window (a plug-in host's):
    // placed at (0,0) of it, painting there, gone with the window.
    const ::Window foreign = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(dpy, foreign);
    // The host window must exist on the server before the other connection can put a window into
    // it; XSync waits until the requests have been processed.
    XSync(dpy, False);
    HWND embedded = CreateWindowExA(0, "Recording", "embedded", WS_POPUP, 50, 60, 120, 80, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(embedded, nullptr);
    HWND inner = CreateWindowExA(0, "Recording", "", WS_CHILD, 0, 0, 10, 10, embedded, nullptr, nullptr, nullptr);
    EXPECT_EQ(k3user::EmbedTopLevel(inner, foreign), 0u); // only a top-level window moves
    EXPECT_EQ(k3user::EmbedTopLevel(embedded, 0), 0u);
    // shown captures xw by reference, so from here on it reads pixels of the embedded window.
    xw = k3user::EmbedTopLevel(embedded, foreign);
    ASSERT_NE(xw, 0u);
    ShowWindow(embedded, SW_SHOW);
    auto children = [&] {
        ::Window root = 0, up = 0, *kids = nullptr;
        unsigned n = 0;
        std::vector<::Window> out;
        if (XQueryTree(dpy, foreign, &root, &up, &kids, &n)) {
            // The ids are copied out before Xlib's list is freed.
            out.assign(kids, kids + n);
            XFree(kids);
        }
        return out;
    };
    EXPECT_EQ(children(), std::vector<::Window>{xw});
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(dpy, xw, &a));
    // The window was created at (50, 60); embedding moves it to the host's origin but keeps its
    // size.
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, 120);
    EXPECT_EQ(a.height, 80);
    // (60, 40) is the middle of the 120 x 80 window, well away from the hidden child in its
    // corner.
    EXPECT_TRUE(pumpUntil([&] { return shown(60, 40) == GetSysColor(COLOR_BTNFACE); })) << std::hex << shown(60, 40);
    DestroyWindow(embedded);
    XSync(dpy, False);
    EXPECT_TRUE(children().empty());
    XDestroyWindow(dpy, foreign);

    XCloseDisplay(dpy);
    // Succeeds only if no window of the class is left, so it also checks the cleanup above.
    EXPECT_TRUE(UnregisterClassA("Recording", nullptr));
    EXPECT_TRUE(k3user::SelectDisplay(k3user::Display::Headless));
    k3user::UseManualClock(false);
}

} // namespace
