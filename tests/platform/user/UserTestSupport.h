// UserTestSupport.h - a window class that records what its windows receive,
// and a fixture that runs every test on a headless display and a manual clock.
#ifndef K3_TESTS_PLATFORM_USER_SUPPORT_H
#define K3_TESTS_PLATFORM_USER_SUPPORT_H

#include "user/WinUser.h"

#include <gtest/gtest.h>

#include <vector>

namespace usertest {

// A logging window procedure and the test fixture share one list of these entries. recordingProc
// appends to it as messages arrive, tests read it through messagesOf, and SetUp empties it before
// the test body runs. SetUp also registers the window classes that top and child use by default,
// and TearDown destroys the windows before it unregisters them.
struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Seen>& seen()
{
    static std::vector<Seen> log;
    return log;
}

// The messages of interest recorded; the rest only pass through.
inline bool recorded(UINT m)
{
    switch (m) {
    case WM_CREATE:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_MOVE:
    case WM_SIZE:
    case WM_SHOWWINDOW:
    case WM_PAINT:
    case WM_TIMER:
    case WM_CLOSE:
    case WM_CHAR:
    case WM_INITDIALOG:
    case WM_COMMAND:
    case WM_SETFONT:
        return true;
    default:
        return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_KEYFIRST && m <= WM_KEYLAST) ||
               m >= WM_USER;
    }
}

inline LRESULT recordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    // Logged before the default handling, so messages sent by that handling come later in the
    // list: WM_CLOSE precedes the WM_DESTROY it leads to.
    if (recorded(m))
        seen().push_back({w, m, wp, lp});
    return DefWindowProcA(w, m, wp, lp);
}

// Both bounds are inclusive, so passing one message as first and last selects just that one.
inline std::vector<UINT> messagesOf(HWND w, UINT first = 0, UINT last = 0xFFFFFFFF)
{
    std::vector<UINT> out;
    for (const Seen& s : seen()) {
        if (s.window == w && s.message >= first && s.message <= last)
            out.push_back(s.message);
    }
    return out;
}

class UserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Selecting a display fails while windows exist, so a window left by an earlier test would
        // stop the next one here.
        ASSERT_TRUE(k3user::SelectDisplay(k3user::Display::Headless));
        k3user::UseManualClock(true);
        WNDCLASSA wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = "Recording";
        ASSERT_NE(RegisterClassA(&wc), 0);
        wc.style = 0;
        wc.lpszClassName = "RecordingPlain";
        ASSERT_NE(RegisterClassA(&wc), 0);
        seen().clear();
    }

    void TearDown() override
    {
        // An entry may be null or already destroyed by the test. The windows must go first because
        // a class in use can't be unregistered.
        for (HWND w : made_) {
            if (IsWindow(w))
                DestroyWindow(w);
        }
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        EXPECT_TRUE(UnregisterClassA("Recording", nullptr));
        EXPECT_TRUE(UnregisterClassA("RecordingPlain", nullptr));
        k3user::UseManualClock(false);
    }

    HWND top(int x, int y, int w, int h, DWORD style = WS_OVERLAPPED | WS_VISIBLE, LPCSTR cls = "Recording")
    {
        HWND hw = CreateWindowExA(0, cls, "top", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
        made_.push_back(hw);
        return hw;
    }

    // Not kept in made_, because destroying the parent destroys it too. For a child window the
    // menu argument carries the id.
    HWND child(HWND parent, int id, int x, int y, int w, int h, DWORD style = WS_CHILD | WS_VISIBLE,
               LPCSTR cls = "Recording")
    {
        return CreateWindowExA(0, cls, "", style, x, y, w, h, parent,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    }

    std::vector<HWND> made_;
};

inline int pump() { return k3user::PumpMessages(); }

} // namespace usertest

#endif // K3_TESTS_PLATFORM_USER_SUPPORT_H
