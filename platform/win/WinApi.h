// WinApi.h - the few Windows calls beyond COM and the registry that the
// plug-in and our host use: module file names, the last-error code, text
// conversion between the ANSI code page and UTF-16 and a message box.
// Windows and their messages are the window system's (user/WinUser.h).
//
// The ANSI code page is UTF-8 here. The last-error code is per thread and per
// module: every module links its own copy of this library, so a module sees
// what the calls it made itself set, which is how every caller uses it.
#ifndef K3_PLATFORM_WIN_API_H
#define K3_PLATFORM_WIN_API_H

#include "WinTypes.h"

// ---------------------------------------------------------------------------
// Last error

// [any thread] The calling thread's last error code of this module.
DWORD GetLastError();
void SetLastError(DWORD err);

// ---------------------------------------------------------------------------
// Modules

// The handle of the module (executable or shared library) that contains
// address: the module's load address, so that every address inside one module
// gives the same handle. Null when the address is in no module. [any thread]
HMODULE ModuleHandleOf(const void* addressInsideModule);

// Writes the absolute file name of the module that contains the address
// `module` (null: the executable) into buf, terminated. Returns its length
// without the terminator. As on Windows, a name longer than the buffer is cut
// to size - 1 characters, terminated, and size is returned with last error
// ERROR_INSUFFICIENT_BUFFER; callers must treat a result >= size as failure.
// An address in no module returns 0 with ERROR_MOD_NOT_FOUND. [any thread]
DWORD GetModuleFileNameA(HMODULE module, LPSTR buf, DWORD size);

// ---------------------------------------------------------------------------
// Text conversion

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// UTF-8 (CP_ACP or CP_UTF8) to UTF-16. cbMulti -1: the text is terminated and
// the terminator is converted too. cchWide 0: returns the characters needed
// and writes nothing. Returns the characters written, or 0 with last error
// ERROR_INSUFFICIENT_BUFFER (buffer too small), ERROR_INVALID_PARAMETER (null
// text, other code pages) or ERROR_NO_UNICODE_TRANSLATION (invalid input with
// MB_ERR_INVALID_CHARS; without it invalid bytes become U+FFFD). [any thread]
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multi, int cbMulti, LPWSTR wide, int cchWide);

// UTF-16 to UTF-8, the same rules the other way (unpaired surrogates become
// U+FFFD unless WC_ERR_INVALID_CHARS). defaultChar is ignored; *usedDefault,
// if given, tells whether a replacement was made.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWide, LPSTR multi, int cbMulti,
                        LPCSTR defaultChar, BOOL* usedDefault);

// ---------------------------------------------------------------------------
// Message box

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = 0x40;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// There is no desktop: the box is one line "caption: text" on stderr, and the
// call returns at once with the first button of the set (IDOK for MB_OK).
// A null caption reads "Error", as on Windows. [any thread]
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// What window calls report for a handle that is no window (user/WinUser.h).
constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;

#endif // K3_PLATFORM_WIN_API_H
