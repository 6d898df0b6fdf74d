// WinGdi.h - the drawing calls of our Windows stand-in, on cairo (library
// k3gdi, libk3gdi.so, shared so that a DC or bitmap made in one binary can be
// used in another).
//
// Threads: every call belongs to the UI thread (the thread that runs the
// window procedures). Nothing here locks; the object table is that thread's.
//
// Handles are entries of one table with a generation count: a deleted,
// stale or foreign handle (a window handle, a pointer of any kind) is
// refused with the documented failure value and never dereferenced.
//
// Model, in short:
// - A DC draws into a cairo surface: a window's back buffer (through
//   k3gdi::OpenSurfaceDC, see GdiSurface.h) or the bitmap selected into a
//   memory DC. Logical coordinates map to device coordinates by the viewport
//   origin only (MM_TEXT); device (0,0) lies at the DC's origin on its
//   surface. Drawing is clipped to the DC's own clip rectangle and to the clip
//   region the caller selected (device coordinates).
// - Bitmaps are 24-bit colour (cairo RGB24): no alpha, as GDI's.
// - Lines, fills and regions are aliased and pixel-exact in the GDI sense:
//   a 1-pixel line leaves out its last point, FillRect leaves out the right
//   and bottom edges, a polygon covers the pixels whose centres lie inside
//   it; a polygon fill and the region made from the same points cover the
//   same pixels. Text is antialiased.
// - Pens are solid (every style but PS_NULL draws solid); brushes are solid
//   or null.
// - Fonts come from fontconfig through cairo; a face the system lacks falls
//   back to DejaVu Sans. A negative height is the character (em) height in
//   pixels, a positive one the most the cell (ascent + descent, rounded up)
//   may take, 0 the default (11 pixels).
// - Text in the "A" calls is UTF-8 (this system's ANSI code page); an
//   invalid byte shows as U+FFFD.
#ifndef K3_PLATFORM_GDI_WIN_GDI_H
#define K3_PLATFORM_GDI_WIN_GDI_H

#include "win/ModuleResources.h"
#include "win/WinTypes.h"

#include <cstddef>
#include <cstdint>

#if defined(K3GDI_BUILD)
#define K3GDI_API __attribute__((visibility("default")))
#else
#define K3GDI_API
#endif

// ---------------------------------------------------------------------------
// Structures

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 0;
    WORD bmBitsPixel = 0;
    LPVOID bmBits = nullptr;
};

// The header of a packed device-independent bitmap (40 bytes, little-endian
// in a resource).
struct BITMAPINFOHEADER {
    DWORD biSize = 0;
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 0;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};

struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    char lfFaceName[LF_FACESIZE] = {};
};

struct LOGPEN {
    UINT lopnStyle = 0;
    POINT lopnWidth;
    COLORREF lopnColor = 0;
};

struct LOGBRUSH {
    UINT lbStyle = 0;
    COLORREF lbColor = 0;
    uintptr_t lbHatch = 0;
};

struct TEXTMETRICA {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    LONG tmOverhang = 0;
    BYTE tmFirstChar = 0;
    BYTE tmLastChar = 0;
    BYTE tmDefaultChar = 0;
    BYTE tmBreakChar = 0;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmPitchAndFamily = 0;
    BYTE tmCharSet = 0;
};

// ---------------------------------------------------------------------------
// Constants (the values are Windows')

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr DWORD GDI_ERROR = 0xFFFFFFFF;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;

// Object types (GetObjectType, GetCurrentObject).
constexpr UINT OBJ_PEN = 1;
constexpr UINT OBJ_BRUSH = 2;
constexpr UINT OBJ_DC = 3;
constexpr UINT OBJ_FONT = 6;
constexpr UINT OBJ_BITMAP = 7;
constexpr UINT OBJ_REGION = 8;
constexpr UINT OBJ_MEMDC = 10;

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;
constexpr int PS_DASHDOTDOT = 4;
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;

// Brush styles.
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;

// Raster operations.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Polygon fill modes.
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

// Text alignment (TextOutA).
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;

// DrawTextA formats.
constexpr UINT DT_TOP = 0x0;
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_VCENTER = 0x4;
constexpr UINT DT_BOTTOM = 0x8;
constexpr UINT DT_WORDBREAK = 0x10;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_EXPANDTABS = 0x40;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_CALCRECT = 0x400;
constexpr UINT DT_NOPREFIX = 0x800;

// Region results and combinations.
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

// Device capabilities.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int RC_BITBLT = 0x1;
constexpr int RC_DI_BITMAP = 0x80;
constexpr int RC_STRETCHBLT = 0x800;

// Fonts.
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr DWORD ANSI_CHARSET = 0;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD DRAFT_QUALITY = 1;
constexpr DWORD PROOF_QUALITY = 2;
constexpr DWORD NONANTIALIASED_QUALITY = 3;
constexpr DWORD ANTIALIASED_QUALITY = 4;
constexpr DWORD CLEARTYPE_QUALITY = 5;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FF_DONTCARE = 0;

