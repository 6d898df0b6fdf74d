// Dialog.cpp - dialogs from binary templates, the dialog manager's window
// procedure, modal dialogs and dialog units.
#include "UserInternal.h"

#include "gdi/WinGdi.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace k3user::detail {

namespace {

// Four horizontal dialog units make 6 pixels and eight vertical units make 13. MapDialogRect and
// GetDialogBaseUnits both rely on these constants, whatever font a template names, so the two stay
// in step.
constexpr int kBaseX = 6;  // dialog base units of the template font
constexpr int kBaseY = 13;

LRESULT dialogClassProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefDlgProcA(w, m, wp, lp); }

// Reads the template from its bytes, each field little-endian as stored.
class Reader {
public:
    // The bytes are borrowed, not copied: the template must stay in place while the reader is
    // used, and here() returns pointers into it.
    explicit Reader(const uint8_t* base) : base_(base) {}
    size_t pos() const { return pos_; }
    // Rounds up to a multiple of n counted from the start of the template, not from a memory
    // address: with n = 4, position 18 becomes 20 and 20 stays 20.
    void align(size_t n) { pos_ = (pos_ + n - 1) / n * n; }
    WORD word()
    {
        WORD v;
        std::memcpy(&v, base_ + pos_, 2);
        pos_ += 2;
        return v;
    }
    // Copies instead of casting the pointer, because a field may sit at an offset that T's
    // alignment does not allow. The position moves by sizeof T, so T must have exactly the stored
    // size, without padding.
    template <class T> T read()
    {
        T v;
        std::memcpy(&v, base_ + pos_, sizeof v);
        pos_ += sizeof v;
        return v;
    }
    const uint8_t* here() const { return base_ + pos_; }
    // sz_Or_Ord: "" (none), "#n" and *ordinal = n (an ordinal), or the text.
    std::string nameOrOrdinal(int* ordinal)
    {
        *ordinal = -1;
        // The first word decides the form and is consumed in all three: zero is an empty name,
        // 0xFFFF announces an ordinal in the next word, and another value is already the first
        // character of a text.
        const WORD first = word();
        if (first == 0x0000)
            return {};
        if (first == 0xFFFF) {
            *ordinal = word();
            // Formatted by hand: g++ 12 at -O3 warns falsely (-Wrestrict) on
            // "#" + std::to_string(...).
            char name[16];
            std::snprintf(name, sizeof name, "#%d", *ordinal);
            return name;
        }
        // Starts with the character already read. The loop also consumes the closing zero without
        // storing it, which leaves the position at the next field.
        std::u16string text(1, static_cast<char16_t>(first));
        for (WORD c = word(); c != 0; c = word())
            text += static_cast<char16_t>(c);
        return utf8(text);
    }

private:
    static std::string utf8(const std::u16string& text)
    {
        // The first call measures, the second converts. The length is passed explicitly, so n
        // counts no terminator; a result of 0 gives an empty string.
        const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                          nullptr);
        std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr,
                                nullptr);
        return out;
    }
    const uint8_t* base_;
    size_t pos_ = 0;
};

// Turns the predefined class ordinals into class names. With no ordinal, or one outside the table,
// the name goes through as it was read, for example "#134" for 0x86.
std::string controlClass(const std::string& name, int ordinal)
{
    switch (ordinal) {
    case 0x80:
        return "Button";
    case 0x81:
        return "Edit";
    case 0x82:
        return "Static";
    case 0x83:
        return "ListBox";
    case 0x84:
        return "ScrollBar";
    case 0x85:
        return "ComboBox";
    default:
        return name;
    }
}

// Messages whose DLGPROC result is the answer itself rather than DWLP_MSGRESULT.
bool answersDirectly(UINT message)
{
    // For these messages the return value carries the answer, such as a brush or an item index, so
    // DefDlgProcA passes it on unchanged.
    return message == WM_INITDIALOG || (message >= 0x0132 && message <= 0x0138) /* WM_CTLCOLOR* */ ||
           message == 0x0039 /* WM_COMPAREITEM */ || message == 0x002E /* WM_VKEYTOITEM */ ||
           message == 0x002F /* WM_CHARTOITEM */ || message == 0x0037 /* WM_QUERYDRAGICON */;
}

} // namespace

void registerDialogClass()
{
    // A local static is initialised once even if two threads create their first dialogs together;
    // later calls find it done and register nothing.
    static const bool once = [] {
        WNDCLASSA wc;
        wc.style = CS_DBLCLKS | CS_SAVEBITS;
        wc.lpfnWndProc = dialogClassProc;
        wc.cbWndExtra = DLGWINDOWEXTRA;
        // A system colour given as a class brush is its index plus one, so that zero can still
        // mean no brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
        wc.lpszClassName = "#32770";
        RegisterClassA(&wc);
        return true;
    }();
    (void)once;
}

} // namespace k3user::detail

using namespace k3user::detail;

