// message_test.cpp - the queue, WM_QUIT, posting across threads, timers on
// the manual clock, invalidation and WM_PAINT, and input as the display
// reports it.
#include "UserTestSupport.h"

#include "win/WinApi.h"

#include <thread>

namespace {

using namespace usertest;

using MessageTest = UserTest;

TEST_F(MessageTest, PostedMessagesComeInOrderAndQuitComesLast)
{
    HWND a = top(0, 0, 10, 10, WS_OVERLAPPED); // hidden: no paints in the way
    HWND b = top(0, 0, 10, 10, WS_OVERLAPPED);
    PostQuitMessage(3);
    for (UINT i = 0; i < 3; ++i)
        ASSERT_TRUE(PostMessageA(i == 1 ? b : a, WM_USER + i, i, 0));

    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER);
    // A window filter and a range filter pick past the head of the queue.
    ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 2, WM_USER + 9, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 2);
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, WM_USER);
    EXPECT_EQ(m.hwnd, a);
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE); // WM_QUIT once the queue is empty
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageTest, PostMessageRefusesNullAndForeignHandlesInTheCallersLastError)
{
    SetLastError(0);
    EXPECT_EQ(PostMessageA(nullptr, WM_USER, 1, 2), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    int fake = 0;
    SetLastError(0);
    EXPECT_EQ(PostMessageA(&fake, WM_USER, 1, 2), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageTest, AnotherThreadPostsIntoTheWindowsQueueButCannotSend)
{
    HWND w = top(0, 0, 10, 10, WS_OVERLAPPED);
    LRESULT sent = -1;
    DWORD sendError = 0;
    std::thread other([&] {
        PostMessageA(w, WM_USER + 1, 11, 22);
        sent = SendMessageA(w, WM_USER + 2, 0, 0);
        sendError = k3user::LastError();
    });
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE); // waits for the other thread's post
    other.join();
    EXPECT_EQ(m.message, WM_USER + 1);
    EXPECT_EQ(m.lParam, 22);
    DispatchMessageA(&m);
    EXPECT_EQ(messagesOf(w, WM_USER), std::vector<UINT>{WM_USER + 1});
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(sendError, static_cast<DWORD>(ERROR_WINDOW_OF_OTHER_THREAD));
}

TEST_F(MessageTest, TimersFireOncePerDuePeriodAndStopWhenKilled)
{
    HWND w = top(0, 0, 10, 10, WS_OVERLAPPED);
    ASSERT_NE(SetTimer(w, 1, 80, nullptr), 0u);
    auto timers = [&] {
        pump();
        const size_t n = messagesOf(w, WM_TIMER, WM_TIMER).size();
        seen().clear();
        return n;
    };
    k3user::AdvanceClock(79);
    EXPECT_EQ(timers(), 0u);
    k3user::AdvanceClock(1);
    EXPECT_EQ(timers(), 1u);
    k3user::AdvanceClock(400); // five periods late: still one message
    EXPECT_EQ(timers(), 1u);
    k3user::AdvanceClock(79); // the next one is a full period after the last
    EXPECT_EQ(timers(), 0u);
    k3user::AdvanceClock(1);
    EXPECT_EQ(timers(), 1u);

    // Setting the id again restarts it.
    k3user::AdvanceClock(60);
    SetTimer(w, 1, 80, nullptr);
    k3user::AdvanceClock(60);
    EXPECT_EQ(timers(), 0u);

    EXPECT_TRUE(KillTimer(w, 1));
    k3user::AdvanceClock(1000);
    EXPECT_EQ(timers(), 0u);
    EXPECT_FALSE(KillTimer(w, 1));

    // A TIMERPROC is called by DispatchMessageA instead of the window.
    static int procCalls;
    procCalls = 0;
    SetTimer(w, 2, 50, [](HWND, UINT, UINT_PTR id, DWORD) { procCalls += static_cast<int>(id); });
    k3user::AdvanceClock(50);
    EXPECT_EQ(timers(), 0u);
    EXPECT_EQ(procCalls, 2);
}

TEST_F(MessageTest, InvalidationGivesOnePaintWithTheUnionParentBeforeChild)
{
    HWND w = top(0, 0, 200, 100, WS_OVERLAPPED);
    HWND c = child(w, 1, 100, 0, 50, 50);
    ShowWindow(w, SW_SHOW);
    pump();
    seen().clear();

    static RECT painted;
    const RECT a{10, 10, 20, 20};
    const RECT b{110, 30, 120, 40}; // partly over the child at 100..150 x 0..50
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, TRUE);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    EXPECT_EQ(m.hwnd, w);
    RECT update;
    ASSERT_TRUE(GetUpdateRect(w, &update, FALSE));
    EXPECT_EQ((std::vector<int>{update.left, update.top, update.right, update.bottom}),
              (std::vector<int>{10, 10, 120, 40}));
    PAINTSTRUCT ps;
    BeginPaint(w, &ps);
    painted = ps.rcPaint;
    EXPECT_TRUE(ps.fErase); // no background brush: still to erase
    EndPaint(w, &ps);
    EXPECT_EQ(painted.right, 120);
    // The child under the parent's area paints next, in its own coordinates.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    EXPECT_EQ(m.hwnd, c);
    ASSERT_TRUE(GetUpdateRect(c, &update, FALSE));
    EXPECT_EQ((std::vector<int>{update.left, update.top, update.right, update.bottom}),
              (std::vector<int>{10, 30, 20, 40}));
    DispatchMessageA(&m); // DefWindowProcA paints and validates
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));

    // A hidden window keeps its update area but gets no WM_PAINT.
    ShowWindow(w, SW_HIDE);
    InvalidateRect(w, nullptr, FALSE);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
    ValidateRect(w, nullptr);
}

