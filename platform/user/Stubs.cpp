// Stubs.cpp - placeholder bodies until the window system lands.
#include "WinUser.h"

ATOM RegisterClassA(const WNDCLASSA* /*wc*/) { return {}; }
ATOM RegisterClassExA(const WNDCLASSEXA* /*wc*/) { return {}; }
BOOL UnregisterClassA(LPCSTR /*className*/, HINSTANCE /*instance*/) { return {}; }
BOOL GetClassInfoA(HINSTANCE /*instance*/, LPCSTR /*className*/, WNDCLASSA* /*out*/) { return {}; }
int GetClassNameA(HWND /*window*/, LPSTR /*buf*/, int /*size*/) { return {}; }
ULONG_PTR GetClassLongPtrA(HWND /*window*/, int /*offset*/) { return {}; }
ULONG_PTR SetClassLongPtrA(HWND /*window*/, int /*offset*/, LONG_PTR /*value*/) { return {}; }
HWND CreateWindowExA(DWORD /*exStyle*/, LPCSTR /*className*/, LPCSTR /*windowName*/, DWORD /*style*/, int /*x*/, int /*y*/, int /*width*/, int /*height*/, HWND /*parent*/, HMENU /*menu*/, HINSTANCE /*instance*/, LPVOID /*param*/) { return {}; }
BOOL DestroyWindow(HWND /*window*/) { return {}; }
BOOL IsWindow(HWND /*window*/) { return {}; }
DWORD GetWindowThreadProcessId(HWND /*window*/, DWORD* /*processId*/) { return {}; }
HWND GetParent(HWND /*window*/) { return {}; }
HWND SetParent(HWND /*child*/, HWND /*newParent*/) { return {}; }
HWND GetAncestor(HWND /*window*/, UINT /*flags*/) { return {}; }
HWND GetWindow(HWND /*window*/, UINT /*relation*/) { return {}; }
BOOL IsChild(HWND /*parent*/, HWND /*window*/) { return {}; }
BOOL EnumChildWindows(HWND /*parent*/, WNDENUMPROC /*proc*/, LPARAM /*lParam*/) { return {}; }
HWND GetDlgItem(HWND /*dialog*/, int /*id*/) { return {}; }
int GetDlgCtrlID(HWND /*window*/) { return {}; }
HWND ChildWindowFromPoint(HWND /*parent*/, POINT /*pt*/) { return {}; }
HWND WindowFromPoint(POINT /*screenPt*/) { return {}; }
BOOL SetWindowTextA(HWND /*window*/, LPCSTR /*text*/) { return {}; }
int GetWindowTextA(HWND /*window*/, LPSTR /*buf*/, int /*size*/) { return {}; }
int GetWindowTextLengthA(HWND /*window*/) { return {}; }
LONG_PTR GetWindowLongPtrA(HWND /*window*/, int /*index*/) { return {}; }
LONG_PTR SetWindowLongPtrA(HWND /*window*/, int /*index*/, LONG_PTR /*value*/) { return {}; }
LONG GetWindowLongA(HWND /*window*/, int /*index*/) { return {}; }
LONG SetWindowLongA(HWND /*window*/, int /*index*/, LONG /*value*/) { return {}; }
BOOL SetPropA(HWND /*window*/, LPCSTR /*name*/, HANDLE /*data*/) { return {}; }
HANDLE GetPropA(HWND /*window*/, LPCSTR /*name*/) { return {}; }
HANDLE RemovePropA(HWND /*window*/, LPCSTR /*name*/) { return {}; }
BOOL ShowWindow(HWND /*window*/, int /*cmd*/) { return {}; }
BOOL IsWindowVisible(HWND /*window*/) { return {}; }
BOOL EnableWindow(HWND /*window*/, BOOL /*enable*/) { return {}; }
BOOL IsWindowEnabled(HWND /*window*/) { return {}; }
BOOL GetWindowRect(HWND /*window*/, RECT* /*out*/) { return {}; }
BOOL GetClientRect(HWND /*window*/, RECT* /*out*/) { return {}; }
BOOL MoveWindow(HWND /*window*/, int /*x*/, int /*y*/, int /*width*/, int /*height*/, BOOL /*repaint*/) { return {}; }
BOOL SetWindowPos(HWND /*window*/, HWND /*insertAfter*/, int /*x*/, int /*y*/, int /*cx*/, int /*cy*/, UINT /*flags*/) { return {}; }
BOOL ClientToScreen(HWND /*window*/, POINT* /*pt*/) { return {}; }
BOOL ScreenToClient(HWND /*window*/, POINT* /*pt*/) { return {}; }
int MapWindowPoints(HWND /*from*/, HWND /*to*/, POINT* /*points*/, UINT /*count*/) { return {}; }
HWND SetFocus(HWND /*window*/) { return {}; }
HWND GetFocus() { return {}; }
HWND GetActiveWindow() { return {}; }
HWND SetActiveWindow(HWND /*window*/) { return {}; }
HWND SetCapture(HWND /*window*/) { return {}; }
HWND GetCapture() { return {}; }
BOOL ReleaseCapture() { return {}; }
BOOL GetCursorPos(POINT* /*pt*/) { return {}; }
HCURSOR LoadCursorA(HINSTANCE /*instance*/, LPCSTR /*name*/) { return {}; }
HCURSOR SetCursor(HCURSOR /*cursor*/) { return {}; }
LRESULT DefWindowProcA(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return {}; }
LRESULT CallWindowProcA(WNDPROC /*proc*/, HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return {}; }
LRESULT SendMessageA(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return {}; }
LRESULT SendDlgItemMessageA(HWND /*dialog*/, int /*id*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return {}; }
BOOL PostThreadMessageA(DWORD /*threadId*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return {}; }
DWORD GetCurrentThreadId() { return {}; }
void PostQuitMessage(int /*exitCode*/) { }
BOOL GetMessageA(MSG* /*msg*/, HWND /*window*/, UINT /*first*/, UINT /*last*/) { return {}; }
BOOL PeekMessageA(MSG* /*msg*/, HWND /*window*/, UINT /*first*/, UINT /*last*/, UINT /*removeFlags*/) { return {}; }
BOOL WaitMessage() { return {}; }
BOOL TranslateMessage(const MSG* /*msg*/) { return {}; }
LRESULT DispatchMessageA(const MSG* /*msg*/) { return {}; }
LONG GetMessageTime() { return {}; }
DWORD GetTickCount() { return {}; }
UINT_PTR SetTimer(HWND /*window*/, UINT_PTR /*id*/, UINT /*elapse*/, TIMERPROC /*proc*/) { return {}; }
BOOL KillTimer(HWND /*window*/, UINT_PTR /*id*/) { return {}; }
BOOL InvalidateRect(HWND /*window*/, const RECT* /*rect*/, BOOL /*erase*/) { return {}; }
BOOL ValidateRect(HWND /*window*/, const RECT* /*rect*/) { return {}; }
BOOL GetUpdateRect(HWND /*window*/, RECT* /*rect*/, BOOL /*erase*/) { return {}; }
BOOL UpdateWindow(HWND /*window*/) { return {}; }
BOOL RedrawWindow(HWND /*window*/, const RECT* /*rect*/, HRGN /*region*/, UINT /*flags*/) { return {}; }
HDC BeginPaint(HWND /*window*/, PAINTSTRUCT* /*ps*/) { return {}; }
BOOL EndPaint(HWND /*window*/, const PAINTSTRUCT* /*ps*/) { return {}; }
HDC GetDC(HWND /*window*/) { return {}; }
int ReleaseDC(HWND /*window*/, HDC /*dc*/) { return {}; }
HWND CreateDialogIndirectParamA(HINSTANCE /*instance*/, LPCDLGTEMPLATEA /*tmpl*/, HWND /*parent*/, DLGPROC /*proc*/, LPARAM /*param*/) { return {}; }
INT_PTR DialogBoxIndirectParamA(HINSTANCE /*instance*/, LPCDLGTEMPLATEA /*tmpl*/, HWND /*owner*/, DLGPROC /*proc*/, LPARAM /*param*/) { return {}; }
BOOL EndDialog(HWND /*dialog*/, INT_PTR /*result*/) { return {}; }
LRESULT DefDlgProcA(HWND /*dialog*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return {}; }
BOOL IsDialogMessageA(HWND /*dialog*/, MSG* /*msg*/) { return {}; }
BOOL MapDialogRect(HWND /*dialog*/, RECT* /*rect*/) { return {}; }
LONG GetDialogBaseUnits() { return {}; }
BOOL SetDlgItemTextA(HWND /*dialog*/, int /*id*/, LPCSTR /*text*/) { return {}; }
UINT GetDlgItemTextA(HWND /*dialog*/, int /*id*/, LPSTR /*buf*/, int /*size*/) { return {}; }
int16_t GetKeyState(int /*vk*/) { return {}; }
int16_t GetAsyncKeyState(int /*vk*/) { return {}; }
UINT GetDoubleClickTime() { return {}; }
int GetSystemMetrics(int /*index*/) { return {}; }
DWORD GetSysColor(int /*index*/) { return {}; }
BOOL MessageBeep(UINT /*type*/) { return {}; }

namespace k3user {
BOOL PostMessageChecked(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/, DWORD* error) { if (error) *error = ERROR_INVALID_WINDOW_HANDLE; return FALSE; }
bool SelectDisplay(Display /*display*/) { return {}; }
Display CurrentDisplay() { return {}; }
BOOL WriteWindowPng(HWND /*topLevel*/, const char* /*path*/) { return {}; }
void UseManualClock(bool /*manual*/) { }
void AdvanceClock(DWORD /*milliseconds*/) { }
BOOL InjectMouse(HWND /*topLevel*/, UINT /*message*/, int /*x*/, int /*y*/) { return {}; }
BOOL InjectKey(HWND /*topLevel*/, int /*vk*/, bool /*down*/) { return {}; }
BOOL InjectClose(HWND /*topLevel*/) { return {}; }
DWORD LastError() { return {}; }
int PumpMessages() { return {}; }
} // namespace k3user