// DIBs.
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

// ---------------------------------------------------------------------------
// Device contexts. [UI thread]

// A memory DC with the stock 1x1 bitmap selected; select a bitmap to draw
// into it. `reference` is accepted and ignored. Null on failure.
K3GDI_API HDC CreateCompatibleDC(HDC reference);
// Deletes a memory DC (or closes a surface DC), deselecting its objects.
K3GDI_API BOOL DeleteDC(HDC dc);
// Saves pens, brush, font, bitmap, colours, modes, viewport origin, clip
// region and current position; returns the new depth (> 0) or 0.
K3GDI_API int SaveDC(HDC dc);
// `saved` > 0: that depth; < 0: relative to the current one (-1 the last).
// An object of a saved state deleted since falls back to the stock default.
K3GDI_API BOOL RestoreDC(HDC dc, int saved);
K3GDI_API int GetDeviceCaps(HDC dc, int index);
K3GDI_API BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
K3GDI_API BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
K3GDI_API BOOL GetViewportOrgEx(HDC dc, POINT* origin);

// Clipping: rectangles in logical, regions in device coordinates. Return the
// kind of the resulting clip region (NULLREGION, SIMPLEREGION,
// COMPLEXREGION) or ERROR. SelectClipRgn copies the region; null removes
// the clip region.
K3GDI_API int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
K3GDI_API int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
K3GDI_API int SelectClipRgn(HDC dc, HRGN region);
// The smallest rectangle around the visible area, logical coordinates.
K3GDI_API int GetClipBox(HDC dc, RECT* box);

// ---------------------------------------------------------------------------
// Objects. [UI thread]

// Selects a pen, brush, font or bitmap (memory DCs only; a bitmap can be in
// one DC at a time) and returns the one it replaces; a region selects the
// clip region and returns its kind. Null on failure.
K3GDI_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
K3GDI_API HGDIOBJ GetCurrentObject(HDC dc, UINT type);
// Fails (FALSE) for an invalid handle or an object selected into a DC.
// Stock objects are never deleted (TRUE, nothing happens).
K3GDI_API BOOL DeleteObject(HGDIOBJ object);
K3GDI_API HGDIOBJ GetStockObject(int which);
K3GDI_API DWORD GetObjectType(HGDIOBJ object);
// BITMAP for a bitmap, LOGPEN for a pen, LOGBRUSH for a brush, LOGFONTA for
// a font. Returns the bytes written, or the size needed when `out` is null;
// 0 on failure or a short buffer.
K3GDI_API int GetObjectA(HGDIOBJ object, int size, LPVOID out);

// ---------------------------------------------------------------------------
// Bitmaps and block transfers. [UI thread]

// A black bitmap of the given size (1 to 16384 pixels each way). Null on
// failure.
K3GDI_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A 32-bit top-down section only (negative biHeight, BI_RGB): *bits gets the
// pixel rows, 4 bytes B, G, R, unused each, stride 4 x width. Null otherwise.
K3GDI_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                   DWORD offset);
// Raster operations: SRCCOPY, SRCPAINT, SRCAND, SRCINVERT, NOTSRCCOPY,
// DSTINVERT, PATCOPY, BLACKNESS, WHITENESS. `source` may be null for the
// operations that do not read it.
K3GDI_API BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                      DWORD rop);
// Nearest-neighbour. A negative width or height mirrors; the rectangle then
// spans [x + width, x), so (x = 3, width = -3) reads columns 2, 1, 0.
K3GDI_API BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                          int sourceWidth, int sourceHeight, DWORD rop);
// Copies the pixels of `source` that differ from `transparent`.
K3GDI_API BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                              int sourceWidth, int sourceHeight, UINT transparent);
// CLR_INVALID outside the visible area or when the DC cannot be read.
K3GDI_API COLORREF GetPixel(HDC dc, int x, int y);
K3GDI_API COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);

// ---------------------------------------------------------------------------
// Pens, brushes, shapes. [UI thread]

K3GDI_API HPEN CreatePen(int style, int width, COLORREF colour);
K3GDI_API HBRUSH CreateSolidBrush(COLORREF colour);
K3GDI_API HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);

K3GDI_API int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
K3GDI_API int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
K3GDI_API BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
K3GDI_API BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
K3GDI_API BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
K3GDI_API BOOL LineTo(HDC dc, int x, int y);
K3GDI_API BOOL Polyline(HDC dc, const POINT* points, int count);
K3GDI_API BOOL Polygon(HDC dc, const POINT* points, int count);
K3GDI_API int SetPolyFillMode(HDC dc, int mode);
K3GDI_API int GetPolyFillMode(HDC dc);

// ---------------------------------------------------------------------------
// Regions. [UI thread]

