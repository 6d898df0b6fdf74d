// GdiSurface.h - where k3gdi meets the window system: a DC over a cairo
// surface (a top-level window's back buffer; child windows paint into it at
// their offset) and the cairo surface behind a bitmap.
#ifndef K3_PLATFORM_GDI_GDI_SURFACE_H
#define K3_PLATFORM_GDI_GDI_SURFACE_H

#include "WinGdi.h"

#include <cairo.h>

#include <cstddef>

namespace k3gdi {

// [UI thread] A DC drawing into `target` with its (0,0) at (originX,
// originY) of the target and every drawing clipped to `clip` (target
// coordinates). The DC holds a reference on `target` until CloseSurfaceDC.
// Null for a null or failed surface.
K3GDI_API HDC OpenSurfaceDC(cairo_surface_t* target, int originX, int originY, const RECT& clip);
// [UI thread] Ends a DC from OpenSurfaceDC; the drawing is flushed to the
// target. Ignores anything else.
K3GDI_API void CloseSurfaceDC(HDC dc);
K3GDI_API HBITMAP CreateBitmapFromDib(const void* dib, size_t size);
// [UI thread] The image surface (CAIRO_FORMAT_RGB24) behind a bitmap,
// borrowed: valid while the bitmap lives. Null for an invalid handle.
K3GDI_API cairo_surface_t* BitmapSurface(HBITMAP bitmap);

} // namespace k3gdi

#endif // K3_PLATFORM_GDI_GDI_SURFACE_H
