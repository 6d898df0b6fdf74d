// dialog_test.cpp - dialogs from binary templates built here byte by byte.
#include "UserTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace usertest;

// Writes a dialog template as a resource stores it.
class Template {
public:
    Template(DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, const char* cls, const char* title)
    {
        // The extended style and the item count start at zero; item() raises the count as controls
        // are appended.
        DLGTEMPLATE h{style, 0, 0, x, y, cx, cy};
        raw(&h, sizeof h);
        word(0); // no menu
        text(cls);
        text(title);
        // The font block may be present only when the style has DS_SETFONT, since a reader uses
        // that bit to decide whether the items follow at once.
        if (style & DS_SETFONT) {
            word(8);
            text("MS Sans Serif");
        }
    }

    // A control; cls null with an ordinal gives the predefined class.
    void item(DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, WORD id, const char* cls, const char* title,
              std::vector<uint8_t> data = {})
    {
        // Items start at offsets divisible by 4. In the first test the 18-byte header, the strings
        // and the font block end at 86, so two bytes are added and the first item starts at 88.
        while (bytes_.size() % 4)
            bytes_.push_back(0xAB); // padding must be skipped, whatever it holds
        DLGITEMTEMPLATE it{style, 0, x, y, cx, cy, id};
        raw(&it, sizeof it);
        text(cls);
        text(title);
        word(static_cast<WORD>(data.size()));
        raw(data.data(), data.size());
        // The item count is the 16-bit field at offset 8 of the header, after two 32-bit styles.
        // It is copied out and back because the buffer holds plain bytes.
        WORD count;
        std::memcpy(&count, bytes_.data() + 8, 2);
        ++count;
        std::memcpy(bytes_.data() + 8, &count, 2);
    }

    // The pointer leads into bytes_, so it is valid only while this object lives and until the
    // next item() call, which may reallocate the buffer.
    LPCDLGTEMPLATEA get() const { return reinterpret_cast<LPCDLGTEMPLATEA>(bytes_.data()); }

private:
    void raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    void word(WORD w) { raw(&w, 2); }
    // Writes 16-bit characters with a terminating zero. Null and an empty string both give a
    // single zero word. The cast through unsigned char keeps bytes above 0x7F from being
    // sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
    void text(const char* s)
    {
        if (!s) {
            word(0);
            return;
        }
        for (; *s; ++s)
            word(static_cast<WORD>(static_cast<unsigned char>(*s)));
        word(0);
    }
    std::vector<uint8_t> bytes_;
};

struct DialogSeen {
    std::vector<UINT> messages;
    LPARAM initParam = 0;
    HWND initFocus = nullptr;
};
// Filled by recordingDlgProc, separately from seen(), and reset in SetUp.
DialogSeen g_dialog;

INT_PTR recordingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (recorded(message))
        g_dialog.messages.push_back(message);
    if (message == WM_INITDIALOG) {
        g_dialog.initParam = lParam;
        g_dialog.initFocus = reinterpret_cast<HWND>(wParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        return FALSE;
    }
    if (message == WM_USER + 1) {
        // The result must be stored before returning TRUE; the return value only says that the
        // message was handled.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 77);
        return TRUE;
    }
    return FALSE;
}

class DialogTest : public UserTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because it selects the display before any class is
        // registered here.
        UserTest::SetUp();
        g_dialog = DialogSeen{};
        WNDCLASSA wc;
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefDlgProcA(w, m, wp, lp); };
        // The DWLP_* slots live in these extra bytes, so a class used for dialogs has to reserve
        // them.
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.lpszClassName = "K3ClassR5.0";
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    void TearDown() override
    {
        // The base TearDown destroys the remaining windows, which must happen before this class
        // can be unregistered.
        UserTest::TearDown();
        EXPECT_TRUE(UnregisterClassA("K3ClassR5.0", nullptr));
    }
};

