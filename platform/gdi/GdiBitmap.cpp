// GdiBitmap.cpp - bitmaps (RGB24 cairo image surfaces), packed DIBs from
// resources, and the block transfers. UI thread.
#include "GdiInternal.h"
#include "GdiSurface.h"

#include <algorithm>
#include <cstring>

using namespace k3gdi::detail;

namespace {

// Both limits apply at once: 8192 by 8192 is exactly 2^26 pixels and passes, while 16384 by 16384
// keeps to the side limit but is four times over the pixel limit.
constexpr int kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t(1) << 26;

// Takes 64-bit values so that a height negated from the smallest int still fits. The side tests
// come first and stop the evaluation, so the product is formed from small numbers and cannot
// overflow.
bool SizeAllowed(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// Null when the size is refused, when cairo cannot make the surface or when the handle table is
// full. Once the surface is stored in the Bitmap it belongs to it and must not be destroyed
// separately.
HBITMAP NewBitmap(int width, int height, bool dibSection)
{
    if (!SizeAllowed(width, height))
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // cairo reports failure through an error surface, not a null pointer, so the status has to be
    // asked for.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    auto b = std::make_unique<Bitmap>();
    b->surface = s;
    b->width = width;
    b->height = height;
    b->dibSection = dibSection;
    return Insert(std::move(b));
}

// Assembles the value byte by byte, so p needs no alignment and the host's byte order does not
// matter. The widening before each shift keeps a top byte of 0x80 or more out of the sign bit of
// an int. The caller checks that four bytes are there.
uint32_t ReadU32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t ReadU16(const unsigned char* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// 0x00RRGGBB of a COLORREF, the way an RGB24 pixel holds it.
uint32_t PixelOf(COLORREF c)
{
    // A COLORREF has red in its low byte, so the outer channels trade places: RGB(255, 128, 0) is
    // 0x000080FF and becomes 0xFF8000.
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// What a block transfer reads from: the source DC's surface and where the
// source's logical (0,0) lies on it.
struct Source {
    cairo_surface_t* surface = nullptr; // referenced
    double offsetX = 0;
    double offsetY = 0;
    // Releases the reference on every way out of a transfer. Pass a Source by reference: a copied
    // one would release the same surface twice.
    ~Source()
    {
        if (surface != nullptr)
            cairo_surface_destroy(surface);
    }
};

// A copy of the whole surface when source and destination share it, so that
// overlapping copies read the old pixels.
bool OpenSource(Dc& src, const Dc& dest, Source& out)
{
    // Added to a logical source coordinate, these give the position on the target surface:
    // viewport first, then the DC's origin on its target.
    out.offsetX = double(src.origin.x) + src.st.viewport.x;
    out.offsetY = double(src.origin.y) + src.st.viewport.y;
    cairo_surface_flush(src.target);
    if (src.target != dest.target) {
        // Takes a reference of its own so that ~Source can release the surface the same way
        // whether it is shared or a private copy.
        out.surface = cairo_surface_reference(src.target);
        return true;
    }
    int w = 0, h = 0;
    if (cairo_surface_get_type(src.target) == CAIRO_SURFACE_TYPE_IMAGE) {
        w = cairo_image_surface_get_width(src.target);
        h = cairo_image_surface_get_height(src.target);
    } else {
        // Other surface types have no size query here. The bounds are in target coordinates, so
        // their right and bottom edges are enough for a copy that starts at the target's (0,0),
        // and the offsets above stay valid for it.
        w = src.bounds.right;
        h = src.bounds.bottom;
    }
    if (w <= 0 || h <= 0)
        return false;
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(copy);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, src.target, 0, 0);
    cairo_paint(cr);
    // A cairo context keeps its first error, so one check after painting covers the creation of
    // the copy, the source and the paint.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!ok) {
        cairo_surface_destroy(copy);
        return false;
    }
    out.surface = copy;
    return true;
}

// The pattern that puts source rectangle (sx, sy, sw, sh) onto destination
// rectangle (x, y, w, h), logical coordinates, mirrored where the signs of
// the sizes differ; nearest-neighbour.
cairo_pattern_t* MakePattern(const Source& src, int x, int y, int w, int h, int sx, int sy, int sw, int sh)
{
    // Only differing signs mirror. With w = -10 and sw = -10 both rectangles run backwards and the
    // picture comes out the normal way round.
    const bool mirrorX = (w < 0) != (sw < 0);
    const bool mirrorY = (h < 0) != (sh < 0);
    // From here on the rectangles are given by their smaller corner and positive size. The sums
    // are made in double because x + w may not fit an int.
    const double dx0 = std::min(double(x), double(x) + w), dy0 = std::min(double(y), double(y) + h);
    const double aw = std::abs(double(w)), ah = std::abs(double(h));
    const double sx0 = std::min(double(sx), double(sx) + sw) + src.offsetX;
    const double sy0 = std::min(double(sy), double(sy) + sh) + src.offsetY;
    const double asw = std::abs(double(sw)), ash = std::abs(double(sh));
    // Source pixels per destination pixel. Callers must have turned away zero sizes, or this
    // divides by zero.
    const double ax = asw / aw, ay = ash / ah;
    cairo_matrix_t m;
    // A cairo pattern matrix maps destination to source, the reverse of a drawing transform. For x
    // = 10, w = 20, sx = 0, sw = 10 and no offset, ax is 0.5 and the shift -5, so 10 maps to 0 and
    // 30 to 10. Mirrored, the factor is -0.5 and the shift 15, so 10 maps to 10 and 30 to 0.
    cairo_matrix_init(&m, mirrorX ? -ax : ax, 0, 0, mirrorY ? -ay : ay, mirrorX ? sx0 + asw + ax * dx0 : sx0 - ax * dx0,
                      mirrorY ? sy0 + ash + ay * dy0 : sy0 - ay * dy0);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(src.surface);
    cairo_pattern_set_matrix(p, &m);
    // Nearest-neighbour never mixes colours, which the exact key comparison in TransparentBlt and
    // the bitwise operations in Blt depend on.
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    // Positions outside the source surface read as transparent. TransparentBlt recognises them by
    // their zero alpha and keeps the destination there.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_NONE);
    return p;
}

// Renders `pattern` (or, when null, the destination's own pixels) over the
// logical rectangle `box` into a new image of the box's size.
cairo_surface_t* Capture(const Dc& dest, cairo_pattern_t* pattern, const RECT& box, cairo_format_t format)
{
    // Pixel (0,0) of the image is the box's left top corner. The box must not be empty; callers
    // return early when it is. The caller owns the result.
    cairo_surface_t* img = cairo_image_surface_create(format, box.right - box.left, box.bottom - box.top);
    cairo_t* cr = cairo_create(img);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (pattern != nullptr) {
        // Has to precede cairo_set_source, which fixes the pattern to the coordinate system in
        // force at that moment. A later translate would not move it.
        cairo_translate(cr, -box.left, -box.top);
        cairo_set_source(cr, pattern);
    } else {
        cairo_surface_flush(dest.target);
        // The target is not in logical coordinates, so viewport and origin are added by hand. With
        // box.left = 5, viewport 10 and origin 3, the surface is shifted by -18 and its column 18
        // lands in column 0.
        cairo_set_source_surface(cr, dest.target,
                                 -(double(box.left) + dest.st.viewport.x + dest.origin.x),
                                 -(double(box.top) + dest.st.viewport.y + dest.origin.y));
    }
    cairo_paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Callers go on to read the pixels directly, so pending drawing must have reached memory.
    cairo_surface_flush(img);
    if (!ok || cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return nullptr;
    }
    return img;
}

RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Every empty result becomes the zero rectangle, so callers need to test one axis only.
    // Rectangles that merely touch count as empty.
    if (r.right <= r.left || r.bottom <= r.top)
        return RECT{};
    return r;
}

// For the other operations Blt neither looks up nor needs the source handle, so it may be null.
bool ReadsSource(DWORD rop)
{
    return rop == SRCCOPY || rop == SRCPAINT || rop == SRCAND || rop == SRCINVERT || rop == NOTSRCCOPY;
}

bool KnownRop(DWORD rop)
{
    return ReadsSource(rop) || rop == DSTINVERT || rop == PATCOPY || rop == BLACKNESS || rop == WHITENESS;
}

// Common path of BitBlt and StretchBlt. Sizes may be negative. Plain fills and SRCCOPY are drawn
// by cairo directly; the remaining operations combine two captured images in memory and write the
// result back.
BOOL Blt(HDC destHandle, int x, int y, int w, int h, HDC srcHandle, int sx, int sy, int sw, int sh, DWORD rop)
{
    Dc* dest = GetDc(destHandle);
    if (dest == nullptr || !KnownRop(rop))
        return FALSE;
    Dc* src = ReadsSource(rop) ? GetDc(srcHandle) : nullptr;
    if (ReadsSource(rop) && src == nullptr)
        return FALSE;
    // Nothing to draw counts as success. This also protects MakePattern from dividing by zero.
    if (w == 0 || h == 0 || (src != nullptr && (sw == 0 || sh == 0)))
        return TRUE;
    const int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;
    // Puts the edges in order in 64 bits before pinning: x = 10 with w = -4 covers columns 6 to
    // 10.
    const RECT target{Pin(std::min<int64_t>(x, x1)), Pin(std::min<int64_t>(y, y1)), Pin(std::max<int64_t>(x, x1)),
                      Pin(std::max<int64_t>(y, y1))};
    // Work is limited to what can be seen, so the images captured below grow with the visible box
    // and not with the requested size.
    const RECT box = Intersect(target, VisibleBox(*dest));
    if (box.right <= box.left)
        return TRUE;

    if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY) {
        Brush* brush = CurrentBrush(*dest);
        if (rop == PATCOPY && brush->hollow)
            return TRUE;
        const COLORREF c = rop == BLACKNESS ? RGB(0, 0, 0) : rop == WHITENESS ? RGB(255, 255, 255) : brush->colour;
        Paint p(*dest);
        SetColour(p.cr(), c);
        cairo_rectangle(p.cr(), box.left, box.top, box.right - box.left, box.bottom - box.top);
        cairo_fill(p.cr());
        return TRUE;
    }

