// Device contexts, objects, shapes and regions of k3gdi, checked on the
// pixels they leave in an image surface.
#include "GdiCanvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Draws through a DC onto small white canvases, then reads the surface to see which pixels
// changed. Counting a colour over an area, beside checks of single pixels, also catches drawing
// that strays outside the expected shape. Pens and brushes that were selected are replaced by
// stock objects before they are deleted, since a selected object refuses deletion. The region
// tests check results by hit tests and bounding boxes, and the last tests cover the DC's saved
// state, its clip and handles that are no longer valid.
TEST(GdiDraw, FillAndFrameLeaveOutRightAndBottomEdges)
{
    Canvas c(12, 10);
    HBRUSH red = CreateSolidBrush(kRed);
    HBRUSH blue = CreateSolidBrush(kBlue);
    const RECT r{2, 3, 6, 5};
    EXPECT_EQ(FillRect(c.dc(), &r, red), 1);
    EXPECT_EQ(c.Count(kRed, 0, 0, 12, 10), 4 * 2);
    EXPECT_EQ(c.At(2, 3), kRed);
    EXPECT_EQ(c.At(5, 4), kRed);
    EXPECT_EQ(c.At(6, 4), kWhite);
    EXPECT_EQ(c.At(5, 5), kWhite);

    const RECT frame{7, 1, 11, 6};
    EXPECT_EQ(FrameRect(c.dc(), &frame, blue), 1);
    // The frame's box is 4 wide and 5 high: two full rows of 4, plus the 3 remaining pixels of
    // each side column, make 14.
    EXPECT_EQ(c.Count(kBlue, 0, 0, 12, 10), 2 * 4 + 2 * 3);
    EXPECT_EQ(c.At(10, 5), kBlue);
    EXPECT_EQ(c.At(8, 2), kWhite); // inside
    // The hollow brush counts as success but paints nothing, so the red underneath must survive.
    EXPECT_EQ(FillRect(c.dc(), &r, GetStockObject(NULL_BRUSH)), 1);
    EXPECT_EQ(c.At(2, 3), kRed);
    DeleteObject(red);
    DeleteObject(blue);
}

TEST(GdiDraw, RectangleOutlinesWithThePenAndFillsWithTheBrush)
{
    Canvas c(12, 12);
    HPEN pen = CreatePen(PS_SOLID, 1, kBlack);
    HBRUSH green = CreateSolidBrush(kGreen);
    SelectObject(c.dc(), pen);
    SelectObject(c.dc(), green);
    EXPECT_TRUE(Rectangle(c.dc(), 1, 1, 6, 5));
    // The box covers 5 by 4 pixels. The outline takes two rows of 5 and two sides of 2, 14 in all,
    // and leaves 3 by 2 for the brush.
    EXPECT_EQ(c.Count(kBlack, 0, 0, 12, 12), 2 * 5 + 2 * 2);
    EXPECT_EQ(c.Count(kGreen, 0, 0, 12, 12), 3 * 2);
    EXPECT_EQ(c.At(5, 4), kBlack);
    EXPECT_EQ(c.At(6, 4), kWhite);

    // Without a pen the filled area is one pixel smaller each way.
    SelectObject(c.dc(), GetStockObject(NULL_PEN));
    EXPECT_TRUE(Rectangle(c.dc(), 1, 7, 6, 11));
    EXPECT_EQ(c.Count(kGreen, 0, 7, 12, 12), 4 * 3);
    EXPECT_EQ(c.At(4, 9), kGreen);
    EXPECT_EQ(c.At(5, 9), kWhite);
    // An ellipse fills its middle and leaves the corners of its box.
    Canvas e(12, 12);
    SelectObject(e.dc(), pen);
    SelectObject(e.dc(), green);
    EXPECT_TRUE(Ellipse(e.dc(), 1, 1, 11, 11));
    EXPECT_EQ(e.At(6, 6), kGreen);
    EXPECT_EQ(e.At(1, 1), kWhite);
    EXPECT_EQ(e.At(10, 10), kWhite);
    // The outline touches the left edge of the box at column 1; on the right, column 11 is already
    // outside, as with a rectangle.
    EXPECT_EQ(e.At(1, 6), kBlack);
    EXPECT_EQ(e.At(11, 6), kWhite);
    // The pen and brush are selected in both canvases, so both must let go before the deletions
    // below can succeed.
    for (Canvas* k : {&c, &e}) {
        SelectObject(k->dc(), GetStockObject(BLACK_PEN));
        SelectObject(k->dc(), GetStockObject(WHITE_BRUSH));
    }
    DeleteObject(pen);
    DeleteObject(green);
}

