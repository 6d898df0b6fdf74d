// Packed DIBs as the module carries its bitmaps: a 40-byte BITMAPINFOHEADER,
// then 32 bpp BI_RGB rows bottom-up, bytes B, G, R, A with A = 255.
#include "Art.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace k3art {
namespace {

// Writes the low byte first whatever the host's byte order, as a DIB header requires: 40 becomes
// the hex bytes 28 00 00 00.
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

uint32_t get32(const uint8_t* p)
{
    // Each byte is widened to 32 bits before its shift, because p[3] << 24 on a plain int could
    // run into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

// `s` must be an image surface with 32-bit pixels, since its rows are read as uint32_t. A 50 x 19
// picture gives 40 + 50 * 19 * 4 = 3840 bytes.
std::vector<uint8_t> ToDib(cairo_surface_t* s)
{
    // Pending drawing has to reach the pixel memory before it is read directly.
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s);
    const int h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* px = cairo_image_surface_get_data(s);

    std::vector<uint8_t> b;
    b.reserve(40 + static_cast<size_t>(w) * h * 4);
    put32(b, 40);
    put32(b, static_cast<uint32_t>(w));
    put32(b, static_cast<uint32_t>(h)); // positive: bottom-up
    put16(b, 1);                        // planes
    put16(b, 32);                       // bits per pixel
    put32(b, 0);                        // BI_RGB
    put32(b, static_cast<uint32_t>(w * h * 4));
    put32(b, 2835); // 72 dpi in pixels per metre
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    // The last row goes out first. Source rows are `stride` bytes apart, which may exceed w * 4;
    // output rows of 4-byte pixels need no padding.
    for (int y = h - 1; y >= 0; --y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(px + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            // The pictures are drawn opaque; cairo's premultiplied ARGB is then
            // the plain colour.
            const uint32_t p = row[x];
            // Low byte first turns the pixel 0xFF2F8FFF into FF 8F 2F and then the fixed alpha.
            b.push_back(static_cast<uint8_t>(p & 0xFF));
            b.push_back(static_cast<uint8_t>((p >> 8) & 0xFF));
            b.push_back(static_cast<uint8_t>((p >> 16) & 0xFF));
            b.push_back(255);
        }
    }
    return b;
}

cairo_surface_t* FromDib(const std::vector<uint8_t>& dib)
{
    if (dib.size() < 40 || get32(dib.data()) != 40)
        return nullptr;
    const int w = static_cast<int>(get32(dib.data() + 4));
    const int h = static_cast<int>(get32(dib.data() + 8));
    // A top-down DIB has a negative height and is refused here too. Byte 14 is the low byte of the
    // bit count.
    if (w <= 0 || h <= 0 || dib[14] != 32 || dib.size() < 40 + static_cast<size_t>(w) * h * 4)
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* px = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const uint8_t* src = dib.data() + 40;
    // `src` runs forward through the file while y counts down, which undoes the bottom-up order.
    // The stored alpha is ignored and replaced by 0xFF.
    for (int y = h - 1; y >= 0; --y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(px + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x, src += 4)
            row[x] = 0xFF000000u | static_cast<uint32_t>(src[2]) << 16 | static_cast<uint32_t>(src[1]) << 8 | src[0];
    }
    // The pixels were written behind cairo's back, so it must be told before it draws from the
    // surface.
    cairo_surface_mark_dirty(s);
    return s;
}

} // namespace k3art