TEST_F(MessageTest, MouseGoesToTheDeepestVisibleChildOrTheCapture)
{
    HWND w = top(50, 50, 200, 100);
    HWND c = child(w, 1, 10, 10, 100, 80);
    HWND g = child(c, 2, 20, 20, 30, 30);
    HWND hidden = child(c, 3, 0, 0, 100, 80, WS_CHILD);
    HWND off = child(w, 4, 150, 10, 40, 40, WS_CHILD | WS_VISIBLE | WS_DISABLED);
    (void)hidden;
    pump();
    seen().clear();

    struct Case {
        int x, y;
        HWND target;
        int lx, ly;
    };
    const Case cases[] = {
        {35, 35, g, 5, 5},      // grandchild
        {15, 15, c, 5, 5},      // child, hidden sibling skipped
        {5, 5, w, 5, 5},        // the top-level itself
        {160, 20, w, 160, 20},  // a disabled child passes to its parent
    };
    (void)off;
    for (const Case& k : cases) {
        seen().clear();
        ASSERT_TRUE(k3user::InjectMouse(w, WM_MOUSEMOVE, k.x, k.y));
        pump();
        ASSERT_EQ(seen().size(), 1u) << k.x << "," << k.y;
        EXPECT_EQ(seen()[0].window, k.target) << k.x << "," << k.y;
        EXPECT_EQ(GET_X_LPARAM(seen()[0].lParam), k.lx);
        EXPECT_EQ(GET_Y_LPARAM(seen()[0].lParam), k.ly);
    }

    // With the capture everything goes to the capturing window, outside too.
    SetCapture(g);
    seen().clear();
    k3user::InjectMouse(w, WM_LBUTTONDOWN, 5, 5);
    k3user::InjectMouse(w, WM_MOUSEMOVE, -10, 300);
    pump();
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[0].window, g);
    EXPECT_EQ(seen()[0].wParam, MK_LBUTTON);
    EXPECT_EQ(GET_X_LPARAM(seen()[1].lParam), -10 - 30);
    EXPECT_EQ(GET_Y_LPARAM(seen()[1].lParam), 300 - 30);
    ReleaseCapture();
    k3user::InjectMouse(w, WM_LBUTTONUP, 5, 5);
    pump();
    EXPECT_EQ(GetKeyState(VK_LBUTTON) < 0, false);
}

TEST_F(MessageTest, TwoQuickPressesAtOneSpotMakeADoubleClickForDblClkClasses)
{
    HWND w = top(0, 0, 200, 100);
    HWND plain = child(w, 1, 100, 0, 100, 100, WS_CHILD | WS_VISIBLE, "RecordingPlain");
    auto press = [&](int x, DWORD later) {
        k3user::AdvanceClock(later);
        k3user::InjectMouse(w, WM_LBUTTONDOWN, x, 10);
        k3user::InjectMouse(w, WM_LBUTTONUP, x, 10);
        pump();
    };
    pump();
    seen().clear();
    press(10, 1000);
    press(11, 100);  // double click (1 pixel off is the same spot)
    press(11, 100);  // a third press starts over
    press(11, 600);  // too late
    press(30, 100);  // too far
    press(150, 1000);
    press(150, 100); // the plain class gets a second WM_LBUTTONDOWN
    const std::vector<UINT> fancy = messagesOf(w, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK);
    EXPECT_EQ(fancy, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                        WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP,
                                        WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_EQ(messagesOf(plain, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST_F(MessageTest, KeysGoToTheFocusTrackTheShiftStateAndTranslateToCharacters)
{
    HWND w = top(0, 0, 100, 100);
    HWND c = child(w, 1, 0, 0, 10, 10);
    SetFocus(c);
    pump();
    seen().clear();
    // GetAsyncKeyState follows the keyboard; GetKeyState the messages taken.
    k3user::InjectKey(w, VK_SHIFT, true);
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    DispatchMessageA(&m);
    k3user::InjectKey(w, 'A', true);
    k3user::InjectKey(w, 'A', false);
    k3user::InjectKey(w, VK_SHIFT, false);
    EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);
    k3user::InjectKey(w, '5', true);
    k3user::InjectKey(w, VK_LEFT, true); // no character
    pump();
    std::vector<UINT> got;
    std::string chars;
    for (const Seen& s : seen()) {
        EXPECT_EQ(s.window, c);
        got.push_back(s.message);
        if (s.message == WM_CHAR)
            chars += static_cast<char>(s.wParam);
    }
    EXPECT_EQ(got, (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYUP, WM_KEYDOWN, WM_CHAR,
                                      WM_KEYDOWN}));
    EXPECT_EQ(chars, "A5");

    // Mouse messages carry the modifier keys.
    k3user::InjectKey(w, VK_CONTROL, true);
    pump();
    seen().clear();
    k3user::InjectMouse(w, WM_MOUSEMOVE, 50, 50);
    pump();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].wParam, MK_CONTROL);
    k3user::InjectKey(w, VK_CONTROL, false);
    k3user::InjectKey(w, '5', false);
    k3user::InjectKey(w, VK_LEFT, false);
    pump();
}

TEST_F(MessageTest, CloseFromTheDisplayDestroysThroughDefWindowProc)
{
    HWND w = top(0, 0, 10, 10);
    ASSERT_TRUE(k3user::InjectClose(w));
    pump();
    EXPECT_EQ(messagesOf(w, WM_CLOSE, WM_CLOSE).size(), 1u);
    EXPECT_FALSE(IsWindow(w));
}

} // namespace