// Reads and creates in one pass: header, dialog window, one control per item, then WM_INITDIALOG.
// Items vary in length, so each must be read to its end before the next can be found. Handlers run
// at several points and may destroy the dialog, hence the repeated again() checks; null is
// returned in that case too.
HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND parent, DLGPROC proc, LPARAM param)
{
    if (!tmpl) {
        setError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    registerDialogClass();
    Reader in(reinterpret_cast<const uint8_t*>(tmpl));
    // The extended layout starts with version 1 and signature 0xFFFF; only
    // the plain one is understood.
    if (std::memcmp(tmpl, "\x01\x00\xFF\xFF", 4) == 0) {
        setError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto head = in.read<DLGTEMPLATE>();
    int ordinal = 0;
    // The menu is not used, but the field must still be read because the class name follows it
    // directly.
    in.nameOrOrdinal(&ordinal); // menu: dialogs here have none
    std::string className = in.nameOrOrdinal(&ordinal);
    if (className.empty())
        className = "#32770";
    const std::string title = in.nameOrOrdinal(&ordinal);
    int pointSize = 0;
    std::string face;
    if (head.style & DS_SETFONT) {
        pointSize = in.word();
        face = in.nameOrOrdinal(&ordinal);
    }

    RECT r{head.x, head.y, head.x + head.cx, head.y + head.cy};
    MapDialogRect(nullptr, &r);
    // A dialog that is not a child is placed in screen coordinates, so the parent's client origin
    // is added: left 30 with an origin of 200 gives 230. A WS_CHILD dialog stays relative to its
    // parent.
    if (Window* p = parent && !(head.style & WS_CHILD) ? again(parent) : nullptr) {
        const POINT o = clientOrigin(*p);
        r = RECT{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
    }
    t_creatingDialog = true;
    // WS_VISIBLE is held back so that the window does not appear before its controls exist and
    // WM_INITDIALOG has run; the end of the function shows it if the template asked for that.
    HWND dialog = CreateWindowExA(head.dwExtendedStyle, className.c_str(), title.c_str(), head.style & ~WS_VISIBLE,
                                  r.left, r.top, r.right - r.left, r.bottom - r.top, parent, nullptr, instance, nullptr);
    t_creatingDialog = false; // also when creation failed before it was taken
    if (!dialog)
        return nullptr;
    Window* d = again(dialog);
    // Set after the window exists, so the messages sent during its creation do not reach the
    // dialog procedure through dlgProc.
    d->dlgProc = proc;

    HFONT font = nullptr;
    if (head.style & DS_SETFONT) {
        HDC screen = GetDC(nullptr);
        // Points to pixels at 96 per inch: 9 points give 12. The negative sign asks for that
        // character height rather than the height of the whole cell.
        const int height = -mulDiv(pointSize, 96, 72);
        font = CreateFontA(height, 0, 0, 0, 400, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, face.c_str());
        ReleaseDC(nullptr, screen);
        // The dialog owns the font and DefDlgProcA deletes it at WM_NCDESTROY. The controls below
        // receive the same handle and must not delete it.
        d->dialogFont = font;
        send(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }

    HWND firstTab = nullptr;
    for (WORD i = 0; i < head.cdit; ++i) {
        // Items begin at multiples of four from the start of the template, while the texts before
        // them can end at other even positions.
        in.align(4);
        const auto item = in.read<DLGITEMTEMPLATE>();
        int classOrdinal = -1;
        const std::string cls = controlClass(in.nameOrOrdinal(&classOrdinal), classOrdinal);
        int titleOrdinal = -1;
        std::string text = in.nameOrOrdinal(&titleOrdinal);
        if (titleOrdinal >= 0)
            text.clear(); // a resource id (icons of static controls): no text
        // Taken before the count is read, so a control with creation data gets a pointer to the
        // count word, with the data behind it. A count of zero passes null instead.
        const uint8_t* data = in.here();
        const WORD extra = in.word();
        for (WORD skip = 0; skip < extra; ++skip)
            in.read<uint8_t>();
        RECT ir{item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(nullptr, &ir);
        HWND control = CreateWindowExA(item.dwExtendedStyle, cls.c_str(), text.c_str(), item.style | WS_CHILD, ir.left,
                                       ir.top, ir.right - ir.left, ir.bottom - ir.top, dialog,
                                       reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), instance,
                                       extra ? const_cast<uint8_t*>(data) : nullptr);
        // Creating a control runs window procedures, which may have destroyed the dialog and with
        // it everything created so far.
        if (!again(dialog))
            return nullptr;
        if (!control) {
            // With DS_NOFAILCREATE a control that cannot be created is left out and the rest go
            // on; otherwise one failure gives up the whole dialog.
            if (head.style & DS_NOFAILCREATE)
                continue;
            // Saved first because DestroyWindow may change the last error, and the caller should
            // see why the control failed.
            const DWORD why = k3user::LastError();
            DestroyWindow(dialog);
            setError(why);
            return nullptr;
        }
        if (font)
            send(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // Template order decides: the first created control with WS_TABSTOP becomes the focus
        // candidate and is passed to WM_INITDIALOG as wParam.
        if (!firstTab && (item.style & WS_TABSTOP))
            firstTab = control;
    }
    if (!again(dialog))
        return nullptr;
    const LRESULT focusIt = send(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), param);
    if (!again(dialog))
        return nullptr;
    // A nonzero answer to WM_INITDIALOG asks for the default focus; zero means the dialog
    // procedure chose for itself. The control is checked again because the handler could have
    // destroyed it.
    if (focusIt && firstTab && IsWindow(firstTab))
        SetFocus(firstTab);
    if ((head.style & WS_VISIBLE) && again(dialog))
        ShowWindow(dialog, SW_SHOWNORMAL);
    return again(dialog) ? dialog : nullptr;
}

// Asks the dialog procedure first and falls through to the defaults below when it returns zero or
// none is set.
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* d = find(dialog);
    if (!d)
        return 0;
    if (DLGPROC proc = d->dlgProc) {
        const INT_PTR handled = proc(dialog, message, wParam, lParam);
        // The procedure may have destroyed the dialog, so the old pointer cannot be used. Without
        // a window there is no msgResult to read, and the procedure's own result is returned.
        d = again(dialog);
        if (handled) {
            if (answersDirectly(message) || !d)
                return handled;
            return d->msgResult;
        }
        if (!d)
            return 0;
    }
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_CLOSE:
        // Closing becomes a press of Cancel, posted to the dialog itself. Nothing is destroyed
        // here; the dialog procedure decides what IDCANCEL does.
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    case WM_NCDESTROY:
        if (d->dialogFont)
            DeleteObject(d->dialogFont);
        d->dialogFont = nullptr;
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(d->dialogFont);
    default:
        return DefWindowProcA(dialog, message, wParam, lParam);
    }
}

// Runs a message loop of its own until EndDialog sets the ended flag, the dialog disappears or
// WM_QUIT arrives. Returns EndDialog's value, or -1 if creation failed or the dialog went away
// without one.
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param)
{
    HWND dialog = CreateDialogIndirectParamA(instance, tmpl, owner, proc, param);
    if (!dialog)
        return -1;
    // Remembered so that an owner which was already disabled, perhaps by an outer modal dialog, is
    // not enabled on the way out. The owner is disabled after creation, so WM_INITDIALOG still
    // runs with it enabled.
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    // A dialog procedure may call EndDialog during WM_INITDIALOG; such a dialog is not shown here
    // and the loop ends at its first test.
    if (Window* d = again(dialog); d && !d->ended)
        ShowWindow(dialog, SW_SHOWNORMAL);
    MSG m;
    bool quit = false;
    for (;;) {
        // Looked up afresh in each round, since the message just dispatched may have ended or
        // destroyed the dialog.
        Window* d = again(dialog);
        if (!d || d->ended)
            break;
        const BOOL got = GetMessageA(&m, nullptr, 0, 0);
        if (got == 0) {
            quit = true;
            break;
        }
        if (got < 0)
            break;
        if (!IsDialogMessageA(dialog, &m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    INT_PTR result = -1;
    if (Window* d = again(dialog))
        result = d->ended ? d->endResult : -1;
    // Enabled before the dialog is destroyed, so the owner can take input as soon as the dialog is
    // gone.
    if (ownerWasEnabled && IsWindow(owner))
        EnableWindow(owner, TRUE);
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    // The loop consumed a WM_QUIT meant for the outer loop. It is posted again with its exit code,
    // which m still holds.
    if (quit)
        PostQuitMessage(static_cast<int>(m.wParam));
    return result;
}

// Records the result and hides the window but does not destroy it: DialogBoxIndirectParamA does
// that once its loop sees the flag. A dialog without that loop remains until something else
// destroys it.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    Window* d = find(dialog);
    if (!d)
        return FALSE;
    d->ended = true;
    d->endResult = result;
    ShowWindow(dialog, SW_HIDE);
    PostMessageA(dialog, WM_NULL, 0, 0); // wakes a modal loop
    return TRUE;
}

BOOL IsDialogMessageA(HWND dialog, MSG* msg)
{
    if (!msg || !dialog || !msg->hwnd)
        return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))
        return FALSE;
    // The message is fully handled here, so after TRUE the caller must not translate or dispatch
    // it again, or characters and clicks would arrive twice.
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

BOOL MapDialogRect(HWND /*dialog*/, RECT* rect)
{
    if (!rect)
        return FALSE;
    // Left and right scale by 6/4, top and bottom by 13/8: a rectangle from (40, 16) to (80, 32)
    // becomes (60, 26) to (120, 52).
    rect->left = mulDiv(rect->left, kBaseX, 4);
    rect->right = mulDiv(rect->right, kBaseX, 4);
    rect->top = mulDiv(rect->top, kBaseY, 8);
    rect->bottom = mulDiv(rect->bottom, kBaseY, 8);
    return TRUE;
}

// Width in the low word and height in the high word: 6 and 13 give 0x000D0006.
LONG GetDialogBaseUnits() { return static_cast<LONG>(MAKELONG(kBaseX, kBaseY)); }

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextA(item, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buf, int size)
{
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // A missing control leaves an empty string in the buffer, so the caller does not read old
        // contents.
        if (buf && size > 0)
            buf[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(item, buf, size));
}
