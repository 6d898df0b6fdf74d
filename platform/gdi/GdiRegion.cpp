// GdiRegion.cpp - regions (sets of pixels as cairo regions) and the polygon
// scan conversion that both regions and polygon fills use. UI thread.
#include "GdiInternal.h"

#include <algorithm>
#include <cmath>

namespace k3gdi::detail {

// A pixel belongs to the polygon when its centre lies inside (ALTERNATE: an
// odd number of edges to its left; WINDING: a non-zero winding number).
void RasterizePolygon(const POINT* points, int count, int mode, int rowBegin, int rowEnd, int colBegin, int colEnd,
                      std::vector<cairo_rectangle_int_t>& out)
{
    // Fewer than three points enclose no area, and out is left as it was.
    if (count < 3)
        return;
    int64_t minY = points[0].y, maxY = points[0].y;
    for (int i = 1; i < count; ++i) {
        minY = std::min<int64_t>(minY, points[i].y);
        maxY = std::max<int64_t>(maxY, points[i].y);
    }
    // The row range is half open: a polygon from y = 2 to y = 5 covers rows 2, 3 and 4. Clipping
    // it to the caller's rows here saves scanning those outside.
    const int64_t first = std::max<int64_t>(minY, rowBegin);
    const int64_t last = std::min<int64_t>(maxY, rowEnd);
    struct Crossing {
        double x;
        int dir;
    };
    std::vector<Crossing> xs;
    for (int64_t y = first; y < last; ++y) {
        // Vertices are whole numbers, so a line through pixel centres never meets one, and no
        // crossing is counted twice at a corner.
        const double yc = double(y) + 0.5;
        xs.clear();
        for (int i = 0; i < count; ++i) {
            const POINT& a = points[i];
            // The modulo closes the polygon by joining the last point to the first.
            const POINT& b = points[(i + 1) % count];
            // A horizontal edge cannot cross the scan line, and it would make the division below
            // one by zero.
            if (a.y == b.y)
                continue;
            const bool down = a.y < b.y;
            const double y0 = down ? a.y : b.y;
            const double y1 = down ? b.y : a.y;
            if (yc < y0 || yc >= y1)
                continue;
            // Where the edge meets the scan line: from (0,0) to (4,4) at yc = 0.5, x is 0.5.
            const double x = a.x + (yc - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
            // The direction of the edge matters to WINDING alone, where opposite edges cancel out.
            xs.push_back({x, down ? 1 : -1});
        }
        // Sorted from left to right, each pair of neighbours bounds one stretch that is wholly
        // inside or outside.
        std::sort(xs.begin(), xs.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        int winding = 0;
        for (size_t k = 0; k + 1 < xs.size(); ++k) {
            winding += xs[k].dir;
            // After crossing k, k + 1 edges lie to the left, so an even k means an odd count and
            // the inside for ALTERNATE.
            const bool inside = mode == WINDING ? winding != 0 : (k % 2) == 0;
            if (!inside)
                continue;
            // Pixels x with x + 0.5 in [xs[k], xs[k+1]).
            const double lo = std::ceil(xs[k].x - 0.5);
            // Rounding both ends the same way keeps the span half open. Crossings at 0.5 and 3.5
            // give 0 and 3, so pixels 0, 1 and 2; a neighbour starting at 3.5 begins with pixel 3,
            // without gap or overlap.
            const double hi = std::ceil(xs[k + 1].x - 0.5);
            const int64_t a = std::max<int64_t>(static_cast<int64_t>(lo), colBegin);
            // A span narrower than a pixel may hold no centre, and one outside the columns ends up
            // reversed; neither is added.
            const int64_t b = std::min<int64_t>(static_cast<int64_t>(hi), colEnd);
            if (b > a)
                out.push_back({static_cast<int>(a), static_cast<int>(y), static_cast<int>(b - a), 1});
        }
    }
}

} // namespace k3gdi::detail

using namespace k3gdi::detail;

namespace {

// Takes over rgn in every case: it is destroyed here when cairo marked it as failed, and otherwise
// belongs to the Region. Callers must not touch it afterwards.
HRGN NewRegion(cairo_region_t* rgn)
{
    if (cairo_region_status(rgn) != CAIRO_STATUS_SUCCESS) {
        cairo_region_destroy(rgn);
        return nullptr;
    }
    auto r = std::make_unique<Region>();
    r->rgn = rgn;
    return Insert(std::move(r));
}

// Corners may come in any order: left 10 and right 4 give x = 4 and width 6. Pinning comes before
// the subtraction, so the width is at most 2^28 and fits an int.
cairo_rectangle_int_t IntRect(int left, int top, int right, int bottom)
{
    const int l = Pin(std::min(left, right)), r = Pin(std::max(left, right));
    const int t = Pin(std::min(top, bottom)), b = Pin(std::max(top, bottom));
    return {l, t, r - l, b - t};
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    const cairo_rectangle_int_t r = IntRect(left, top, right, bottom);
    return NewRegion(cairo_region_create_rectangle(&r));
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    return rect != nullptr ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

// One or two points are accepted and give an empty region, as does a polygon that covers no pixel
// centre. Null is for bad arguments or failure.
HRGN CreatePolygonRgn(const POINT* points, int count, int mode)
{
    if (points == nullptr || count < 1 || (mode != ALTERNATE && mode != WINDING))
        return nullptr;
    int64_t minY = points[0].y, maxY = points[0].y;
    for (int i = 1; i < count; ++i) {
        minY = std::min<int64_t>(minY, points[i].y);
        maxY = std::max<int64_t>(maxY, points[i].y);
    }
    // The scan visits all edges for each row, so the height is limited to bound time and the
    // number of spans.
    if (maxY - minY > 65536)
        return nullptr;
    std::vector<cairo_rectangle_int_t> spans;
    // A region has no surface to clip against, so only the coordinate range limits the columns.
    RasterizePolygon(points, count, mode, Pin(minY), Pin(maxY), -static_cast<int>(kCoordLimit),
                     static_cast<int>(kCoordLimit), spans);
    return NewRegion(cairo_region_create_rectangles(spans.data(), static_cast<int>(spans.size())));
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    Region* r = GetRegion(region);
    if (r == nullptr)
        return FALSE;
    const cairo_rectangle_int_t rect = IntRect(left, top, right, bottom);
    // The new region is made and checked before the old one is released, so a failure leaves the
    // handle's region unchanged.
    cairo_region_t* made = cairo_region_create_rectangle(&rect);
    if (cairo_region_status(made) != CAIRO_STATUS_SUCCESS) {
        cairo_region_destroy(made);
        return FALSE;
    }
    cairo_region_destroy(r->rgn);
    r->rgn = made;
    return TRUE;
}

int CombineRgn(HRGN dest, HRGN source1, HRGN source2, int mode)
{
    Region* d = GetRegion(dest);
    Region* a = GetRegion(source1);
    // RGN_COPY ignores the second source, which may then be any handle.
    Region* b = mode == RGN_COPY ? nullptr : GetRegion(source2);
    if (d == nullptr || a == nullptr || (mode != RGN_COPY && b == nullptr))
        return ERROR;
    // Works on a copy, so dest may be the same region as either source and keeps its old contents
    // when the operation fails.
    cairo_region_t* result = cairo_region_copy(a->rgn);
    cairo_status_t status = cairo_region_status(result);
    switch (mode) {
    case RGN_AND: status = cairo_region_intersect(result, b->rgn); break;
    case RGN_OR: status = cairo_region_union(result, b->rgn); break;
    case RGN_XOR: status = cairo_region_xor(result, b->rgn); break;
    case RGN_DIFF: status = cairo_region_subtract(result, b->rgn); break;
    case RGN_COPY: break;
    // An unknown mode is turned into a failed status so that it takes the same clean-up path as a
    // cairo error.
    default: status = CAIRO_STATUS_INVALID_INDEX; break;
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_region_destroy(result);
        return ERROR;
    }
    cairo_region_destroy(d->rgn);
    d->rgn = result;
    return RegionKind(result);
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    Region* r = GetRegion(region);
    if (r == nullptr)
        return ERROR;
    cairo_rectangle_int_t e;
    cairo_region_get_extents(r->rgn, &e);
    // Keep every coordinate inside the pinned range.
    dx = Pin(std::clamp<int64_t>(dx, -kCoordLimit - e.x, kCoordLimit - (int64_t(e.x) + e.width)));
    // Limits the shift so that the extents stay in range: with e.y = 0 and a height of 10, a dy of
    // 2^30 is cut to 2^27 - 10. The shape keeps its size and stops at the edge.
    dy = Pin(std::clamp<int64_t>(dy, -kCoordLimit - e.y, kCoordLimit - (int64_t(e.y) + e.height)));
    cairo_region_translate(r->rgn, dx, dy);
    return RegionKind(r->rgn);
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    Region* r = GetRegion(region);
    return r != nullptr && cairo_region_contains_point(r->rgn, x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN region, const RECT* rect)
{
    Region* r = GetRegion(region);
    if (r == nullptr || rect == nullptr)
        return FALSE;
    const cairo_rectangle_int_t box = IntRect(rect->left, rect->top, rect->right, rect->bottom);
    // An empty rectangle contains no pixels and so touches nothing, even when it lies inside the
    // region.
    if (box.width == 0 || box.height == 0)
        return FALSE;
    // Partial overlap is enough; only a rectangle entirely outside gives FALSE.
    return cairo_region_contains_rectangle(r->rgn, &box) != CAIRO_REGION_OVERLAP_OUT ? TRUE : FALSE;
}

int GetRgnBox(HRGN region, RECT* box)
{
    Region* r = GetRegion(region);
    if (r == nullptr || box == nullptr)
        return ERROR;
    // An empty region still succeeds, with a zeroed box and NULLREGION; ERROR is kept for a bad
    // handle or a null box.
    if (cairo_region_is_empty(r->rgn)) {
        *box = RECT{};
        return NULLREGION;
    }
    cairo_rectangle_int_t e;
    cairo_region_get_extents(r->rgn, &e);
    *box = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
    return RegionKind(r->rgn);
}

// Compares the sets of pixels, so two different handles can be equal.
BOOL EqualRgn(HRGN a, HRGN b)
{
    Region* ra = GetRegion(a);
    Region* rb = GetRegion(b);
    return ra != nullptr && rb != nullptr && cairo_region_equal(ra->rgn, rb->rgn) ? TRUE : FALSE;
}

BOOL FillRgn(HDC handle, HRGN region, HBRUSH brush)
{
    Dc* dc = GetDc(handle);
    Region* r = GetRegion(region);
    Brush* b = GetBrush(brush);
    if (dc == nullptr || r == nullptr || b == nullptr)
        return FALSE;
    // A hollow brush paints nothing, which counts as success.
    if (b->hollow)
        return TRUE;
    Paint p(*dc);
    SetColour(p.cr(), b->colour);
    const int n = cairo_region_num_rectangles(r->rgn);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t rect;
        cairo_region_get_rectangle(r->rgn, i, &rect);
        // The region's coordinates are used as logical ones, since Paint sets up the DC that way.
        // All rectangles go into one path and are filled together after the loop.
        cairo_rectangle(p.cr(), rect.x, rect.y, rect.width, rect.height);
    }
    cairo_fill(p.cr());
    return TRUE;
}
