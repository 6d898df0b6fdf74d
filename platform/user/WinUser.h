// WinUser.h - our window system: window classes, windows and their
// rectangles, per-thread message queues, timers, capture and focus,
// invalidation and painting, and dialogs built from binary templates. The
// calls, structures and constants have the shapes and values of the Windows
// API the panel code is written against.
//
// libk3user.so is one copy per process (the host, the tests and the K3
// module share its window table and queues).
//
// Threads: a window belongs to the thread that created it; its window
// procedure only ever runs on that thread. Messages wait in the queue of the
// window's thread. PostMessageA, PostThreadMessageA, IsWindow and
// GetWindowThreadProcessId may be called from any thread; every other call
// that takes a window is for the window's own thread. SendMessageA to a
// window of another thread is refused (returns 0, last error
// ERROR_WINDOW_OF_OTHER_THREAD): the panel lives on one user-interface thread.
//
// Windows have no non-client area: a window's client rectangle is its whole
// rectangle. A top-level window is drawn into a back buffer (a cairo image
// surface of its size); its children paint into the same buffer at their
// offset. The display shows the back buffers (see k3user::SelectDisplay).
//
// Last error: every module keeps its own last-error code (win/WinApi.h), so
// the failures of these calls are recorded in this library's copy, read with
// k3user::LastError(). PostMessageA, which callers check, also sets the
// caller's own code (it is inline here and runs in the caller's module).
#ifndef K3_PLATFORM_USER_WINUSER_H
#define K3_PLATFORM_USER_WINUSER_H

#include "gdi/WinGdi.h"
#include "win/ModuleResources.h"
#include "win/WinApi.h"
#include "win/WinTypes.h"

#include <cstddef>
#include <cstdint>

#define K3USER_API __attribute__((visibility("default")))

using ATOM = WORD;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
using INT_PTR = intptr_t;
using HGLOBAL = void*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

// ---------------------------------------------------------------------------
// Resource names and word packing

// MAKEINTRESOURCEA and IS_INTRESOURCE are in win/WinTypes.h.
#define MAKEINTATOM(i) MAKEINTRESOURCEA(i)

constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return DWORD(lo) | (DWORD(hi) << 16); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return MAKELONG(lo, hi); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }
// Signed coordinates packed in a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lp))); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lp))); }

// ---------------------------------------------------------------------------
// Messages

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSELAST = 0x020A;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// Mouse message wParam: buttons and modifier keys held.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

// WM_SIZE wParam.
constexpr WPARAM SIZE_RESTORED = 0;

// WM_ACTIVATE wParam.
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;

// WM_COMMAND notification codes of buttons.
constexpr WORD BN_CLICKED = 0;

// WM_GETDLGCODE results.
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;

// WM_MOUSEACTIVATE results.
constexpr LRESULT MA_ACTIVATE = 1;
constexpr LRESULT MA_NOACTIVATE = 3;

// WM_NCHITTEST results.
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTTRANSPARENT = -1;

// WM_SYSCOMMAND.
constexpr WPARAM SC_CLOSE = 0xF060;

// ---------------------------------------------------------------------------
// Styles

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;

// Dialog template styles.
constexpr DWORD DS_ABSALIGN = 0x0001;
constexpr DWORD DS_SYSMODAL = 0x0002;
constexpr DWORD DS_3DLOOK = 0x0004;
constexpr DWORD DS_FIXEDSYS = 0x0008;
constexpr DWORD DS_NOFAILCREATE = 0x0010;
constexpr DWORD DS_LOCALEDIT = 0x0020;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_NOIDLEMSG = 0x0100;
constexpr DWORD DS_SETFOREGROUND = 0x0200;
constexpr DWORD DS_CONTROL = 0x0400;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD DS_CENTERMOUSE = 0x1000;
constexpr DWORD DS_CONTEXTHELP = 0x2000;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_CLASSDC = 0x0040;
constexpr UINT CS_PARENTDC = 0x0080;
constexpr UINT CS_NOCLOSE = 0x0200;
constexpr UINT CS_SAVEBITS = 0x0800;
constexpr UINT CS_GLOBALCLASS = 0x4000;

// ---------------------------------------------------------------------------
// Show, position, window longs, relations

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOCOPYBITS = 0x0100;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;

#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
#define HWND_MESSAGE (reinterpret_cast<HWND>(-3))

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

