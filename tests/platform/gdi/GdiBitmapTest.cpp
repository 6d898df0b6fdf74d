// Bitmaps of k3gdi: packed DIBs (resource bytes, so every malformed shape
// must be refused), memory DCs and the block transfers.
#include "GdiCanvas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Builds packed DIBs byte by byte, turns them into bitmaps and reads the pixels back, either
// through a memory DC or from a canvas after a transfer. Put32 stores a header word low byte
// first, MakeDib lays out header and rows, and Pattern supplies the colour expected at each
// position. MemoryDc keeps a bitmap selected for the length of a scope and then frees it. The
// refusal cases each start from the same good DIB and alter one header word or the length. The
// last test covers which DC may hold a bitmap and when it can be deleted.
void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A packed DIB whose pixel (x, y), y counted from the top, is colour(x, y).
template <class Colour>
std::vector<unsigned char> MakeDib(int width, int height, int bpp, bool topDown, Colour colour)
{
    // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 words, so 12 bytes of which 9 hold pixels.
    const size_t stride = ((size_t(width) * bpp + 31) / 32) * 4;
    std::vector<unsigned char> b(40 + stride * size_t(height), 0);
    Put32(b, 0, 40);
    Put32(b, 4, uint32_t(width));
    // A negative height in the header is what marks the rows as stored from the top down.
    Put32(b, 8, uint32_t(topDown ? -height : height));
    b[12] = 1;
    b[14] = static_cast<unsigned char>(bpp);
    for (int y = 0; y < height; ++y) {
        // Bottom-up images store the last row first: with height 2, y = 0 goes to stored row 1 and
        // y = 1 to stored row 0.
        const size_t row = 40 + stride * size_t(topDown ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const COLORREF c = colour(x, y);
            unsigned char* p = &b[row + size_t(x) * (bpp / 8)];
            // DIB pixels are stored blue, green, red, the reverse of the byte order in a COLORREF.
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
            if (bpp == 32)
                p[3] = 255;
        }
    }
    return b;
}

COLORREF Pattern(int x, int y)
{
    // Red depends on x alone and green on y alone, so swapped axes, flipped rows or a shifted copy
    // show up as a wrong colour. The largest position used, 4 across, gives 170 and still fits a
    // byte.
    return RGB(BYTE(40 * x + 10), BYTE(50 * y + 5), BYTE(x == y ? 200 : 0));
}

