// Gdi.cpp - k3gdi, first cut: every call fails until the drawing lands.
#include "GdiSurface.h"
#include "WinGdi.h"

#include <cairo.h>

HDC CreateCompatibleDC(HDC /*reference*/)
{
    return nullptr;
}

BOOL DeleteDC(HDC /*dc*/)
{
    return 0;
}

int SaveDC(HDC /*dc*/)
{
    return 0;
}

BOOL RestoreDC(HDC /*dc*/, int /*saved*/)
{
    return 0;
}

int GetDeviceCaps(HDC /*dc*/, int /*index*/)
{
    return 0;
}

BOOL SetViewportOrgEx(HDC /*dc*/, int /*x*/, int /*y*/, POINT* /*previous*/)
{
    return 0;
}

BOOL OffsetViewportOrgEx(HDC /*dc*/, int /*dx*/, int /*dy*/, POINT* /*previous*/)
{
    return 0;
}

BOOL GetViewportOrgEx(HDC /*dc*/, POINT* /*origin*/)
{
    return 0;
}

int IntersectClipRect(HDC /*dc*/, int /*left*/, int /*top*/, int /*right*/, int /*bottom*/)
{
    return 0;
}

int ExcludeClipRect(HDC /*dc*/, int /*left*/, int /*top*/, int /*right*/, int /*bottom*/)
{
    return 0;
}

int SelectClipRgn(HDC /*dc*/, HRGN /*region*/)
{
    return 0;
}

int GetClipBox(HDC /*dc*/, RECT* /*box*/)
{
    return 0;
}

HGDIOBJ SelectObject(HDC /*dc*/, HGDIOBJ /*object*/)
{
    return nullptr;
}

HGDIOBJ GetCurrentObject(HDC /*dc*/, UINT /*type*/)
{
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ /*object*/)
{
    return 0;
}

HGDIOBJ GetStockObject(int /*which*/)
{
    return nullptr;
}

DWORD GetObjectType(HGDIOBJ /*object*/)
{
    return 0;
}

int GetObjectA(HGDIOBJ /*object*/, int /*size*/, LPVOID /*out*/)
{
    return 0;
}

HBITMAP CreateCompatibleBitmap(HDC /*dc*/, int /*width*/, int /*height*/)
{
    return nullptr;
}

HBITMAP CreateDIBSection(HDC /*dc*/, const BITMAPINFO* /*info*/, UINT /*usage*/, void** /*bits*/, HANDLE /*section*/, DWORD /*offset*/)
{
    return nullptr;
}

BOOL BitBlt(HDC /*dest*/, int /*x*/, int /*y*/, int /*width*/, int /*height*/, HDC /*source*/, int /*sourceX*/, int /*sourceY*/, DWORD /*rop*/)
{
    return 0;
}

BOOL StretchBlt(HDC /*dest*/, int /*x*/, int /*y*/, int /*width*/, int /*height*/, HDC /*source*/, int /*sourceX*/, int /*sourceY*/, int /*sourceWidth*/, int /*sourceHeight*/, DWORD /*rop*/)
{
    return 0;
}

BOOL TransparentBlt(HDC /*dest*/, int /*x*/, int /*y*/, int /*width*/, int /*height*/, HDC /*source*/, int /*sourceX*/, int /*sourceY*/, int /*sourceWidth*/, int /*sourceHeight*/, UINT /*transparent*/)
{
    return 0;
}

COLORREF GetPixel(HDC /*dc*/, int /*x*/, int /*y*/)
{
    return CLR_INVALID;
}

COLORREF SetPixel(HDC /*dc*/, int /*x*/, int /*y*/, COLORREF /*colour*/)
{
    return CLR_INVALID;
}

HPEN CreatePen(int /*style*/, int /*width*/, COLORREF /*colour*/)
{
    return nullptr;
}

HBRUSH CreateSolidBrush(COLORREF /*colour*/)
{
    return nullptr;
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* /*brush*/)
{
    return nullptr;
}

int FillRect(HDC /*dc*/, const RECT* /*rect*/, HBRUSH /*brush*/)
{
    return 0;
}

int FrameRect(HDC /*dc*/, const RECT* /*rect*/, HBRUSH /*brush*/)
{
    return 0;
}

BOOL Rectangle(HDC /*dc*/, int /*left*/, int /*top*/, int /*right*/, int /*bottom*/)
{
    return 0;
}

BOOL Ellipse(HDC /*dc*/, int /*left*/, int /*top*/, int /*right*/, int /*bottom*/)
{
    return 0;
}

BOOL MoveToEx(HDC /*dc*/, int /*x*/, int /*y*/, POINT* /*previous*/)
{
    return 0;
}