TEST_F(DialogTest, TemplateGivesClassesItemsDialogUnitsAndInitDialog)
{
    HWND page = top(0, 0, 600, 400);
    Template t(WS_CHILD | DS_SETFONT, 0, 0, 103, 38, "K3ClassR5.0", "Panel");
    // Odd title lengths put the next item off a 4-byte boundary.
    t.item(WS_CHILD | WS_VISIBLE, 14, 7, 51, 14, 5000, "Recording", "!13710");
    // The three data bytes make this item end at the odd offset 203, so one padding byte precedes
    // the next item.
    t.item(WS_CHILD | WS_VISIBLE | WS_TABSTOP, 1, 2, 3, 4, 5001, "RecordingPlain", "ab", {1, 2, 3});
    t.item(WS_CHILD, 0, 0, 8, 8, 5002, "Recording", "");

    HWND d = CreateDialogIndirectParamA(nullptr, t.get(), page, recordingDlgProc, 1234);
    ASSERT_NE(d, nullptr);
    char name[32];
    GetClassNameA(d, name, sizeof name);
    EXPECT_STREQ(name, "K3ClassR5.0");
    EXPECT_EQ(GetParent(d), page);
    EXPECT_FALSE(IsWindowVisible(d)); // no WS_VISIBLE in the template
    RECT r;
    GetClientRect(d, &r);
    EXPECT_EQ(r.right, 155);  // 103 * 6 / 4 = 154.5, rounded
    EXPECT_EQ(r.bottom, 62);  // 38 * 13 / 8 = 61.75

    HWND button = GetDlgItem(d, 5000);
    ASSERT_NE(button, nullptr);
    GetClassNameA(button, name, sizeof name);
    EXPECT_STREQ(name, "Recording");
    char text[16];
    GetWindowTextA(button, text, sizeof text);
    EXPECT_STREQ(text, "!13710");
    GetWindowRect(button, &r);
    // x = 14 * 6 / 4 = 21 and y = 7 * 13 / 8 = 11.375, so 11. The width 76.5 rounds to 77 and the
    // height 22.75 to 23, giving 98 and 34 as right and bottom.
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{21, 11, 98, 34}));
    ASSERT_NE(GetDlgItem(d, 5001), nullptr);
    ASSERT_NE(GetDlgItem(d, 5002), nullptr);
    GetWindowTextA(GetDlgItem(d, 5001), text, sizeof text);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(GetWindow(d, GW_CHILD), button); // template order is z-order

    // WM_INITDIALOG carries the param and the first tab stop; the dialog's
    // own slots answer through DWLP_*.
    EXPECT_EQ(g_dialog.initParam, 1234);
    // Item 5000 comes first but lacks WS_TABSTOP, so 5001 is the first candidate for the focus.
    EXPECT_EQ(g_dialog.initFocus, GetDlgItem(d, 5001));
    EXPECT_EQ(GetWindowLongPtrA(d, DWLP_USER), 1234);
    EXPECT_EQ(GetWindowLongPtrA(d, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(&recordingDlgProc));
    EXPECT_EQ(SendMessageA(d, WM_USER + 1, 0, 0), 77); // handled: DWLP_MSGRESULT
    EXPECT_EQ(SendMessageA(d, WM_USER + 2, 0, 0), 0);
    // WM_INITDIALOG comes last, after the font when the template sets one.
    ASSERT_FALSE(g_dialog.messages.empty());
    EXPECT_EQ(g_dialog.messages.front() == WM_SETFONT ? g_dialog.messages[1] : g_dialog.messages[0],
              WM_INITDIALOG);

    // The page stands in for the panel: repositioning and showing.
    ShowWindow(d, SW_SHOW);
    // Visibility depends on the ancestors too: the button had WS_VISIBLE all along but counts as
    // visible only now that its dialog is shown. Item 5002 lacks the style itself.
    EXPECT_TRUE(IsWindowVisible(button));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 5002)));
    DestroyWindow(page);
    EXPECT_FALSE(IsWindow(d));
    EXPECT_FALSE(IsWindow(button));
}

TEST_F(DialogTest, PredefinedClassNullProcAndFailingControls)
{
    Template t(WS_POPUP | WS_VISIBLE, 10, 10, 40, 16, nullptr, "About");
    t.item(WS_CHILD | WS_VISIBLE, 0, 0, 4, 4, 1, "Recording", "x");
    HWND d = CreateDialogIndirectParamA(nullptr, t.get(), nullptr, nullptr, 0);
    ASSERT_NE(d, nullptr);
    // This dialog has no owner to destroy it, so TearDown has to.
    made_.push_back(d);
    char name[16];
    GetClassNameA(d, name, sizeof name);
    EXPECT_STREQ(name, "#32770");
    EXPECT_TRUE(IsWindowVisible(d));
    RECT r;
    GetWindowRect(d, &r);
    // 10 * 6 / 4 = 15 and 10 * 13 / 8 = 16.25, so the same units apply without a font in the
    // template.
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.top, 16);
    // WM_CLOSE without a procedure becomes IDCANCEL, which nobody handles.
    SendMessageA(d, WM_CLOSE, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, d, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(LOWORD(m.wParam), IDCANCEL);

    Template bad(WS_POPUP, 0, 0, 10, 10, nullptr, "");
    bad.item(WS_CHILD, 0, 0, 4, 4, 1, "NoSuchClass", "");
    seen().clear();
    // A control whose class is unknown fails the whole dialog, unless DS_NOFAILCREATE is set as in
    // the next template.
    EXPECT_EQ(CreateDialogIndirectParamA(nullptr, bad.get(), nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(k3user::LastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    Template lenient(WS_POPUP | DS_NOFAILCREATE, 0, 0, 10, 10, nullptr, "");
    lenient.item(WS_CHILD, 0, 0, 4, 4, 1, "NoSuchClass", "");
    HWND l = CreateDialogIndirectParamA(nullptr, lenient.get(), nullptr, nullptr, 0);
    EXPECT_NE(l, nullptr);
    made_.push_back(l);
}

TEST_F(DialogTest, ModalDialogRunsUntilEndDialog)
{
    HWND owner = top(0, 0, 100, 100);
    Template t(WS_POPUP | WS_VISIBLE, 0, 0, 40, 16, nullptr, "Ask");
    t.item(WS_CHILD | WS_VISIBLE, 0, 0, 40, 16, 1, "Recording", "");
    // Static because a lambda passed as a plain function pointer can't capture locals. It is reset
    // by hand since it outlives a single run of the test.
    static bool ownerDisabled;
    ownerDisabled = false;
    const INT_PTR r = DialogBoxIndirectParamA(
        nullptr, t.get(), owner,
        [](HWND d, UINT m, WPARAM, LPARAM lp) -> INT_PTR {
            if (m == WM_INITDIALOG) {
                // Posted rather than sent, so it is handled in the modal loop, after the dialog
                // has been set up and its owner disabled.
                PostMessageA(d, WM_USER + 9, 0, lp);
                return TRUE;
            }
            if (m == WM_USER + 9) {
                // For a popup with an owner, GetParent returns that owner.
                ownerDisabled = !IsWindowEnabled(GetParent(d));
                EndDialog(d, 42);
                return TRUE;
            }
            return FALSE;
        },
        5);
    // The second argument of EndDialog comes back as the result of the modal call.
    EXPECT_EQ(r, 42);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

} // namespace