    Source source;
    cairo_pattern_t* pattern = nullptr;
    if (src != nullptr) {
        // The source is opened before anything is painted, so a transfer within one surface reads
        // the old pixels.
        if (!OpenSource(*src, *dest, source))
            return FALSE;
        pattern = MakePattern(source, x, y, w, h, sx, sy, sw, sh);
    }
    if (rop == SRCCOPY) {
        Paint p(*dest);
        // Replaces the destination pixels instead of blending over them.
        cairo_set_operator(p.cr(), CAIRO_OPERATOR_SOURCE);
        cairo_set_source(p.cr(), pattern);
        cairo_rectangle(p.cr(), box.left, box.top, box.right - box.left, box.bottom - box.top);
        cairo_fill(p.cr());
        cairo_pattern_destroy(pattern);
        return TRUE;
    }

    // Bitwise operations, pixel by pixel on images of the visible box.
    cairo_surface_t* d = Capture(*dest, nullptr, box, CAIRO_FORMAT_RGB24);
    // Of the operations that get this far, DSTINVERT alone has no source, and s stays null for it.
    cairo_surface_t* s = pattern != nullptr ? Capture(*dest, pattern, box, CAIRO_FORMAT_RGB24) : nullptr;
    if (pattern != nullptr)
        cairo_pattern_destroy(pattern);
    if (d == nullptr || (src != nullptr && s == nullptr)) {
        if (d != nullptr)
            cairo_surface_destroy(d);
        if (s != nullptr)
            cairo_surface_destroy(s);
        return FALSE;
    }
    const int bw = box.right - box.left, bh = box.bottom - box.top;
    unsigned char* dData = cairo_image_surface_get_data(d);
    const unsigned char* sData = s != nullptr ? cairo_image_surface_get_data(s) : nullptr;
    const int dStride = cairo_image_surface_get_stride(d);
    const int sStride = s != nullptr ? cairo_image_surface_get_stride(s) : 0;
    for (int row = 0; row < bh; ++row) {
        // Rows are found through the stride cairo reports, which need not equal the width in
        // bytes.
        auto* dp = reinterpret_cast<uint32_t*>(dData + int64_t(row) * dStride);
        const auto* sp = sData != nullptr ? reinterpret_cast<const uint32_t*>(sData + int64_t(row) * sStride) : nullptr;
        for (int col = 0; col < bw; ++col) {
            // The top byte of an RGB24 pixel is undefined, so it is masked off before the
            // arithmetic and set again when stored.
            const uint32_t sv = sp != nullptr ? sp[col] & 0xFFFFFF : 0;
            uint32_t dv = dp[col] & 0xFFFFFF;
            // With dv = 0x00FF00 and sv = 0x0F0FF0, SRCAND gives 0x000F00, SRCPAINT 0x0FFFF0,
            // SRCINVERT 0x0FF0F0 and NOTSRCCOPY 0xF0F00F.
            switch (rop) {
            case SRCAND: dv &= sv; break;
            case SRCPAINT: dv |= sv; break;
            case SRCINVERT: dv ^= sv; break;
            case NOTSRCCOPY: dv = ~sv & 0xFFFFFF; break;
            case DSTINVERT: dv = ~dv & 0xFFFFFF; break;
            default: break;
            }
            dp[col] = dv | 0xFF000000u;
        }
    }
    // Pixels were written behind cairo's back; it must be told before d is used as a source.
    cairo_surface_mark_dirty(d);
    {
        Paint p(*dest);
        cairo_set_operator(p.cr(), CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(p.cr(), d, box.left, box.top);
        cairo_rectangle(p.cr(), box.left, box.top, bw, bh);
        cairo_fill(p.cr());
    }
    cairo_surface_destroy(d);
    if (s != nullptr)
        cairo_surface_destroy(s);
    return TRUE;
}

} // namespace