constexpr int GWL_WNDPROC = -4;
constexpr int GWL_HINSTANCE = -6;
constexpr int GWL_HWNDPARENT = -8;
constexpr int GWL_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_USERDATA = -21;
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWLP_USERDATA = -21;

// A dialog's own slots, at the start of its window extra bytes (a class used
// for dialogs needs at least DLGWINDOWEXTRA of them).
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT));
constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));
constexpr int DLGWINDOWEXTRA = 30;

constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;
constexpr UINT GA_ROOTOWNER = 3;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_INTERNALPAINT = 0x0002;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_VALIDATE = 0x0008;
constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
constexpr UINT RDW_NOERASE = 0x0020;
constexpr UINT RDW_NOCHILDREN = 0x0040;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ERASENOW = 0x0200;
constexpr UINT RDW_FRAME = 0x0400;

// GetSystemMetrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;

// GetSysColor indexes (a brush handle of value index + 1 stands for the colour).
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;

// Standard cursors (LoadCursorA with a null instance).
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_SIZEWE MAKEINTRESOURCEA(32644)
#define IDC_SIZENS MAKEINTRESOURCEA(32645)
#define IDC_HAND MAKEINTRESOURCEA(32649)

// The predefined dialog class.
#define WC_DIALOG MAKEINTATOM(0x8002)

// ---------------------------------------------------------------------------
// Virtual keys

constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70;
constexpr int VK_F10 = 0x79;
constexpr int VK_F12 = 0x7B;
constexpr int VK_OEM_PLUS = 0xBB;
constexpr int VK_OEM_COMMA = 0xBC;
constexpr int VK_OEM_MINUS = 0xBD;
constexpr int VK_OEM_PERIOD = 0xBE;

// ---------------------------------------------------------------------------
// Structures

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0; // the clock's milliseconds when posted
    POINT pt;       // the cursor in screen coordinates when posted
};
using LPMSG = MSG*;

struct WNDCLASSA {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    LPCSTR lpszMenuName = nullptr;
    LPCSTR lpszClassName = nullptr;
};

struct WNDCLASSEXA {
    UINT cbSize = sizeof(WNDCLASSEXA);
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    LPCSTR lpszMenuName = nullptr;
    LPCSTR lpszClassName = nullptr;
    HICON hIconSm = nullptr;
};

// What WM_NCCREATE and WM_CREATE carry in lParam.
struct CREATESTRUCTA {
    LPVOID lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    LPCSTR lpszName = nullptr;
    LPCSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE; // the background still needs erasing
    RECT rcPaint;        // client coordinates
    BOOL fRestore = FALSE;
    BOOL fIncUpdate = FALSE;
    BYTE rgbReserved[32] = {};
};

// Binary dialog templates, packed as stored in a resource. After
// DLGTEMPLATE: menu, class and title (each sz_Or_Ord: 0x0000 none, 0xFFFF
// then an ordinal, or a terminated UTF-16 string), with DS_SETFONT a WORD
// point size and a UTF-16 face name; then cdit items, each DWORD-aligned from
// the template's start: DLGITEMTEMPLATE, class and title (sz_Or_Ord; class
// ordinals 0x80 Button, 0x81 Edit, 0x82 Static, 0x83 ListBox, 0x84
// ScrollBar, 0x85 ComboBox), a WORD count of creation-data bytes and the
// bytes. Coordinates are dialog units.
#pragma pack(push, 2)
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    int16_t x;
    int16_t y;
    int16_t cx;
    int16_t cy;
};
struct DLGITEMTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    int16_t x;
    int16_t y;
    int16_t cx;
    int16_t cy;
    WORD id;
};
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18);
using LPCDLGTEMPLATEA = const DLGTEMPLATE*;

// ---------------------------------------------------------------------------
// Window classes [the calling thread; classes are process-wide]

// Registers a class by name (case-insensitive). Fails (0, ERROR_CLASS_ALREADY_EXISTS)
// when the name is taken, ERROR_INVALID_PARAMETER for a missing name or
// procedure or negative extra bytes. Returns the class atom.
K3USER_API ATOM RegisterClassA(const WNDCLASSA* wc);
K3USER_API ATOM RegisterClassExA(const WNDCLASSEXA* wc);
// Fails (ERROR_CLASS_DOES_NOT_EXIST) for an unknown class, and
// (ERROR_CLASS_HAS_WINDOWS) while windows of the class exist.
K3USER_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
K3USER_API BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* out);
K3USER_API int GetClassNameA(HWND window, LPSTR buf, int size);
// Class extra bytes (offset >= 0) of the window's class.
K3USER_API ULONG_PTR GetClassLongPtrA(HWND window, int offset);
K3USER_API ULONG_PTR SetClassLongPtrA(HWND window, int offset, LONG_PTR value);