K3GDI_API HRGN CreateRectRgn(int left, int top, int right, int bottom);
K3GDI_API HRGN CreateRectRgnIndirect(const RECT* rect);
// ALTERNATE or WINDING; null for fewer than one point, a bad mode or a
// shape more than 65536 pixels tall.
K3GDI_API HRGN CreatePolygonRgn(const POINT* points, int count, int mode);
K3GDI_API BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
// `dest` may be one of the sources; RGN_COPY ignores `source2`.
K3GDI_API int CombineRgn(HRGN dest, HRGN source1, HRGN source2, int mode);
K3GDI_API int OffsetRgn(HRGN region, int dx, int dy);
K3GDI_API BOOL PtInRegion(HRGN region, int x, int y);
K3GDI_API BOOL RectInRegion(HRGN region, const RECT* rect);
K3GDI_API int GetRgnBox(HRGN region, RECT* box);
K3GDI_API BOOL EqualRgn(HRGN a, HRGN b);
K3GDI_API BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);

// ---------------------------------------------------------------------------
// Fonts and text. [UI thread]

K3GDI_API HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                            DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                            DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face);
K3GDI_API HFONT CreateFontIndirectA(const LOGFONTA* font);

K3GDI_API COLORREF SetTextColor(HDC dc, COLORREF colour);
K3GDI_API COLORREF GetTextColor(HDC dc);
K3GDI_API COLORREF SetBkColor(HDC dc, COLORREF colour);
K3GDI_API COLORREF GetBkColor(HDC dc);
K3GDI_API int SetBkMode(HDC dc, int mode);
K3GDI_API int GetBkMode(HDC dc);
K3GDI_API UINT SetTextAlign(HDC dc, UINT align);
K3GDI_API UINT GetTextAlign(HDC dc);

// `length` bytes of `text` (no terminator needed).
K3GDI_API BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
// `length` -1: up to the terminator. Returns the text's height (with
// DT_VCENTER or DT_BOTTOM: from rect->top to the text's bottom), 0 on
// failure. DT_CALCRECT measures into *rect and draws nothing. Unless
// DT_NOPREFIX, '&' marks the next character (drawn without the '&') and
// "&&" draws one '&'.
K3GDI_API int DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format);
K3GDI_API BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);
K3GDI_API BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);

// ---------------------------------------------------------------------------
// Bitmaps from a module's resources.

namespace k3gdi {
// A bitmap from a packed DIB: BITMAPINFOHEADER (40 bytes or a larger
// version header) with 24 or 32 bits per pixel, BI_RGB, bottom-up or
// top-down, rows padded to 4 bytes; a colour table of biClrUsed entries may
// sit between header and pixels. Null for anything malformed: short or
// truncated data, other depths or compressions, a width or height of 0 or
// beyond 16384. Reads nothing outside [dib, dib + size). [UI thread]
K3GDI_API HBITMAP CreateBitmapFromDib(const void* dib, size_t size);
} // namespace k3gdi

// [UI thread] Loads bitmap resource `name` (MAKEINTRESOURCEA(id)) of the
// binary holding `module` (null: the calling binary). Inline so that it runs
// in the caller's binary, the only one that can read its resources. Named
// (string) bitmaps are not supported: null.
inline HBITMAP LoadBitmapA(HINSTANCE module, LPCSTR name)
{
    if (name == nullptr || !IS_INTRESOURCE(name))
        return nullptr;
    ModuleResource res{};
    if (!FindModuleResource(module, "BITMAP", static_cast<int>(reinterpret_cast<uintptr_t>(name)), &res))
        return nullptr;
    return k3gdi::CreateBitmapFromDib(res.data, res.size);
}

// The undecorated names, as an ANSI build of Windows code spells them.
inline HBITMAP LoadBitmap(HINSTANCE module, LPCSTR name) { return LoadBitmapA(module, name); }
inline int GetObject(HGDIOBJ object, int size, LPVOID out) { return GetObjectA(object, size, out); }
inline HFONT CreateFontIndirect(const LOGFONTA* font) { return CreateFontIndirectA(font); }
inline HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                        DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                        DWORD quality, DWORD pitchAndFamily, LPCSTR face)
{
    return CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                       outPrecision, clipPrecision, quality, pitchAndFamily, face);
}
inline BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int length) { return TextOutA(dc, x, y, text, length); }
inline int DrawText(HDC dc, LPCSTR text, int length, RECT* rect, UINT format)
{
    return DrawTextA(dc, text, length, rect, format);
}
inline BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int length, SIZE* size)
{
    return GetTextExtentPoint32A(dc, text, length, size);
}
inline BOOL GetTextMetrics(HDC dc, TEXTMETRICA* metrics) { return GetTextMetricsA(dc, metrics); }
using LOGFONT = LOGFONTA;
using TEXTMETRIC = TEXTMETRICA;

#endif // K3_PLATFORM_GDI_WIN_GDI_H