BOOL LineTo(HDC /*dc*/, int /*x*/, int /*y*/)
{
    return 0;
}

BOOL Polyline(HDC /*dc*/, const POINT* /*points*/, int /*count*/)
{
    return 0;
}

BOOL Polygon(HDC /*dc*/, const POINT* /*points*/, int /*count*/)
{
    return 0;
}

int SetPolyFillMode(HDC /*dc*/, int /*mode*/)
{
    return 0;
}

int GetPolyFillMode(HDC /*dc*/)
{
    return 0;
}

HRGN CreateRectRgn(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/)
{
    return nullptr;
}

HRGN CreateRectRgnIndirect(const RECT* /*rect*/)
{
    return nullptr;
}

HRGN CreatePolygonRgn(const POINT* /*points*/, int /*count*/, int /*mode*/)
{
    return nullptr;
}

BOOL SetRectRgn(HRGN /*region*/, int /*left*/, int /*top*/, int /*right*/, int /*bottom*/)
{
    return 0;
}

int CombineRgn(HRGN /*dest*/, HRGN /*source1*/, HRGN /*source2*/, int /*mode*/)
{
    return 0;
}

int OffsetRgn(HRGN /*region*/, int /*dx*/, int /*dy*/)
{
    return 0;
}

BOOL PtInRegion(HRGN /*region*/, int /*x*/, int /*y*/)
{
    return 0;
}

BOOL RectInRegion(HRGN /*region*/, const RECT* /*rect*/)
{
    return 0;
}

int GetRgnBox(HRGN /*region*/, RECT* /*box*/)
{
    return 0;
}

BOOL EqualRgn(HRGN /*a*/, HRGN /*b*/)
{
    return 0;
}

BOOL FillRgn(HDC /*dc*/, HRGN /*region*/, HBRUSH /*brush*/)
{
    return 0;
}

HFONT CreateFontA(int /*height*/, int /*width*/, int /*escapement*/, int /*orientation*/, int /*weight*/, DWORD /*italic*/, DWORD /*underline*/, DWORD /*strikeOut*/, DWORD /*charSet*/, DWORD /*outPrecision*/, DWORD /*clipPrecision*/, DWORD /*quality*/, DWORD /*pitchAndFamily*/, LPCSTR /*face*/)
{
    return nullptr;
}

HFONT CreateFontIndirectA(const LOGFONTA* /*font*/)
{
    return nullptr;
}

COLORREF SetTextColor(HDC /*dc*/, COLORREF /*colour*/)
{
    return CLR_INVALID;
}

COLORREF GetTextColor(HDC /*dc*/)
{
    return CLR_INVALID;
}

COLORREF SetBkColor(HDC /*dc*/, COLORREF /*colour*/)
{
    return CLR_INVALID;
}

COLORREF GetBkColor(HDC /*dc*/)
{
    return CLR_INVALID;
}

int SetBkMode(HDC /*dc*/, int /*mode*/)
{
    return 0;
}

int GetBkMode(HDC /*dc*/)
{
    return 0;
}

UINT SetTextAlign(HDC /*dc*/, UINT /*align*/)
{
    return 0;
}

UINT GetTextAlign(HDC /*dc*/)
{
    return 0;
}

BOOL TextOutA(HDC /*dc*/, int /*x*/, int /*y*/, LPCSTR /*text*/, int /*length*/)
{
    return 0;
}

int DrawTextA(HDC /*dc*/, LPCSTR /*text*/, int /*length*/, RECT* /*rect*/, UINT /*format*/)
{
    return 0;
}

BOOL GetTextExtentPoint32A(HDC /*dc*/, LPCSTR /*text*/, int /*length*/, SIZE* /*size*/)
{
    return 0;
}

BOOL GetTextMetricsA(HDC /*dc*/, TEXTMETRICA* /*metrics*/)
{
    return 0;
}

namespace k3gdi {
HBITMAP CreateBitmapFromDib(const void* /*dib*/, size_t /*size*/)
{
    return nullptr;
}
} // namespace k3gdi

namespace k3gdi {
HDC OpenSurfaceDC(cairo_surface_t* /*target*/, int /*originX*/, int /*originY*/, const RECT& /*clip*/)
{
    return nullptr;
}
} // namespace k3gdi

namespace k3gdi {
void CloseSurfaceDC(HDC /*dc*/)
{

}
} // namespace k3gdi

namespace k3gdi {
cairo_surface_t* BitmapSurface(HBITMAP /*bitmap*/)
{
    return nullptr;
}
} // namespace k3gdi