// ---------------------------------------------------------------------------
// Windows [the window's thread, unless said otherwise]

// Sends WM_NCCREATE, WM_CREATE (either returning failure destroys the window
// and returns null), then WM_SIZE and WM_MOVE; WS_VISIBLE shows it. A child
// (WS_CHILD) needs a parent; hMenu is then its control id. x, y are relative
// to the parent's client area (screen for a top-level window);
// CW_USEDEFAULT places and sizes a top-level window.
K3USER_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                LPVOID param);
inline HWND CreateWindowA(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                          HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    return CreateWindowExA(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}
// Hides the window, sends WM_DESTROY to it and then to its descendants
// (parent first), then WM_NCDESTROY to the descendants and last to the
// window (children first), releases capture, focus, timers and properties
// and frees the handle.
K3USER_API BOOL DestroyWindow(HWND window);
// [any thread]
K3USER_API BOOL IsWindow(HWND window);
K3USER_API DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);

K3USER_API HWND GetParent(HWND window);
K3USER_API HWND SetParent(HWND child, HWND newParent);
K3USER_API HWND GetAncestor(HWND window, UINT flags);
K3USER_API HWND GetWindow(HWND window, UINT relation);
K3USER_API BOOL IsChild(HWND parent, HWND window);
// Calls proc for every descendant, depth first in z-order (top first),
// until it returns FALSE.
K3USER_API BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
K3USER_API HWND GetDlgItem(HWND dialog, int id);
K3USER_API int GetDlgCtrlID(HWND window);
// The deepest visible, enabled child window under a point given in the
// parent's client coordinates (the parent itself when none; null outside).
K3USER_API HWND ChildWindowFromPoint(HWND parent, POINT pt);
K3USER_API HWND WindowFromPoint(POINT screenPt);

K3USER_API BOOL SetWindowTextA(HWND window, LPCSTR text);
K3USER_API int GetWindowTextA(HWND window, LPSTR buf, int size);
K3USER_API int GetWindowTextLengthA(HWND window);

K3USER_API LONG_PTR GetWindowLongPtrA(HWND window, int index);
K3USER_API LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
K3USER_API LONG GetWindowLongA(HWND window, int index);
K3USER_API LONG SetWindowLongA(HWND window, int index, LONG value);

K3USER_API BOOL SetPropA(HWND window, LPCSTR name, HANDLE data);
K3USER_API HANDLE GetPropA(HWND window, LPCSTR name);
K3USER_API HANDLE RemovePropA(HWND window, LPCSTR name);

// Shows or hides (WM_SHOWWINDOW). Returns whether it was visible before.
K3USER_API BOOL ShowWindow(HWND window, int cmd);
// Visible: the window and all its ancestors have WS_VISIBLE.
K3USER_API BOOL IsWindowVisible(HWND window);
K3USER_API BOOL EnableWindow(HWND window, BOOL enable);
K3USER_API BOOL IsWindowEnabled(HWND window);

// Rectangles: the window in screen coordinates; the client area from 0,0.
K3USER_API BOOL GetWindowRect(HWND window, RECT* out);
K3USER_API BOOL GetClientRect(HWND window, RECT* out);
// Moves and sizes (WM_MOVE, WM_SIZE when they change); x, y relative to the
// parent's client area.
K3USER_API BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// insertAfter: HWND_TOP, HWND_BOTTOM or a sibling (ignored with SWP_NOZORDER).
K3USER_API BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
K3USER_API BOOL ClientToScreen(HWND window, POINT* pt);
K3USER_API BOOL ScreenToClient(HWND window, POINT* pt);
// From one window's client coordinates to another's (null: the screen).
// Returns the offset packed as MAKELONG(dx, dy), 0 on failure.
K3USER_API int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);