TEST(GdiDraw, ThinLinesLeaveOutTheirLastPoint)
{
    struct Case {
        POINT from, to;
        std::vector<POINT> lit;
    };
    // In the shallow case y rises by a half per column: 4, 4.5, 5, 5.5, with halves rounded up to
    // give 4, 5, 5, 6. The end point (4, 6) stays unlit. A line from a point to itself therefore
    // lights nothing.
    const Case cases[] = {
        {{1, 1}, {5, 1}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {{5, 2}, {1, 2}, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
        {{7, 0}, {7, 3}, {{7, 0}, {7, 1}, {7, 2}}},
        {{0, 4}, {4, 6}, {{0, 4}, {1, 5}, {2, 5}, {3, 6}}}, // shallow slope, rounded minor coordinate
        {{2, 2}, {2, 2}, {}},
    };
    for (const Case& k : cases) {
        Canvas c(10, 8);
        HPEN red = CreatePen(PS_SOLID, 1, kRed);
        SelectObject(c.dc(), red);
        MoveToEx(c.dc(), k.from.x, k.from.y, nullptr);
        EXPECT_TRUE(LineTo(c.dc(), k.to.x, k.to.y));
        for (const POINT& p : k.lit)
            EXPECT_EQ(c.At(p.x, p.y), kRed) << k.from.x << "," << k.from.y << " -> " << p.x << "," << p.y;
        // The total has to match as well, so a lit end point or a doubled step is caught even
        // though every listed pixel is red.
        EXPECT_EQ(c.Count(kRed, 0, 0, 10, 8), static_cast<int>(k.lit.size())) << k.to.x << "," << k.to.y;
        SelectObject(c.dc(), GetStockObject(BLACK_PEN));
        DeleteObject(red);
    }
}

TEST(GdiDraw, ALineFarBeyondTheSurfaceDrawsOnlyItsVisiblePart)
{
    Canvas c(10, 4);
    // The line is 4,000,000,000 units long, more than a signed 32-bit difference can hold, so the
    // length and the clipping need wider arithmetic.
    MoveToEx(c.dc(), -2000000000, 1, nullptr);
    EXPECT_TRUE(LineTo(c.dc(), 2000000000, 1));
    EXPECT_EQ(c.Count(kBlack, 0, 0, 10, 4), 10);
    POINT pos{};
    MoveToEx(c.dc(), 0, 0, &pos);
    // LineTo moves the current position to the requested end and not to where the visible part
    // stops; MoveToEx hands that position back.
    EXPECT_EQ(pos.x, 2000000000);

    Canvas d(6, 6);
    MoveToEx(d.dc(), -2000000000, -2000000000, nullptr);
    EXPECT_TRUE(LineTo(d.dc(), 2000000000, 2000000000));
    // The diagonal passes through (0, 0) to (5, 5), one pixel in each row of the surface.
    EXPECT_EQ(d.Count(kBlack, 0, 0, 6, 6), 6);
    EXPECT_EQ(d.At(5, 5), kBlack);
}

TEST(GdiDraw, PolygonFillCoversTheSamePixelsAsItsRegion)
{
    // The triangle repeats its first point to fill five entries, which adds only edges of no
    // length. The second shape is concave, with a notch reaching up to (10, 3), so some rows are
    // filled in two separate runs.
    const POINT shapes[][5] = {
        {{2, 1}, {17, 4}, {9, 15}, {2, 1}, {2, 1}},
        {{1, 1}, {18, 1}, {18, 14}, {10, 3}, {1, 14}},
    };
    for (const auto& pts : shapes) {
        Canvas c(20, 16);
        HBRUSH blue = CreateSolidBrush(kBlue);
        SelectObject(c.dc(), blue);
        // With a pen the outline would also colour pixels along the edges, and the fill could not
        // be compared with the region.
        SelectObject(c.dc(), GetStockObject(NULL_PEN));
        EXPECT_TRUE(Polygon(c.dc(), pts, 5));
        HRGN rgn = CreatePolygonRgn(pts, 5, ALTERNATE);
        ASSERT_NE(rgn, nullptr);
        int filled = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x) {
                EXPECT_EQ(c.At(x, y) == kBlue, PtInRegion(rgn, x, y) != FALSE) << x << "," << y;
                filled += c.At(x, y) == kBlue;
            }
        // If both the fill and the region came out empty they would agree at every pixel, so a
        // minimum area is required too.
        EXPECT_GT(filled, 40);
        SelectObject(c.dc(), GetStockObject(WHITE_BRUSH));
        DeleteObject(blue);
        DeleteObject(rgn);
    }
}

TEST(GdiDraw, PolygonWithAHollowBrushDrawsOnlyTheClosedOutline)
{
    Canvas c(12, 12);
    HPEN red = CreatePen(PS_SOLID, 1, kRed);
    SelectObject(c.dc(), red);
    SelectObject(c.dc(), GetStockObject(NULL_BRUSH));
    const POINT square[] = {{1, 1}, {9, 1}, {9, 9}, {1, 9}};
    EXPECT_TRUE(Polygon(c.dc(), square, 4));
    // Each edge is 8 steps long and leaves out its last point, which the next edge lights as its
    // first, so four edges give 32 pixels.
    EXPECT_EQ(c.Count(kRed, 0, 0, 12, 12), 4 * 8); // every vertex once, closing edge included
    EXPECT_EQ(c.At(1, 9), kRed);
    EXPECT_EQ(c.At(5, 5), kWhite);

    // A wide pen strokes round the same corners.
    HPEN wide = CreatePen(PS_SOLID, 3, kGreen);
    SelectObject(c.dc(), wide);
    // Two points make just the top edge, along y = 1. A width of 3 spreads it over rows 0 to 2, so
    // row 4 stays white.
    EXPECT_TRUE(Polyline(c.dc(), square, 2));
    EXPECT_EQ(c.At(5, 0), kGreen);
    EXPECT_EQ(c.At(5, 2), kGreen);
    EXPECT_EQ(c.At(5, 4), kWhite);
    SelectObject(c.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(red);
    DeleteObject(wide);
}

TEST(GdiRegion, CombinationsHitTestsAndBoxes)
{
    struct Case {
        int mode;
        // The kind tells one rectangle from several: the overlap of a and b is a single rectangle,
        // while a without that overlap is L-shaped and needs more than one.
        int kind;
        RECT box;
        // For RGN_OR the outside point (12, 2) lies within the bounding box but in neither square,
        // which shows that the box alone does not decide a hit.
        POINT in, out;
    };
    // a = (0,0)-(10,10), b = (5,5)-(15,15)
    const Case cases[] = {
        {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, {9, 9}, {4, 4}},
        {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, {14, 14}, {12, 2}},
        {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, {4, 9}, {7, 7}},
        {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, {12, 12}, {7, 7}},
        {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}, {0, 0}, {10, 9}},
    };
    for (const Case& k : cases) {
        HRGN a = CreateRectRgn(0, 0, 10, 10);
        HRGN b = CreateRectRgn(5, 5, 15, 15);
        // CombineRgn writes its result into a region that must already exist, so an empty one is
        // made to receive it.
        HRGN d = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(d, a, b, k.mode), k.kind) << k.mode;
        RECT box{};
        EXPECT_EQ(GetRgnBox(d, &box), k.kind);
        EXPECT_EQ(box.left, k.box.left);
        EXPECT_EQ(box.top, k.box.top);
        EXPECT_EQ(box.right, k.box.right);
        EXPECT_EQ(box.bottom, k.box.bottom);
        EXPECT_TRUE(PtInRegion(d, k.in.x, k.in.y)) << k.mode;
        EXPECT_FALSE(PtInRegion(d, k.out.x, k.out.y)) << k.mode;
        DeleteObject(a);
        DeleteObject(b);
        DeleteObject(d);
    }

    HRGN r = CreateRectRgn(10, 10, 2, 4); // reversed corners are put in order
    RECT box{};
    EXPECT_EQ(GetRgnBox(r, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.bottom, 10);
    // In order, the region is (2, 4)-(10, 10); moved by (3, -4) it becomes (5, 0)-(13, 6).
    EXPECT_EQ(OffsetRgn(r, 3, -4), SIMPLEREGION);
    EXPECT_TRUE(PtInRegion(r, 5, 0));
    EXPECT_FALSE(PtInRegion(r, 13, 0)); // right edge excluded
    // This rectangle begins at x = 13, the first column outside the region, so the two share an
    // edge but no pixel.
    const RECT touching{13, 0, 20, 6};
    EXPECT_FALSE(RectInRegion(r, &touching));
    // The same region serves as both sources and as the destination, so the result must not
    // overwrite an input that is still being read.
    EXPECT_EQ(CombineRgn(r, r, r, RGN_DIFF), NULLREGION);
    EXPECT_EQ(GetRgnBox(r, &box), NULLREGION);
    DeleteObject(r);
}

TEST(GdiRegion, PolygonRegionsRefuseBadInputAndFillThroughTheDc)
{
    // The points span 200,000 units in height, which is refused. The calls after it fail for a
    // count of 0, a fill mode of 7 and missing points.
    const POINT tall[] = {{0, -100000}, {5, 100000}, {10, 0}};
    EXPECT_EQ(CreatePolygonRgn(tall, 3, ALTERNATE), nullptr);
    EXPECT_EQ(CreatePolygonRgn(tall, 0, ALTERNATE), nullptr);
    EXPECT_EQ(CreatePolygonRgn(tall, 3, 7), nullptr);
    EXPECT_EQ(CreatePolygonRgn(nullptr, 3, ALTERNATE), nullptr);

    // A self-overlapping star: its middle is out for ALTERNATE, in for WINDING.
    const POINT star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
    HRGN alt = CreatePolygonRgn(star, 5, ALTERNATE);
    HRGN wind = CreatePolygonRgn(star, 5, WINDING);
    // The outline winds twice round the middle: an even number is outside for ALTERNATE, a number
    // other than zero is inside for WINDING. The tip at (10, 3) is wound round once and is inside
    // by either rule.
    EXPECT_FALSE(PtInRegion(alt, 10, 11));
    EXPECT_TRUE(PtInRegion(wind, 10, 11));
    EXPECT_TRUE(PtInRegion(alt, 10, 3));

    Canvas c(22, 22);
    HBRUSH green = CreateSolidBrush(kGreen);
    EXPECT_TRUE(FillRgn(c.dc(), wind, green));
    EXPECT_EQ(c.At(10, 11), kGreen);
    EXPECT_EQ(c.At(1, 1), kWhite);
    DeleteObject(alt);
    DeleteObject(wind);
    DeleteObject(green);
}

TEST(GdiDc, SurfaceDcDrawsAtItsOriginInsideItsClip)
{
    Canvas c(20, 20, 5, 6, RECT{5, 6, 10, 12});
    HBRUSH red = CreateSolidBrush(kRed);
    const RECT all{-100, -100, 100, 100};
    FillRect(c.dc(), &all, red);
    // The clip given to the canvas is in surface coordinates, 5 by 6 pixels, and holds even though
    // the fill reaches far past it.
    EXPECT_EQ(c.Count(kRed, 0, 0, 20, 20), 5 * 6);
    EXPECT_EQ(c.At(5, 6), kRed);
    EXPECT_EQ(c.At(9, 11), kRed);
    EXPECT_EQ(c.At(10, 11), kWhite);

    // Logical (0,0) is the origin; the DC reads what it can see only.
    SetPixel(c.dc(), 1, 1, kBlue);
    EXPECT_EQ(c.At(6, 7), kBlue);
    EXPECT_EQ(GetPixel(c.dc(), 1, 1), kBlue);
    // Logical x = 5 is surface column 10, the clip's excluded right edge; reading there fails
    // although the surface itself has the pixel.
    EXPECT_EQ(GetPixel(c.dc(), 5, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(c.dc(), -1, 0), CLR_INVALID);
    RECT box{};
    EXPECT_EQ(GetClipBox(c.dc(), &box), SIMPLEREGION);
    // The clip box comes back in logical units: 10 - 5 = 5 and 12 - 6 = 6.
    EXPECT_EQ(box.right, 5);
    EXPECT_EQ(box.bottom, 6);
    DeleteObject(red);
}

TEST(GdiDc, ViewportClipRegionsAndSaveRestore)
{
    Canvas c(20, 20);
    HBRUSH red = CreateSolidBrush(kRed);
    HBRUSH blue = CreateSolidBrush(kBlue);
    const RECT all{-100, -100, 100, 100};

    const int depth = SaveDC(c.dc());
    EXPECT_EQ(depth, 1);
    SetViewportOrgEx(c.dc(), 10, 10, nullptr);
    EXPECT_EQ(IntersectClipRect(c.dc(), 0, 0, 4, 4), SIMPLEREGION); // device (10,10)-(14,14)
    FillRect(c.dc(), &all, red);
    EXPECT_EQ(c.Count(kRed, 0, 0, 20, 20), 16);
    EXPECT_EQ(c.At(10, 10), kRed);
    // Taking a 2x2 corner out of the 4x4 clip leaves an L shape, which is no longer a single
    // rectangle.
    EXPECT_EQ(ExcludeClipRect(c.dc(), 0, 0, 2, 2), COMPLEXREGION);

    // A level of -1 means the latest save; it brings back both the viewport origin and the clip,
    // and uses up the saved state.
    EXPECT_TRUE(RestoreDC(c.dc(), -1));
    POINT vp{1, 1};
    GetViewportOrgEx(c.dc(), &vp);
    EXPECT_EQ(vp.x, 0);
    EXPECT_FALSE(RestoreDC(c.dc(), -1)); // nothing saved any more

    // A clip region is in device coordinates, copied on selection.
    HRGN rgn = CreateRectRgn(0, 0, 2, 20);
    EXPECT_EQ(SelectClipRgn(c.dc(), rgn), SIMPLEREGION);
    DeleteObject(rgn);
    FillRect(c.dc(), &all, blue);
    EXPECT_EQ(c.Count(kBlue, 0, 0, 20, 20), 2 * 20);
    // A null region removes the clip, leaving the whole surface as one rectangle.
    EXPECT_EQ(SelectClipRgn(c.dc(), nullptr), SIMPLEREGION);
    EXPECT_EQ(GetDeviceCaps(c.dc(), HORZRES), 20);
    EXPECT_EQ(GetDeviceCaps(c.dc(), LOGPIXELSY), 96);
    DeleteObject(red);
    DeleteObject(blue);
}

TEST(GdiObjects, SelectReturnsThePreviousObjectAndSelectedObjectsStay)
{
    Canvas c(4, 4);
    HPEN pen = CreatePen(PS_SOLID, 2, kRed);
    HBRUSH brush = CreateSolidBrush(kBlue);
    // A new DC starts with the stock black pen and white brush, so these are the first objects
    // handed back.
    EXPECT_EQ(SelectObject(c.dc(), pen), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(c.dc(), brush), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_PEN), pen);
    EXPECT_FALSE(DeleteObject(pen)); // still selected
    // Selecting another pen returns ours and releases it, which is why the deletion refused above
    // succeeds next.
    EXPECT_EQ(SelectObject(c.dc(), GetStockObject(NULL_PEN)), pen);
    EXPECT_TRUE(DeleteObject(pen));

    LOGBRUSH lb;
    EXPECT_EQ(GetObjectA(brush, sizeof lb, &lb), static_cast<int>(sizeof lb));
    EXPECT_EQ(lb.lbColor, kBlue);
    EXPECT_EQ(GetObjectType(brush), OBJ_BRUSH);
    EXPECT_EQ(GetObjectType(c.dc()), OBJ_DC);
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))); // stock: stays usable
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), OBJ_BRUSH);
    EXPECT_EQ(GetStockObject(99), nullptr);
    SelectObject(c.dc(), GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
}