// A memory DC with `bitmap` selected; deselects and frees both.
struct MemoryDc {
    // Takes ownership of the bitmap, so a caller must not delete it as well. The DC's earlier
    // bitmap is kept so that the destructor can put it back.
    explicit MemoryDc(HBITMAP b) : bitmap(b), dc(CreateCompatibleDC(nullptr)) { previous = SelectObject(dc, bitmap); }
    ~MemoryDc()
    {
        // The bitmap is deselected before it is deleted, because DeleteObject refuses one that a
        // DC still holds.
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // A copy would free the same DC and bitmap a second time.
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    HBITMAP bitmap;
    HDC dc;
    HGDIOBJ previous = nullptr;
};

TEST(GdiDib, DepthsAndRowOrdersReadPixelForPixel)
{
    struct Case {
        int width, height, bpp;
        bool topDown;
    };
    // At 24 bits, widths of 3, 5 and 1 leave 3, 1 and 1 bytes of row padding, so a reader that
    // ignores the padding goes wrong from the second row on.
    const Case cases[] = {{3, 2, 32, false}, {3, 2, 32, true}, {3, 2, 24, false}, {5, 3, 24, true}, {1, 1, 24, false}};
    for (const Case& k : cases) {
        const auto dib = MakeDib(k.width, k.height, k.bpp, k.topDown, Pattern);
        HBITMAP bmp = k3gdi::CreateBitmapFromDib(dib.data(), dib.size());
        ASSERT_NE(bmp, nullptr) << k.width << "x" << k.height << " " << k.bpp;
        BITMAP info;
        ASSERT_EQ(GetObjectA(bmp, sizeof info, &info), static_cast<int>(sizeof info));
        EXPECT_EQ(info.bmWidth, k.width);
        EXPECT_EQ(info.bmHeight, k.height);
        ASSERT_NE(k3gdi::BitmapSurface(bmp), nullptr);
        MemoryDc mem(bmp);
        for (int y = 0; y < k.height; ++y)
            for (int x = 0; x < k.width; ++x)
                EXPECT_EQ(GetPixel(mem.dc, x, y), Pattern(x, y)) << x << "," << y << " bpp " << k.bpp;
    }
}

TEST(GdiDib, MalformedDibsAreRefused)
{
    const auto good = MakeDib(4, 4, 32, false, Pattern);
    // The unaltered DIB has to be accepted, or the refusals below would prove nothing about the
    // altered field.
    ASSERT_NE(k3gdi::CreateBitmapFromDib(good.data(), good.size()), nullptr);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        size_t size; // 0: the whole buffer
    };
    // The good DIB is 40 + 4 * 4 * 4 = 104 bytes, so the second case is a single byte short. A
    // height of 0x80000000 has no positive counterpart in 32 bits, so it cannot simply be negated
    // as other top-down heights are. A colour table of 200 four-byte entries would need 800 bytes,
    // far more than there are.
    const Case cases[] = {
        {"header cut short", 0, 40, 39},
        {"pixels cut short", 0, 40, 40 + 4 * 4 * 4 - 1},
        {"no pixels at all", 0, 40, 40},
        {"header size below 40", 0, 12, 0},
        {"header size past the data", 0, 4000, 0},
        {"zero width", 4, 0, 0},
        {"negative width", 4, uint32_t(-4), 0},
        {"zero height", 8, 0, 0},
        {"huge width", 4, 1u << 30, 0},
        {"huge height", 8, 0x7FFFFFFF, 0},
        {"most negative height", 8, 0x80000000u, 0},
        {"two planes", 12, 0x00200002u, 0}, // planes and depth share the word
        {"8 bits per pixel", 12, 0x00080001u, 0},
        {"16 bits per pixel", 12, 0x00100001u, 0},
        {"run-length compressed", 16, 1, 0},
        {"colour table past the data", 32, 200, 0},
        {"colour table count absurd", 32, 0xFFFFFFFFu, 0},
    };
    for (const Case& k : cases) {
        auto dib = good;
        Put32(dib, k.at, k.value);
        const size_t size = k.size != 0 ? k.size : dib.size();
        // An exact-size copy, so that a read past `size` is a read past the
        // allocation (caught under the sanitizers).
        std::vector<unsigned char> exact(dib.begin(), dib.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(k3gdi::CreateBitmapFromDib(exact.data(), exact.size()), nullptr) << k.what;
    }
    EXPECT_EQ(k3gdi::CreateBitmapFromDib(nullptr, 100), nullptr);
}

TEST(GdiDib, LoadBitmapReadsTheCallersResource)
{
    HBITMAP bmp = LoadBitmapA(nullptr, MAKEINTRESOURCEA(7));
    ASSERT_NE(bmp, nullptr);
    MemoryDc mem(bmp);
    EXPECT_EQ(GetPixel(mem.dc, 0, 0), kBlue);
    EXPECT_EQ(GetPixel(mem.dc, 1, 0), kWhite);
    EXPECT_EQ(GetPixel(mem.dc, 0, 1), kRed);
    EXPECT_EQ(GetPixel(mem.dc, 1, 1), kGreen);
    EXPECT_EQ(LoadBitmap(nullptr, MAKEINTRESOURCEA(8)), nullptr);
    EXPECT_EQ(LoadBitmapA(nullptr, "named"), nullptr);
}

TEST(GdiBlt, BitBltAndStretchBltCopyTheDibOntoTheSurface)
{
    const auto dib = MakeDib(3, 2, 32, false, Pattern);
    MemoryDc mem(k3gdi::CreateBitmapFromDib(dib.data(), dib.size()));
    Canvas c(16, 12);
    EXPECT_TRUE(BitBlt(c.dc(), 4, 5, 3, 2, mem.dc, 0, 0, SRCCOPY));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(c.At(4 + x, 5 + y), Pattern(x, y));
    // The copy covers columns 4 to 6, so column 7 is the first one it must leave alone.
    EXPECT_EQ(c.At(7, 5), kWhite);

    // Twice the size, each source pixel a 2x2 block; then mirrored.
    EXPECT_TRUE(StretchBlt(c.dc(), 0, 0, 6, 4, mem.dc, 0, 0, 3, 2, SRCCOPY));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(c.At(x, y), Pattern(x / 2, y / 2)) << x << "," << y;
    // The source rectangle [3 - 3, 3) read right to left.
    EXPECT_TRUE(StretchBlt(c.dc(), 10, 8, 3, 2, mem.dc, 3, 0, -3, 2, SRCCOPY));
    // Column 10 takes source column 2 and column 12 takes source column 0, while the rows keep
    // their order.
    EXPECT_EQ(c.At(10, 8), Pattern(2, 0));
    EXPECT_EQ(c.At(12, 9), Pattern(0, 1));

    // From one part of the surface to an overlapping part of itself.
    EXPECT_TRUE(BitBlt(c.dc(), 1, 0, 6, 4, c.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(c.At(1, 0), Pattern(0, 0));
    // The surface held the doubled image, so the old pixel (2, 2), Pattern(1, 1), is now at (3,
    // 2). Copying left to right in place would instead smear column 0 along the row and leave
    // Pattern(0, 1) here.
    EXPECT_EQ(c.At(3, 2), Pattern(1, 1));
}

TEST(GdiBlt, RasterOperationsCombineSourceAndDestination)
{
    const auto dib = MakeDib(1, 1, 24, false, [](int, int) { return RGB(0xF0, 0x0F, 0x33); });
    MemoryDc mem(k3gdi::CreateBitmapFromDib(dib.data(), dib.size()));
    struct Case {
        DWORD rop;
        COLORREF expected; // on a destination of RGB(0x3C, 0x3C, 0x0F)
    };
    // Each result is worked out per channel. For red, with source 0xF0 and destination 0x3C, AND
    // gives 0x30, OR gives 0xFC and XOR gives 0xCC.
    const Case cases[] = {
        {SRCAND, RGB(0x30, 0x0C, 0x03)},     {SRCPAINT, RGB(0xFC, 0x3F, 0x3F)},
        {SRCINVERT, RGB(0xCC, 0x33, 0x3C)},  {NOTSRCCOPY, RGB(0x0F, 0xF0, 0xCC)},
        {DSTINVERT, RGB(0xC3, 0xC3, 0xF0)},  {BLACKNESS, kBlack},
        {WHITENESS, kWhite},                 {SRCCOPY, RGB(0xF0, 0x0F, 0x33)},
    };
    for (const Case& k : cases) {
        Canvas c(3, 3);
        SetPixel(c.dc(), 1, 1, RGB(0x3C, 0x3C, 0x0F));
        EXPECT_TRUE(BitBlt(c.dc(), 1, 1, 1, 1, mem.dc, 0, 0, k.rop)) << std::hex << k.rop;
        EXPECT_EQ(c.At(1, 1), k.expected) << std::hex << k.rop;
        EXPECT_EQ(c.At(0, 0), kWhite);
    }
    Canvas c(3, 3);
    EXPECT_FALSE(BitBlt(c.dc(), 0, 0, 1, 1, mem.dc, 0, 0, 0x12345678));
    EXPECT_FALSE(BitBlt(c.dc(), 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
}

TEST(GdiBlt, TransparentBltSkipsTheKeyColour)
{
    const auto dib = MakeDib(2, 1, 32, true, [](int x, int) { return x == 0 ? kGreen : kRed; });
    MemoryDc mem(k3gdi::CreateBitmapFromDib(dib.data(), dib.size()));
    Canvas c(4, 2);
    // Each source pixel becomes a 2x2 block, so the green key leaves columns 0 and 1 as they were
    // and red fills columns 2 and 3.
    EXPECT_TRUE(TransparentBlt(c.dc(), 0, 0, 4, 2, mem.dc, 0, 0, 2, 1, kGreen));
    EXPECT_EQ(c.At(0, 0), kWhite);
    EXPECT_EQ(c.At(1, 1), kWhite);
    EXPECT_EQ(c.At(2, 0), kRed);
    EXPECT_EQ(c.At(3, 1), kRed);
}

TEST(GdiBitmap, MemoryDcsOwnTheirBitmapAlone)
{
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, 5, 4);
    ASSERT_NE(bmp, nullptr);
    HDC a = CreateCompatibleDC(nullptr);
    HDC b = CreateCompatibleDC(nullptr);
    HGDIOBJ stock = SelectObject(a, bmp);
    ASSERT_NE(stock, nullptr);
    // A bitmap can be in one memory DC at a time; while a holds it, neither selecting it elsewhere
    // nor deleting it works.
    EXPECT_EQ(SelectObject(b, bmp), nullptr); // already in a
    EXPECT_FALSE(DeleteObject(bmp));
    EXPECT_EQ(GetPixel(a, 4, 3), kBlack);
    EXPECT_EQ(GetPixel(a, 5, 3), CLR_INVALID);
    const RECT r{1, 1, 3, 3};
    HBRUSH red = CreateSolidBrush(kRed);
    FillRect(a, &r, red);
    EXPECT_EQ(GetPixel(a, 2, 2), kRed);
    EXPECT_EQ(GetDeviceCaps(a, HORZRES), 5);
    EXPECT_EQ(SelectObject(a, stock), bmp);
    // Both DCs start out with the same stock bitmap, so the handle saved from a is also what b
    // gives back.
    EXPECT_EQ(SelectObject(b, bmp), stock);
    EXPECT_EQ(GetPixel(b, 2, 2), kRed);
    DeleteDC(b); // deleting the DC lets the bitmap go
    EXPECT_TRUE(DeleteObject(bmp));
    DeleteDC(a);
    DeleteObject(red);

    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 0, 5), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 5, -1), nullptr);
    // The two sides multiply to 10,000,000,000 pixels, more than a 32-bit count can hold, though
    // each side alone fits an int.
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 100000, 100000), nullptr);

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 3;
    bi.bmiHeader.biHeight = -2;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(bits, nullptr);
    // Rows are 3 pixels wide without padding, so row 1, column 1 is index 4. The word holds red in
    // bits 16 to 23, unlike a COLORREF, where red is the lowest byte.
    static_cast<uint32_t*>(bits)[3 + 1] = 0x00123456; // row 1, column 1
    {
        // The section is deleted at the end of this block, and bits must not be used after that.
        MemoryDc mem(section);
        EXPECT_EQ(GetPixel(mem.dc, 1, 1), RGB(0x12, 0x34, 0x56));
    }
    bi.bmiHeader.biHeight = 2; // bottom-up sections are not offered
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // The refused call clears the pointer, so the address of the earlier section does not linger
    // in it.
    EXPECT_EQ(bits, nullptr);
}

} // namespace