// Focus and capture are per thread.
K3USER_API HWND SetFocus(HWND window);
K3USER_API HWND GetFocus();
K3USER_API HWND GetActiveWindow();
K3USER_API HWND SetActiveWindow(HWND window);
// While a window holds the capture every mouse message of its thread goes to
// it, in its client coordinates.
K3USER_API HWND SetCapture(HWND window);
K3USER_API HWND GetCapture();
K3USER_API BOOL ReleaseCapture();
// The cursor position last reported by the display (screen coordinates).
K3USER_API BOOL GetCursorPos(POINT* pt);
K3USER_API HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
K3USER_API HCURSOR SetCursor(HCURSOR cursor);

// ---------------------------------------------------------------------------
// Window procedures and messages

K3USER_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
K3USER_API LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once [the window's thread; another thread's
// window: refused, 0 with ERROR_WINDOW_OF_OTHER_THREAD].
K3USER_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
K3USER_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

namespace k3user {
// [any thread] What PostMessageA does; *error receives the failure code.
K3USER_API BOOL PostMessageChecked(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD* error);
} // namespace k3user

// [any thread] Queues the message for the window's thread. A null window
// (no panel open) is a quiet FALSE; a handle that is no window of ours gives
// FALSE with ERROR_INVALID_WINDOW_HANDLE.
inline BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD error = 0;
    const BOOL ok = k3user::PostMessageChecked(window, message, wParam, lParam, &error);
    if (!ok)
        SetLastError(error);
    return ok;
}
// [any thread] A message with no window for the thread with that id (see
// GetCurrentThreadId); the thread's queue exists once it has called any
// message function or created a window.
K3USER_API BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
K3USER_API DWORD GetCurrentThreadId();
// Posts WM_QUIT with the exit code; GetMessageA then returns 0.
K3USER_API void PostQuitMessage(int exitCode);

// Waits for the calling thread's next message. Order: posted messages and
// input in the order they arrived, then WM_QUIT (once the queue is empty),
// then WM_PAINT for an invalid visible window (parents before children),
// then WM_TIMER for a due timer. window: only that window's messages;
// first/last (both 0: all) filter by message number. Returns 0 for WM_QUIT,
// -1 for an invalid window, otherwise nonzero.
K3USER_API BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last);
// The same without waiting: FALSE when nothing is there. PM_REMOVE takes the
// message out; WM_PAINT stays until the window is validated in any case.
K3USER_API BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT removeFlags);
// Waits until the thread has a message (or input, a due timer, a paint).
K3USER_API BOOL WaitMessage();
// WM_KEYDOWN for a key that types a character also posts WM_CHAR (with the
// Shift state for letters and digits row). Returns whether it did.
K3USER_API BOOL TranslateMessage(const MSG* msg);
// Calls the window procedure (or the TIMERPROC carried by a WM_TIMER).
K3USER_API LRESULT DispatchMessageA(const MSG* msg);
// The time and cursor of the message last taken by GetMessageA/PeekMessageA.
K3USER_API LONG GetMessageTime();
// Milliseconds of the window system's clock (the manual one in tests).
K3USER_API DWORD GetTickCount();

// ---------------------------------------------------------------------------
// Timers

// Starts or restarts timer id of the window (period in ms, at least 10).
// A due timer yields one WM_TIMER when the queue has nothing else, however
// many periods passed; the next comes a full period after that. With a null
// window a new id is returned. proc, if given, is called by DispatchMessageA
// instead of the window procedure.
K3USER_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
K3USER_API BOOL KillTimer(HWND window, UINT_PTR id);

// ---------------------------------------------------------------------------
// Painting

// Adds the rectangle (client coordinates; null: the whole client area) to
// the window's update region (kept as one bounding rectangle); erase asks
// for WM_ERASEBKGND at BeginPaint.
K3USER_API BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
K3USER_API BOOL ValidateRect(HWND window, const RECT* rect);
K3USER_API BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
// Sends WM_PAINT now if the window has something to paint.
K3USER_API BOOL UpdateWindow(HWND window);
// RDW_INVALIDATE / RDW_VALIDATE / RDW_ERASE, RDW_ALLCHILDREN, RDW_UPDATENOW.
K3USER_API BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
// Opens a DC on the window's part of its top-level back buffer, clipped to
// the update rectangle, sends WM_ERASEBKGND if erasing is pending, and
// validates the window.
K3USER_API HDC BeginPaint(HWND window, PAINTSTRUCT* ps);
K3USER_API BOOL EndPaint(HWND window, const PAINTSTRUCT* ps);
// A DC on the window's client area (clipped to it); null window: a DC on a
// small scratch surface (for measuring text). Give it back with ReleaseDC.
K3USER_API HDC GetDC(HWND window);
K3USER_API int ReleaseDC(HWND window, HDC dc);

