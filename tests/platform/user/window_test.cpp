// window_test.cpp - classes, the window tree, destruction order, properties,
// window longs and rectangles.
#include "UserTestSupport.h"

#include <cstring>
#include <string>

namespace {

using namespace usertest;

using WindowTest = UserTest;

// Walks one class through its whole life: registered, refused as a duplicate, used by a window,
// kept while that window lives, then removed and no longer usable for creation.
TEST_F(WindowTest, ClassesRegisterOnceAndLeaveOnlyWithoutWindows)
{
    WNDCLASSA wc;
    wc.lpfnWndProc = recordingProc;
    wc.cbClsExtra = 16;
    wc.cbWndExtra = 30;
    wc.lpszClassName = "Extra";
    const ATOM atom = RegisterClassA(&wc);
    ASSERT_NE(atom, 0);
    wc.lpszClassName = "EXTRA"; // names compare without case
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(k3user::LastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    // The atom names the class as well as its name does.
    HWND w = top(0, 0, 10, 10, WS_OVERLAPPED, MAKEINTATOM(atom));
    ASSERT_NE(w, nullptr);
    char name[32];
    // The count leaves out the terminator, and the spelling is the registered one, so the refused
    // "EXTRA" changed nothing.
    EXPECT_EQ(GetClassNameA(w, name, sizeof name), 5);
    EXPECT_STREQ(name, "Extra");

    // Extra bytes start zeroed; the last whole slot is usable, one byte further is not.
    EXPECT_EQ(GetWindowLongPtrA(w, 0), 0);
    // With 30 extra bytes an 8-byte slot fits at 22 (22 + 8 = 30), but one at 23 would end at 31
    // and is refused. The setters return the old value, here the initial zero.
    EXPECT_EQ(SetWindowLongPtrA(w, 22, 0x1234), 0);
    EXPECT_EQ(GetWindowLongPtrA(w, 22), 0x1234);
    // A 4-byte slot ends at the same limit (26 + 4 = 30). It overlaps the upper half of the slot
    // at 22, which 0x1234 left zero, so the old value is 0 again.
    EXPECT_EQ(SetWindowLongA(w, 26, 7), 0);
    EXPECT_EQ(GetWindowLongA(w, 26), 7);
    EXPECT_EQ(GetWindowLongPtrA(w, 23), 0);
    EXPECT_EQ(k3user::LastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    // The 16 class bytes follow the same rule: 8 + 8 = 16 fits, 9 + 8 = 17 does not.
    EXPECT_EQ(SetClassLongPtrA(w, 8, 99), 0u);
    EXPECT_EQ(GetClassLongPtrA(w, 8), 99u);
    EXPECT_EQ(GetClassLongPtrA(w, 9), 0u);

    EXPECT_FALSE(UnregisterClassA("Extra", nullptr));
    EXPECT_EQ(k3user::LastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    // The class is in use until its last window is gone, so the window must be destroyed before
    // unregistering can succeed.
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassA("extra", nullptr));
    EXPECT_FALSE(UnregisterClassA("Extra", nullptr));
    EXPECT_EQ(k3user::LastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
    EXPECT_EQ(CreateWindowExA(0, "Extra", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(k3user::LastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(WindowTest, CreationSendsCreateSizeMoveAndShowsVisibleWindows)
{
    HWND w = top(10, 20, 100, 50);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(messagesOf(w), (std::vector<UINT>{WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
    // Entry 1 is WM_SIZE: width in the low word, height in the high word. The client size equals
    // the full window size, so no frame is subtracted.
    EXPECT_EQ(seen()[1].lParam, MAKELPARAM(100, 50));
    EXPECT_TRUE(IsWindowVisible(w));
    // Without WS_VISIBLE the child stays hidden although its parent shows. The 7 is its control
    // id, by which GetDlgItem finds it.
    HWND hidden = child(w, 7, 0, 0, 5, 5, WS_CHILD);
    EXPECT_FALSE(IsWindowVisible(hidden));
    EXPECT_EQ(GetDlgCtrlID(hidden), 7);
    EXPECT_EQ(GetDlgItem(w, 7), hidden);
    EXPECT_EQ(GetParent(hidden), w);

    // A child without a parent, and a creation that WM_CREATE refuses.
    EXPECT_EQ(CreateWindowExA(0, "Recording", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(k3user::LastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
    WNDCLASSA wc;
    // Returning -1 from WM_CREATE vetoes the window. The other messages still reach recordingProc,
    // which is how the test learns a handle that CreateWindowExA never returns.
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        return m == WM_CREATE ? -1 : recordingProc(h, m, wp, lp);
    };
    wc.lpszClassName = "Refuses";
    ASSERT_NE(RegisterClassA(&wc), 0);
    seen().clear();
    EXPECT_EQ(CreateWindowExA(0, "Refuses", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    ASSERT_FALSE(seen().empty());
    EXPECT_FALSE(IsWindow(seen().front().window));
    // A class with windows cannot be unregistered, so success here proves the refused window was
    // fully removed.
    EXPECT_TRUE(UnregisterClassA("Refuses", nullptr)); // nothing of it is left
}

TEST_F(WindowTest, DestroySendsDestroyParentFirstAndNcDestroyChildrenFirst)
{
    HWND parent = top(0, 0, 100, 100);
    HWND a = child(parent, 1, 0, 0, 10, 10);
    HWND a1 = child(a, 11, 0, 0, 5, 5);
    HWND b = child(parent, 2, 20, 0, 10, 10);
    // Hangs a property, a timer, the focus and the capture on different descendants, so that
    // destroying the parent has to clean up state for windows that were not named in the call.
    SetPropA(a1, "Focus", reinterpret_cast<HANDLE>(1));
    SetTimer(a, 1, 100, nullptr);
    SetFocus(a1);
    SetCapture(b);
    seen().clear();

    EXPECT_TRUE(DestroyWindow(parent));
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen& s : seen()) {
        if (s.message == WM_DESTROY || s.message == WM_NCDESTROY)
            order.emplace_back(s.window, s.message);
    }
    // WM_DESTROY goes down the tree, each parent before its children and siblings in order.
    // WM_NCDESTROY comes back in exactly the reverse order, so a parent outlives its children.
    const std::vector<std::pair<HWND, UINT>> expected{
        {parent, WM_DESTROY},  {a, WM_DESTROY},    {a1, WM_DESTROY},   {b, WM_DESTROY},
        {b, WM_NCDESTROY},     {a1, WM_NCDESTROY}, {a, WM_NCDESTROY}, {parent, WM_NCDESTROY},
    };
    EXPECT_EQ(order, expected);
    for (HWND h : {parent, a, a1, b})
        EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    // 500 ms is five periods of the 100 ms timer set on a, so a timer that survived its window
    // would be due now.
    k3user::AdvanceClock(500);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)); // the timer went with its window
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(k3user::LastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, PropertiesUserDataAndText)
{
    HWND w = top(0, 0, 10, 10);
    int page = 0;
    EXPECT_TRUE(SetPropA(w, "pAmProp", &page));
    EXPECT_EQ(GetPropA(w, "PAMPROP"), &page); // names compare without case
    EXPECT_EQ(GetPropA(w, "Focus"), nullptr);
    EXPECT_TRUE(SetPropA(w, "pAmProp", &w)); // replaces
    // Removing hands back the stored value, which shows that the second SetPropA replaced the
    // first instead of adding a second entry.
    EXPECT_EQ(RemovePropA(w, "pAmProp"), static_cast<HANDLE>(&w));
    EXPECT_EQ(RemovePropA(w, "pAmProp"), nullptr);

    EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, 42), 0);
    // The setter returns the value it replaces, so 42 comes back while 43 is stored; the 32-bit
    // getter then reads the same slot.
    EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, 43), 42);
    EXPECT_EQ(GetWindowLongA(w, GWL_USERDATA), 43);

    EXPECT_TRUE(SetWindowTextA(w, "Settings"));
    char buf[5];
    // Five bytes hold four characters and the terminator. The returned count is what was copied,
    // while GetWindowTextLengthA still reports the full 8.
    EXPECT_EQ(GetWindowTextA(w, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "Sett");
    EXPECT_EQ(GetWindowTextLengthA(w), 8);

    // Subclassing through GWLP_WNDPROC: the new procedure sees the messages
    // and hands them on.
    static WNDPROC previous;
    static int calls;
    calls = 0;
    // A window procedure is a plain function pointer, so the lambda cannot capture and reaches its
    // state through statics. The unary plus turns it into a pointer that can be cast to LONG_PTR.
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            ++calls;
            return CallWindowProcA(previous, h, m, wp, lp);
        })));
    EXPECT_EQ(previous, &recordingProc);
    EXPECT_EQ(SendMessageA(w, WM_USER + 5, 0, 0), 0);
    EXPECT_EQ(calls, 1);
    // One call counted and one message recorded: the new procedure ran first and the old one still
    // received the message through it.
    EXPECT_EQ(messagesOf(w, WM_USER), std::vector<UINT>{WM_USER + 5});
}

TEST_F(WindowTest, RectanglesFollowMovesAndNesting)
{
    HWND w = top(100, 50, 300, 200);
    HWND c = child(w, 1, 10, 20, 100, 80);
    HWND g = child(c, 2, 5, 6, 30, 30);
    RECT r;
    // Child positions add up along the parents: 100 + 10 + 5 = 115 and 50 + 20 + 6 = 76; adding
    // the size of 30 gives 145 and 106.
    ASSERT_TRUE(GetWindowRect(g, &r));
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{115, 76, 145, 106}));
    ASSERT_TRUE(GetClientRect(g, &r));
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{0, 0, 30, 30}));

    POINT p{1, 2};
    ClientToScreen(g, &p);
    EXPECT_EQ(p.x, 116);
    EXPECT_EQ(p.y, 78);
    // The screen point is (116, 78) and c starts at (110, 70), which leaves (6, 8).
    ScreenToClient(c, &p);
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 8);
    POINT pts[2] = {{0, 0}, {3, 4}};
    // From g to w the offset is (10 + 5, 20 + 6) = (15, 26), so (3, 4) becomes (18, 30).
    MapWindowPoints(g, w, pts, 2);
    EXPECT_EQ(pts[1].x, 18);
    EXPECT_EQ(pts[1].y, 30);

    seen().clear();
    // x goes from 10 to 40 and the height from 80 to 90, so both messages are due, size first.
    EXPECT_TRUE(MoveWindow(c, 40, 20, 100, 90, TRUE));
    EXPECT_EQ(messagesOf(c), (std::vector<UINT>{WM_SIZE, WM_MOVE}));
    // SWP_NOSIZE makes the two zeros irrelevant. The record was not cleared, so the list grows by
    // a single WM_MOVE.
    EXPECT_TRUE(SetWindowPos(c, nullptr, 41, 21, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_EQ(messagesOf(c), (std::vector<UINT>{WM_SIZE, WM_MOVE, WM_MOVE}));
    EXPECT_EQ(seen().back().lParam, MAKELPARAM(41, 21));
    ASSERT_TRUE(GetWindowRect(g, &r));
    // g was never moved itself; its screen position is derived from c's new one.
    EXPECT_EQ(r.left, 100 + 41 + 5);

    // Z-order: new children go to the bottom; HWND_TOP brings one up.
    HWND d = child(w, 3, 0, 0, 10, 10);
    // GW_CHILD gives the topmost child and GW_HWNDNEXT the one below it.
    EXPECT_EQ(GetWindow(w, GW_CHILD), c);
    EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), d);
    SetWindowPos(d, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(w, GW_CHILD), d);

    // The callback cannot capture, so the vector travels as the LPARAM; returning TRUE keeps the
    // enumeration going. The order is depth first from the top of the z-order: d, then c, then c's
    // own child g.
    std::vector<HWND> all;
    EnumChildWindows(
        w,
        [](HWND h, LPARAM lp) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    EXPECT_EQ(all, (std::vector<HWND>{d, c, g}));
}

} // namespace
