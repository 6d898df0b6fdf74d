// WinTypes.h - handle and scalar types of our Windows stand-ins. Handles are
// opaque pointers; a module handle is any address inside the module (the
// dynamic loader's handle is not needed to find a module's own data).
#ifndef K3_PLATFORM_WIN_TYPES_H
#define K3_PLATFORM_WIN_TYPES_H

#include "../com/ComTypes.h"
#include <cstdint>

using HANDLE = void*;
using HINSTANCE = void*;
using HMODULE = void*;
using HWND = void*;
using HKEY = struct HKEY__*;
using PHKEY = HKEY*;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LPCSTR = const char*;
using LPSTR = char*;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
using LPVOID = void*;
using LPCVOID = const void*;
using REGSAM = DWORD;

// Drawing and window-side handles: opaque, given meaning by the library that
// hands them out (k3gdi for the GDI objects, k3user for cursors, icons and
// menus).
using HDC = void*;
using HGDIOBJ = void*;
using HBITMAP = void*;
using HPEN = void*;
using HBRUSH = void*;
using HFONT = void*;
using HRGN = void*;
using HCURSOR = void*;
using HICON = void*;
using HMENU = void*;

// A colour word: 0x00BBGGRR.
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue)
{
    return COLORREF(red) | (COLORREF(green) << 8) | (COLORREF(blue) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }

// A point in device or logical pixels, y down.
struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

// A rectangle: 32-bit left, top, right, bottom (right and bottom exclusive).
struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct SIZE {
    int32_t cx = 0;
    int32_t cy = 0;
};

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Resource names: a small integer id travels in the name pointer, as on
// Windows. Guarded so that every header of ours may rely on them.
#ifndef MAKEINTRESOURCEA
#define MAKEINTRESOURCEA(id) (reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<WORD>(id))))
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(name) ((reinterpret_cast<uintptr_t>(name) >> 16) == 0)
#endif

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// Windows system error codes (what GetLastError and the registry functions
// return). HRESULT_FROM_WIN32 turns them into the 0x8007xxxx form.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_READ_FAULT = 30;
constexpr LONG ERROR_NOT_SUPPORTED = 50;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_MOD_NOT_FOUND = 126;
constexpr LONG ERROR_PROC_NOT_FOUND = 127;
constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr LONG ERROR_BUSY = 170;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_NOACCESS = 998;
constexpr LONG ERROR_CANTOPEN = 1011;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr LONG ERROR_TRANSACTION_NOT_ACTIVE = 6701;
constexpr LONG ERROR_TRANSACTION_REQUEST_NOT_VALID = 6703;

#endif // K3_PLATFORM_WIN_TYPES_H