// ---------------------------------------------------------------------------
// Dialogs

// Creates a modeless dialog from a binary template: the window (class from
// the template, else the predefined dialog class, whose procedure is
// DefDlgProcA), its controls in template order (ids, styles, dialog units
// at 6 x 13 base units, WS_CHILD added), WM_SETFONT to each with DS_SETFONT,
// then WM_INITDIALOG (wParam the first WS_TABSTOP control, lParam `param`)
// and shows it if WS_VISIBLE. proc may be null. A control whose class is not
// registered fails the dialog (null, ERROR_CANNOT_FIND_WND_CLASS) unless
// DS_NOFAILCREATE.
K3USER_API HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND parent, DLGPROC proc,
                                           LPARAM param);
// The dialog resource (type "DIALOG") of the caller's module `instance`.
inline HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param)
{
    ModuleResource res{};
    if (!IS_INTRESOURCE(name) ||
        !FindModuleResource(instance, "DIALOG", static_cast<int>(reinterpret_cast<uintptr_t>(name)), &res))
        return nullptr;
    return CreateDialogIndirectParamA(instance, static_cast<LPCDLGTEMPLATEA>(res.data), parent, proc, param);
}
// Modal: creates the dialog, disables the owner, runs a message loop until
// EndDialog, destroys the dialog, and returns EndDialog's result (-1 when
// the dialog could not be made).
K3USER_API INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc,
                                           LPARAM param);
inline INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param)
{
    ModuleResource res{};
    if (!IS_INTRESOURCE(name) ||
        !FindModuleResource(instance, "DIALOG", static_cast<int>(reinterpret_cast<uintptr_t>(name)), &res))
        return -1;
    return DialogBoxIndirectParamA(instance, static_cast<LPCDLGTEMPLATEA>(res.data), owner, proc, param);
}
K3USER_API BOOL EndDialog(HWND dialog, INT_PTR result);
// The dialog manager's window procedure: hands each message to the DLGPROC
// in DWLP_DLGPROC. When it returns TRUE the result is DWLP_MSGRESULT (for
// WM_INITDIALOG and the WM_CTLCOLOR* messages its own return value);
// otherwise default handling (WM_CLOSE: WM_COMMAND IDCANCEL).
K3USER_API LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// A message for the dialog or one of its controls: translates and
// dispatches it (Tab, Return and Escape get no dialog navigation here) and
// returns TRUE.
K3USER_API BOOL IsDialogMessageA(HWND dialog, MSG* msg);
// Dialog units to pixels (6 x 13 base units), rounded as MulDiv rounds.
K3USER_API BOOL MapDialogRect(HWND dialog, RECT* rect);
K3USER_API LONG GetDialogBaseUnits();
K3USER_API BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
K3USER_API UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buf, int size);

// The string resource (type "STR") of the caller's module, cut to size - 1
// and terminated; returns its length (0 when missing).
inline int LoadStringA(HINSTANCE instance, UINT id, LPSTR buf, int size)
{
    ModuleResource res{};
    if (!buf || size <= 0)
        return 0;
    buf[0] = '\0';
    if (!FindModuleResource(instance, "STR", static_cast<int>(id), &res))
        return 0;
    size_t n = res.size < static_cast<size_t>(size - 1) ? res.size : static_cast<size_t>(size - 1);
    for (size_t i = 0; i < n; ++i)
        buf[i] = static_cast<const char*>(res.data)[i];
    buf[n] = '\0';
    return static_cast<int>(n);
}

// ---------------------------------------------------------------------------
// Rectangles (right and bottom exclusive) [any thread]

