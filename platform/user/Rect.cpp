// Rect.cpp - the rectangle helpers.
#include "UserInternal.h"

#include <algorithm>

namespace {
// Plain arithmetic on RECT values, with right and bottom exclusive, plus a rounding multiply and
// divide. A rectangle without positive width and height counts as empty, and the RECT functions
// accept null pointers, answering FALSE, or TRUE from IsRectEmpty.
bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
} // namespace

BOOL SetRect(RECT* r, int left, int top, int right, int bottom)
{
    if (!r)
        return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }

BOOL CopyRect(RECT* dest, const RECT* source)
{
    if (!dest || !source)
        return FALSE;
    *dest = *source;
    return TRUE;
}

BOOL OffsetRect(RECT* r, int dx, int dy)
{
    if (!r)
        return FALSE;
    *r = RECT{r->left + dx, r->top + dy, r->right + dx, r->bottom + dy};
    return TRUE;
}

BOOL InflateRect(RECT* r, int dx, int dy)
{
    if (!r)
        return FALSE;
    *r = RECT{r->left - dx, r->top - dy, r->right + dx, r->bottom + dy};
    return TRUE;
}

BOOL IntersectRect(RECT* dest, const RECT* a, const RECT* b)
{
    if (!dest || !a || !b)
        return FALSE;
    // Built in a local first, so dest may be the same rectangle as a or b.
    const RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                 std::min(a->bottom, b->bottom)};
    *dest = empty(r) ? RECT{} : r;
    return empty(r) ? FALSE : TRUE;
}

BOOL UnionRect(RECT* dest, const RECT* a, const RECT* b)
{
    if (!dest || !a || !b)
        return FALSE;
    // An empty input must not stretch the result: {0,0,0,0} with {50,50,60,60} gives the second,
    // not {0,0,60,60}.
    if (empty(*a) || empty(*b)) {
        *dest = empty(*a) ? (empty(*b) ? RECT{} : *b) : *a;
        return empty(*dest) ? FALSE : TRUE;
    }
    *dest = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                 std::max(a->bottom, b->bottom)};
    return TRUE;
}

BOOL PtInRect(const RECT* r, POINT pt)
{
    // For {0,0,10,10} the point (9,9) is inside and (10,10) is not, so adjoining rectangles never
    // share a point.
    return r && pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom;
}

BOOL IsRectEmpty(const RECT* r) { return !r || empty(*r); }

BOOL EqualRect(const RECT* a, const RECT* b)
{
    // Coordinates are compared as they are, so two empty rectangles with different corners are
    // unequal.
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

int MulDiv(int value, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // The product of two 32-bit values fits in 64 bits, so it cannot overflow before the division.
    const int64_t p = int64_t(value) * numerator;
    const int64_t d = denominator;
    const bool negative = (p < 0) != (d < 0);
    const int64_t ap = p < 0 ? -p : p;
    const int64_t ad = d < 0 ? -d : d;
    // Adding half the divisor to the magnitudes rounds halves away from zero: -5 * 1 / 2 gives (5
    // + 1) / 2 = 3, then -3.
    const int64_t q = (ap + ad / 2) / ad;
    return static_cast<int>(negative ? -q : q);
}
