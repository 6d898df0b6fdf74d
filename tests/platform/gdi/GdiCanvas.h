// GdiCanvas.h - a white image surface with a DC over it, read back pixel by
// pixel, for the k3gdi tests.
#ifndef K3_TESTS_PLATFORM_GDI_CANVAS_H
#define K3_TESTS_PLATFORM_GDI_CANVAS_H

#include "GdiSurface.h"
#include "WinGdi.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

class Canvas {
public:
    // A DC over the whole surface unless told an origin and a clip.
    Canvas(int width, int height) : Canvas(width, height, 0, 0, RECT{0, 0, width, height}) {}
    Canvas(int width, int height, int originX, int originY, const RECT& clip)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height))
    {
        cairo_t* cr = cairo_create(surface_);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
        dc_ = k3gdi::OpenSurfaceDC(surface_, originX, originY, clip);
    }
    ~Canvas()
    {
        k3gdi::CloseSurfaceDC(dc_);
        cairo_surface_destroy(surface_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return dc_; }
    cairo_surface_t* surface() const { return surface_; }

    // The pixel at (x, y) of the surface itself (not through the DC).
    COLORREF At(int x, int y) const
    {
        cairo_surface_flush(surface_);
        const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        uint32_t px = 0;
        std::memcpy(&px, row + x * 4, 4);
        return RGB(BYTE(px >> 16), BYTE(px >> 8), BYTE(px));
    }

    // Number of pixels in [left, right) x [top, bottom) that are `colour`.
    int Count(COLORREF colour, int left, int top, int right, int bottom) const
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                n += At(x, y) == colour;
        return n;
    }

private:
    cairo_surface_t* surface_;
    HDC dc_ = nullptr;
};

#endif // K3_TESTS_PLATFORM_GDI_CANVAS_H