K3USER_API BOOL SetRect(RECT* r, int left, int top, int right, int bottom);
K3USER_API BOOL SetRectEmpty(RECT* r);
K3USER_API BOOL CopyRect(RECT* dest, const RECT* source);
K3USER_API BOOL OffsetRect(RECT* r, int dx, int dy);
K3USER_API BOOL InflateRect(RECT* r, int dx, int dy);
// Empty results are set to all zeros and return FALSE.
K3USER_API BOOL IntersectRect(RECT* dest, const RECT* a, const RECT* b);
K3USER_API BOOL UnionRect(RECT* dest, const RECT* a, const RECT* b);
K3USER_API BOOL PtInRect(const RECT* r, POINT pt);
K3USER_API BOOL IsRectEmpty(const RECT* r);
K3USER_API BOOL EqualRect(const RECT* a, const RECT* b);
// value * numerator / denominator rounded half away from zero, through
// 64 bits; -1 for a zero denominator.
K3USER_API int MulDiv(int value, int numerator, int denominator);

// ---------------------------------------------------------------------------
// Keyboard, mouse settings, metrics

// High bit (the result < 0): the key is down. GetKeyState answers as of the
// input messages the thread has taken out of its queue (bit 0: toggled),
// GetAsyncKeyState as the display (or k3user::InjectKey) last reported.
K3USER_API int16_t GetKeyState(int vk);
K3USER_API int16_t GetAsyncKeyState(int vk);
K3USER_API UINT GetDoubleClickTime();
K3USER_API int GetSystemMetrics(int index);
K3USER_API DWORD GetSysColor(int index);
K3USER_API BOOL MessageBeep(UINT type);

// ---------------------------------------------------------------------------
// Error codes these calls report

constexpr LONG ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr LONG ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr LONG ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr LONG ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr LONG ERROR_TLW_WITH_WSCHILD = 1406;
constexpr LONG ERROR_INVALID_INDEX = 1413;
constexpr LONG ERROR_WINDOW_OF_OTHER_THREAD = 1408;

// ---------------------------------------------------------------------------
// For the host and the tests

namespace k3user {

enum class Display {
    Headless, // no desktop: windows live in their back buffers only
    X11,      // one X window per top-level window
};

// [any thread, before the first window] Chooses the display. Without a
// call: K3_DISPLAY=headless|x11, else X11 when $DISPLAY names a server that
// answers, else headless. X11 fails (false, display unchanged) when no X
// connection opens; switching fails while top-level windows exist.
K3USER_API bool SelectDisplay(Display display);
K3USER_API Display CurrentDisplay();

// [the window's thread] Places the top-level window inside a window of
// another program on the same X display (a plug-in host's parent for an
// embedded panel), at (0,0) of it, and returns the X window's id. The
// window stays a top-level window of ours: it paints, takes input and gets
// its messages as before. 0 on the headless display, for a child window or
// a null parent (LastError says which).
K3USER_API unsigned long EmbedTopLevel(HWND topLevel, unsigned long parentWindow);

// [the window's thread] Paints what is invalid in the top-level window and
// its children, then writes its back buffer as a PNG of the window's size.
K3USER_API BOOL WriteWindowPng(HWND topLevel, const char* path);

// [any thread] Timers and GetTickCount run on a manual clock that only
// AdvanceClock moves (from its current reading), or on the monotonic clock
// (the default).
K3USER_API void UseManualClock(bool manual);
K3USER_API void AdvanceClock(DWORD milliseconds);

// [the window's thread] Input as if from the display, in the top-level
// window's client coordinates: the message (WM_MOUSEMOVE, WM_LBUTTONDOWN,
// WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP) goes to the capture window or
// to the deepest visible enabled child under the point, in that window's
// client coordinates, with MK_* flags from the tracked button and key state.
// A press that follows a press at the same spot within GetDoubleClickTime
// becomes WM_LBUTTONDBLCLK for a CS_DBLCLKS class. The message is queued;
// the caller's message loop delivers it.
K3USER_API BOOL InjectMouse(HWND topLevel, UINT message, int x, int y);
// A key press or release (WM_KEYDOWN/WM_KEYUP, WM_SYSKEYDOWN with Alt held)
// for the focus window, else the top-level window; updates GetKeyState.
K3USER_API BOOL InjectKey(HWND topLevel, int vk, bool down);
// Closes the top-level window as the desktop's close button does (WM_CLOSE).
K3USER_API BOOL InjectClose(HWND topLevel);

// [the calling thread] This library's last-error code (see the top).
K3USER_API DWORD LastError();

// [the calling thread] Handles every message that is already there
// (including paints and due timers) without waiting; returns how many.
// Stops at WM_QUIT and reposts it.
K3USER_API int PumpMessages();

} // namespace k3user

#endif // K3_PLATFORM_USER_WINUSER_H