TEST(GdiObjects, StaleAndForeignHandlesFailWithoutHarm)
{
    Canvas c(4, 4);
    HBRUSH brush = CreateSolidBrush(kRed);
    ASSERT_TRUE(DeleteObject(brush));
    HBRUSH other = CreateSolidBrush(kGreen); // may reuse the slot
    int local = 0;
    const RECT r{0, 0, 4, 4};
    // These are a deleted brush, the address of an ordinary int, two arbitrary values and null. A
    // handle has to be checked before it is followed as a pointer, since the value 1 would crash
    // if it were read through.
    const HGDIOBJ bad[] = {brush, &local, reinterpret_cast<HGDIOBJ>(uintptr_t(1)),
                           reinterpret_cast<HGDIOBJ>(UINTPTR_MAX), nullptr};
    for (HGDIOBJ h : bad) {
        EXPECT_FALSE(DeleteObject(h));
        EXPECT_EQ(FillRect(c.dc(), &r, h), 0);
        EXPECT_EQ(SelectObject(c.dc(), h), nullptr);
        EXPECT_EQ(GetObjectType(h), 0u);
        EXPECT_EQ(GetObjectA(h, 0, nullptr), 0);
        EXPECT_FALSE(Rectangle(h, 0, 0, 2, 2));
        EXPECT_EQ(SetTextColor(h, kRed), CLR_INVALID);
        EXPECT_FALSE(PtInRegion(h, 0, 0));
        EXPECT_FALSE(DeleteDC(h));
    }
    // None of the failed calls may have drawn, so all 16 pixels are still white.
    EXPECT_EQ(c.Count(kWhite, 0, 0, 4, 4), 16);
    // The newer brush must still work: had the old handle been taken for it in a reused slot, the
    // loop would have deleted it.
    EXPECT_EQ(FillRect(c.dc(), &r, other), 1);
    EXPECT_EQ(c.At(3, 3), kGreen);
    DeleteObject(other);

    // A closed DC is gone too.
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), nullptr);
}

} // namespace