namespace k3gdi {

// Reads a packed DIB: header, optional colour table, then pixels. Sizes and offsets are checked
// against the block's length before a bitmap is made, and a mismatch returns null. The input is
// copied, so the caller may free it afterwards.
HBITMAP CreateBitmapFromDib(const void* dib, size_t size)
{
    constexpr size_t kHeader = 40;
    if (dib == nullptr || size < kHeader)
        return nullptr;
    const auto* p = static_cast<const unsigned char*>(dib);
    const uint32_t headerSize = ReadU32(p);
    const auto width = static_cast<int32_t>(ReadU32(p + 4));
    const auto rawHeight = static_cast<int32_t>(ReadU32(p + 8));
    const uint16_t planes = ReadU16(p + 12);
    const uint16_t bpp = ReadU16(p + 14);
    const uint32_t compression = ReadU32(p + 16);
    const uint32_t colours = ReadU32(p + 32);
    if (headerSize < kHeader || headerSize > size || planes != 1 || (bpp != 24 && bpp != 32) ||
        compression != BI_RGB || colours > 256)
        return nullptr;
    const bool topDown = rawHeight < 0;
    // Negated in 64 bits because the smallest int32 has no positive counterpart. A height of zero
    // fails SizeAllowed.
    const int64_t height = topDown ? -int64_t(rawHeight) : int64_t(rawHeight);
    if (!SizeAllowed(width, height))
        return nullptr;
    // DIB rows are padded to four bytes: 5 pixels of 24 bits are 15 bytes, and (120 + 31) / 32 * 4
    // gives 16.
    const uint64_t stride = ((uint64_t(width) * bpp + 31) / 32) * 4;
    // The colour table is stepped over and not read, since pixels of 24 and 32 bits carry their
    // own colour.
    const uint64_t offset = uint64_t(headerSize) + uint64_t(colours) * 4;
    // The offset is tested first so that size - offset cannot wrap around.
    if (offset > size || stride * uint64_t(height) > size - offset)
        return nullptr;

    HBITMAP handle = NewBitmap(width, static_cast<int>(height), false);
    Bitmap* b = GetBitmap(handle);
    if (b == nullptr)
        return nullptr;
    cairo_surface_flush(b->surface);
    unsigned char* out = cairo_image_surface_get_data(b->surface);
    const int outStride = cairo_image_surface_get_stride(b->surface);
    const unsigned bytes = bpp / 8;
    for (int64_t row = 0; row < height; ++row) {
        // A bottom-up DIB stores its lowest row first: at height 3, output row 0 comes from stored
        // row 2.
        const unsigned char* in = p + offset + stride * uint64_t(topDown ? row : height - 1 - row);
        auto* o = reinterpret_cast<uint32_t*>(out + row * outStride);
        for (int col = 0; col < width; ++col) {
            const unsigned char* px = in + size_t(col) * bytes;
            // Bytes are stored blue, green, red. The fourth byte of a 32-bit pixel is ignored and
            // the result made opaque.
            o[col] = 0xFF000000u | (uint32_t(px[2]) << 16) | (uint32_t(px[1]) << 8) | px[0];
        }
    }
    cairo_surface_mark_dirty(b->surface);
    return handle;
}

// Adds no reference: the surface stays the bitmap's, and a caller that wants to outlive the bitmap
// must take its own.
cairo_surface_t* BitmapSurface(HBITMAP bitmap)
{
    Bitmap* b = GetBitmap(bitmap);
    return b != nullptr ? b->surface : nullptr;
}

} // namespace k3gdi

HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    return NewBitmap(width, height, false);
}

// Hands out the image's own memory, so only the layout cairo shares is accepted: 32 bits, top row
// first, uncompressed. *bits is cleared before the checks and stays null on failure.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset)
{
    if (bits != nullptr)
        *bits = nullptr;
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || offset != 0)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 32 || h.biCompression != BI_RGB ||
        h.biHeight >= 0)
        return nullptr;
    const int64_t height = -int64_t(h.biHeight);
    // A height beyond the limit is passed as 0, which NewBitmap refuses, so the narrowing cast
    // sees small values only.
    HBITMAP handle = NewBitmap(h.biWidth, height > kMaxSide ? 0 : static_cast<int>(height), true);
    Bitmap* b = GetBitmap(handle);
    if (b == nullptr)
        return nullptr;
    // Points into the surface, so it is good only while the bitmap exists.
    if (bits != nullptr)
        *bits = cairo_image_surface_get_data(b->surface);
    return handle;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop)
{
    // Source and destination sizes are the same, signs included, so this neither scales nor
    // mirrors.
    return Blt(dest, x, y, width, height, source, sourceX, sourceY, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, DWORD rop)
{
    return Blt(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, rop);
}

BOOL TransparentBlt(HDC destHandle, int x, int y, int width, int height, HDC srcHandle, int sourceX, int sourceY,
                    int sourceWidth, int sourceHeight, UINT transparent)
{
    Dc* dest = GetDc(destHandle);
    Dc* src = GetDc(srcHandle);
    // Stricter than Blt: zero and negative sizes fail here instead of succeeding or mirroring.
    if (dest == nullptr || src == nullptr || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return FALSE;
    const RECT target{x, y, Pin(int64_t(x) + width), Pin(int64_t(y) + height)};
    const RECT box = Intersect(target, VisibleBox(*dest));
    if (box.right <= box.left)
        return TRUE;
    Source source;
    if (!OpenSource(*src, *dest, source))
        return FALSE;
    cairo_pattern_t* pattern = MakePattern(source, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight);
    // ARGB32 keeps the alpha, so places beyond the source can be told from black pixels.
    cairo_surface_t* s = Capture(*dest, pattern, box, CAIRO_FORMAT_ARGB32);
    cairo_pattern_destroy(pattern);
    if (s == nullptr)
        return FALSE;
    const uint32_t key = PixelOf(transparent);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int row = 0; row < box.bottom - box.top; ++row) {
        auto* px = reinterpret_cast<uint32_t*>(data + int64_t(row) * stride);
        // Pixels of the key colour, and those beyond the source, become fully transparent; the
        // rest become opaque. With key RGB(255, 0, 255), 0xFFFF00FF turns into 0.
        for (int col = 0; col < box.right - box.left; ++col)
            px[col] = (px[col] >> 24) == 0 || (px[col] & 0xFFFFFF) == key ? 0 : px[col] | 0xFF000000u;
    }
    cairo_surface_mark_dirty(s);
    {
        Paint p(*dest);
        // The SOURCE operator is not set here as in Blt: it would copy the transparent pixels too
        // and wipe out the destination under them.
        cairo_set_source_surface(p.cr(), s, box.left, box.top);
        cairo_rectangle(p.cr(), box.left, box.top, box.right - box.left, box.bottom - box.top);
        cairo_fill(p.cr());
    }
    cairo_surface_destroy(s);
    return TRUE;
}
