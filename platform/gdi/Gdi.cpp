// Gdi.cpp - k3gdi's handle table, stock objects, device contexts, pens,
// brushes and shapes. Everything runs on the UI thread.
#include "GdiInternal.h"
#include "GdiSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace k3gdi::detail {

// ---------------------------------------------------------------------------
// Handle table: a handle is (generation, slot index, tag) packed into a
// pointer-sized word. The tag makes it an odd, unaligned value that no object
// pointer is; the generation changes on every delete, so a stale handle never
// reaches the object that took its slot.

namespace {

// The tag fills the low four bits. 0xA is 1010 in binary, so no handle is a multiple of 4, and a
// null handle fails the tag test in Decode.
constexpr uintptr_t kTag = 0xA;
// Twenty bits give 1,048,576 slots, and slot 0 stays unused. The generation gets the bits above
// index and tag, so with 64-bit pointers it has 40 of them.
constexpr uintptr_t kIndexBits = 20;
constexpr size_t kMaxSlots = size_t(1) << kIndexBits;

// A null object marks the slot as free. The generation outlives the object, which is how a handle
// to the previous occupant is told from one to the next.
struct Slot {
    uintptr_t generation = 1;
    std::unique_ptr<Object> object;
};

// Growing the slot vector moves the slots but not the objects they own, so an Object pointer stays
// valid across Insert while a reference to a Slot does not.
struct Table {
    std::vector<Slot> slots = std::vector<Slot>(1); // slot 0 is never used
    std::vector<size_t> free;
};

Table& TheTable()
{
    // Never destroyed: handles may be let go by other binaries' static
    // destructors after ours ran.
    static Table* table = new Table;
    return *table;
}

// Slot 3 in generation 1 gives 0x1000000 | 0x30 | 0xA, that is 0x100003A.
HGDIOBJ MakeHandle(size_t index, uintptr_t generation)
{
    return reinterpret_cast<HGDIOBJ>((generation << (kIndexBits + 4)) | (uintptr_t(index) << 4) | kTag);
}

// The index is written as soon as the tag matches, even when the answer turns out false, so
// callers must test the answer before using it.
bool Decode(HGDIOBJ handle, size_t& index)
{
    const auto v = reinterpret_cast<uintptr_t>(handle);
    if ((v & 0xF) != kTag)
        return false;
    index = (v >> 4) & (kMaxSlots - 1);
    Table& t = TheTable();
    // Rebuilding the handle and comparing the whole word checks the generation too. The tests run
    // left to right, so the slot is read only once the index is known to lie in the table.
    return index != 0 && index < t.slots.size() && t.slots[index].object &&
           MakeHandle(index, t.slots[index].generation) == handle;
}

} // namespace

// Takes ownership. The slot freed last is reused first; when the table is full the answer is null
// and the object is destroyed with the parameter.
HGDIOBJ Insert(std::unique_ptr<Object> object)
{
    Table& t = TheTable();
    size_t index = 0;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
    } else {
        if (t.slots.size() >= kMaxSlots)
            return nullptr;
        t.slots.emplace_back();
        index = t.slots.size() - 1;
    }
    t.slots[index].object = std::move(object);
    return MakeHandle(index, t.slots[index].generation);
}

// The pointer is borrowed: it is good until Erase is called on the handle, so nothing should keep
// it past that point.
Object* Lookup(HGDIOBJ handle)
{
    size_t index = 0;
    return Decode(handle, index) ? TheTable().slots[index].object.get() : nullptr;
}

void Erase(HGDIOBJ handle)
{
    size_t index = 0;
    if (!Decode(handle, index))
        return;
    Table& t = TheTable();
    // The object is moved to a local so that its destructor runs on return, after the slot has its
    // new generation and is back on the free list. During destruction the old handle already
    // resolves to nothing.
    std::unique_ptr<Object> gone = std::move(t.slots[index].object);
    ++t.slots[index].generation;
    t.free.push_back(index);
}

// Gives up the bitmap's own reference only. A DC drawing on the surface holds another one, taken
// in Retarget, so the pixels last until both are gone.
Bitmap::~Bitmap()
{
    if (surface != nullptr)
        cairo_surface_destroy(surface);
}

Region::~Region()
{
    if (rgn != nullptr)
        cairo_region_destroy(rgn);
}

// Clip regions are owned by hand: the live state and each saved state have a region of their own.
// SaveDC and RestoreDC keep any region from being shared, otherwise it would be freed twice here.
Dc::~Dc()
{
    if (cr != nullptr)
        cairo_destroy(cr);
    if (target != nullptr)
        cairo_surface_destroy(target);
    if (st.clip != nullptr)
        cairo_region_destroy(st.clip);
    for (DcState& s : saved)
        if (s.clip != nullptr)
            cairo_region_destroy(s.clip);
}

// ---------------------------------------------------------------------------
// Stock objects

namespace {

HGDIOBJ MakeStock(int which)
{
    auto pen = [](int style, COLORREF c) {
        auto p = std::make_unique<Pen>();
        p->style = style;
        p->colour = c;
        return std::unique_ptr<Object>(std::move(p));
    };
    auto brush = [](bool hollow, COLORREF c) {
        auto b = std::make_unique<Brush>();
        b->hollow = hollow;
        b->colour = c;
        return std::unique_ptr<Object>(std::move(b));
    };
    std::unique_ptr<Object> o;
    switch (which) {
    case WHITE_BRUSH: o = brush(false, RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: o = brush(false, RGB(192, 192, 192)); break;
    case GRAY_BRUSH: o = brush(false, RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: o = brush(false, RGB(64, 64, 64)); break;
    case BLACK_BRUSH: o = brush(false, RGB(0, 0, 0)); break;
    case NULL_BRUSH: o = brush(true, 0); break;
    case WHITE_PEN: o = pen(PS_SOLID, RGB(255, 255, 255)); break;
    case BLACK_PEN: o = pen(PS_SOLID, RGB(0, 0, 0)); break;
    case NULL_PEN: o = pen(PS_NULL, 0); break;
    // Both fonts are alike except for the weight. If the face cannot be realized the answer is
    // null, and the caller has to cope with having no font.
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
        auto f = std::make_unique<Font>();
        f->log.lfHeight = -11;
        f->log.lfWeight = which == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
        std::strcpy(f->log.lfFaceName, "DejaVu Sans");
        if (!RealizeFont(*f))
            return nullptr;
        o = std::move(f);
        break;
    }
    default: return nullptr;
    }
    // The flag makes DeleteObject answer TRUE without erasing, so the handles cached by Stock stay
    // valid whatever callers do with them.
    o->stock = true;
    return Insert(std::move(o));
}

} // namespace

// Each stock object is made on first use and its handle kept. A null from MakeStock is not
// remembered as a failure, so the next call tries again.
HGDIOBJ Stock(int which)
{
    static HGDIOBJ made[DEFAULT_GUI_FONT + 1] = {};
    if (which < 0 || which > DEFAULT_GUI_FONT)
        return nullptr;
    if (made[which] == nullptr)
        made[which] = MakeStock(which);
    return made[which];
}

// The 1x1 bitmap a new memory DC starts with. Being stock it is exempt from the one-DC-at-a-time
// rule in SelectBitmap, so many DCs can hold it together.
HBITMAP StockBitmap()
{
    static HBITMAP made = nullptr;
    if (made == nullptr) {
        auto b = std::make_unique<Bitmap>();
        b->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        b->width = b->height = 1;
        b->stock = true;
        if (cairo_surface_status(b->surface) == CAIRO_STATUS_SUCCESS)
            made = Insert(std::move(b));
    }
    return made;
}

// Never answers null, so drawing code can use the result unchecked. The stock pen steps in when
// the DC's handle no longer names a pen.
Pen* CurrentPen(Dc& dc)
{
    static Pen lastResort; // a black pen, should the table have no room for the stock one
    if (Pen* p = GetPen(dc.st.pen))
        return p;
    Pen* p = GetPen(Stock(BLACK_PEN));
    return p != nullptr ? p : &lastResort;
}

Brush* CurrentBrush(Dc& dc)
{
    static Brush lastResort; // hollow, should the table have no room for the stock brush
    lastResort.hollow = true;
    if (Brush* b = GetBrush(dc.st.brush))
        return b;
    Brush* b = GetBrush(Stock(WHITE_BRUSH));
    return b != nullptr ? b : &lastResort;
}

// Unlike the pen and brush there is no last resort here, so the answer can be null if the stock
// font could not be made.
Font* CurrentFont(Dc& dc)
{
    Font* f = GetFont(dc.st.font);
    return f != nullptr ? f : GetFont(Stock(DEFAULT_GUI_FONT));
}

// ---------------------------------------------------------------------------
// Drawing set-up

int Pin(int64_t v)
{
    // Takes 64 bits so that callers can add two int coordinates first and clamp the true sum
    // instead of one that has already overflowed.
    return static_cast<int>(std::clamp(v, -kCoordLimit, kCoordLimit));
}

int RegionKind(const cairo_region_t* rgn)
{
    const int n = cairo_region_num_rectangles(rgn);
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Three coordinate spaces are in use: surface pixels, device units (surface minus origin) and
// logical units (device minus viewport). Bounds are in surface pixels and the clip in device
// units, so the bounds are shifted first: origin (100,50) with bounds 100..300 by 50..150 becomes
// 0..200 by 0..100. The caller owns the region returned.
cairo_region_t* VisibleRegion(const Dc& dc)
{
    const cairo_rectangle_int_t b{dc.bounds.left - dc.origin.x, dc.bounds.top - dc.origin.y,
                                  std::max(0, dc.bounds.right - dc.bounds.left),
                                  std::max(0, dc.bounds.bottom - dc.bounds.top)};
    cairo_region_t* r = cairo_region_create_rectangle(&b);
    if (dc.st.clip != nullptr)
        cairo_region_intersect(r, dc.st.clip);
    return r;
}

// The extents of the visible region in logical units: device 0..200 by 0..100 with the viewport at
// (10,20) becomes -10..190 by -20..80. When nothing is visible the box is all zeros, which leaves
// AddThinLine no pixel to emit.
RECT VisibleBox(const Dc& dc)
{
    cairo_region_t* r = VisibleRegion(dc);
    cairo_rectangle_int_t e;
    cairo_region_get_extents(r, &e);
    cairo_region_destroy(r);
    if (e.width <= 0 || e.height <= 0)
        return RECT{};
    return RECT{e.x - dc.st.viewport.x, e.y - dc.st.viewport.y, e.x + e.width - dc.st.viewport.x,
                e.y + e.height - dc.st.viewport.y};
}

// Sets the context up for one drawing operation in logical coordinates; the destructor puts it
// back. The context is borrowed, so the DC must not be deleted or retargeted while a Paint is
// alive.
Paint::Paint(Dc& dc) : cr_(dc.cr)
{
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_reset_clip(cr_);
    // In cairo the current path is not part of what save and restore cover, so it is cleared by
    // hand here and again in the destructor.
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dc.bounds.left, dc.bounds.top, std::max(0, dc.bounds.right - dc.bounds.left),
                    std::max(0, dc.bounds.bottom - dc.bounds.top));
    cairo_clip(cr_);
    // Successive cairo clips intersect, so this narrows the bounds clip set above. The rectangles
    // get the origin added but not the viewport, which is why the translation comes only after
    // clipping.
    if (dc.st.clip != nullptr) {
        const int n = cairo_region_num_rectangles(dc.st.clip);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(dc.st.clip, i, &r);
            cairo_rectangle(cr_, double(r.x) + dc.origin.x, double(r.y) + dc.origin.y, r.width, r.height);
        }
        cairo_clip(cr_); // an empty path clips everything away
    }
    cairo_translate(cr_, double(dc.origin.x) + dc.st.viewport.x, double(dc.origin.y) + dc.st.viewport.y);
    // Without antialiasing a pixel is either painted in full colour or left alone, which the
    // pixel-exact lines and boxes depend on.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    // Rectangles added to one path may overlap, as where two line segments cross. With the winding
    // rule the shared pixels stay filled; even-odd would punch holes there.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

Paint::~Paint()
{
    cairo_new_path(cr_);
    cairo_restore(cr_);
}

void SetColour(cairo_t* cr, COLORREF c)
{
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void AddRects(cairo_t* cr, const std::vector<cairo_rectangle_int_t>& rects)
{
    for (const cairo_rectangle_int_t& r : rects)
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
}

} // namespace k3gdi::detail

using namespace k3gdi::detail;

namespace {

// The minor coordinate of step i of n along a line rising `minor` over its
// `n` steps: i * minor / n rounded half up (128-bit: i and minor may both
// approach 2^32).
int64_t MinorAt(int64_t i, int64_t minor, int64_t n)
{
    // Computes floor((2*i*minor + n) / (2*n)). C++ division truncates toward zero, so negative
    // values are negated and rounded up instead. For i=1, minor=-2, n=3: a=-1, b=6, and -((1+5)/6)
    // is -1, the rounding of -0.67, where plain division would give 0.
    const __int128 a = __int128(2) * i * minor + n;
    const __int128 b = __int128(2) * n;
    return static_cast<int64_t>(a >= 0 ? a / b : -((-a + b - 1) / b));
}

// The pixels of a 1-pixel line from (x0,y0) to (x1,y1), its last point left
// out, as runs within `box` (logical coordinates). Each pixel's minor
// coordinate is the rounded exact one, so a line walks only the part of its
// major axis that lies in the box, however long it is.
void AddThinLine(std::vector<cairo_rectangle_int_t>& out, int x0, int y0, int x1, int y1, const RECT& box)
{
    const int64_t dx = int64_t(x1) - x0;
    const int64_t dy = int64_t(y1) - y0;
    // The line advances one pixel per step along its longer axis; an exact diagonal counts as
    // x-major. Differences are taken in 64 bits because two ints can lie further apart than an int
    // holds.
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const int64_t major = xMajor ? dx : dy;
    const int64_t minor = xMajor ? dy : dx;
    const int64_t n = std::llabs(major);
    // The end point is left out, so a line of zero length has no pixels, and this also keeps
    // MinorAt from dividing by zero.
    if (n == 0)
        return;
    const int64_t step = major > 0 ? 1 : -1;
    const int64_t start = xMajor ? x0 : y0;
    const int64_t minorStart = xMajor ? y0 : x0;
    const int64_t lo = xMajor ? box.left : box.top;
    const int64_t hi = xMajor ? box.right : box.bottom;
    const int64_t minorLo = xMajor ? box.top : box.left;
    const int64_t minorHi = xMajor ? box.bottom : box.right;
    // i such that start + i*step lies in [lo, hi)
    int64_t iBegin = step > 0 ? lo - start : start - (hi - 1);
    // With a box of [10,20), a line going right from 5 uses steps 5 to 14, pixels 10 to 19. Going
    // left from 25 it uses steps 6 to 15, pixels 19 down to 10.
    int64_t iEnd = step > 0 ? hi - start : start - lo + 1;
    // Limits the steps to those the line has. Step n would be the end point, so it stays excluded;
    // a line that misses the box ends up with an empty range.
    iBegin = std::max<int64_t>(iBegin, 0);
    iEnd = std::min<int64_t>(iEnd, n);
    // Steps sharing a minor coordinate are merged into one rectangle. From (0,0) to (5,2) the
    // minor values are 0, 0, 1, 1, 2, giving runs of 2, 2 and 1 pixels.
    for (int64_t i = iBegin; i < iEnd;) {
        const int64_t m = minorStart + MinorAt(i, minor, n);
        int64_t j = i + 1;
        while (j < iEnd && minorStart + MinorAt(j, minor, n) == m)
            ++j;
        if (m >= minorLo && m < minorHi) {
            // A line walked backwards has b before a, so the run starts at the smaller of the two.
            // Both ends belong to the run, hence the extra one in its length.
            const int64_t a = start + i * step;
            const int64_t b = start + (j - 1) * step;
            const int64_t first = std::min(a, b);
            const int len = static_cast<int>(std::llabs(b - a) + 1);
            if (xMajor)
                out.push_back({static_cast<int>(first), static_cast<int>(m), len, 1});
            else
                out.push_back({static_cast<int>(m), static_cast<int>(first), 1, len});
        }
        i = j;
    }
}

// Draws the outline through `points` with the DC's pen (closed: back to the
// first point). 1-pixel pens are exact; wider ones are stroked round.
void StrokePath(Dc& dc, const POINT* points, int count, bool closed)
{
    Pen* pen = CurrentPen(dc);
    // Only PS_NULL is told apart; every other style strokes as a solid line.
    if (pen->style == PS_NULL || count < 2)
        return;
    Paint p(dc);
    cairo_t* cr = p.cr();
    SetColour(cr, pen->colour);
    if (pen->width <= 1) {
        const RECT box = VisibleBox(dc);
        std::vector<cairo_rectangle_int_t> runs;
        // Each segment omits its end, which the next one starts with, so joints are covered
        // without a gap. An open outline therefore lacks its very last pixel, while a closed one
        // gets a segment back to the first point.
        for (int i = 0; i + 1 < count; ++i)
            AddThinLine(runs, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, box);
        if (closed)
            AddThinLine(runs, points[count - 1].x, points[count - 1].y, points[0].x, points[0].y, box);
        AddRects(cr, runs);
        cairo_fill(cr);
        return;
    }
    cairo_set_line_width(cr, pen->width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The half-pixel shift runs the stroke through pixel centres. A vertical line of width 3 at
    // x=10 spans 9 to 12, exactly pixels 9, 10 and 11.
    cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
    for (int i = 1; i < count; ++i)
        cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
    if (closed)
        cairo_close_path(cr);
    cairo_stroke(cr);
}

// Logical coordinates, right and bottom exclusive; an empty or reversed box paints nothing. The
// 64-bit parameters let callers pass an edge plus one even at the int limit.
void FillBox(Dc& dc, int64_t left, int64_t top, int64_t right, int64_t bottom, COLORREF colour)
{
    if (right <= left || bottom <= top)
        return;
    Paint p(dc);
    SetColour(p.cr(), colour);
    cairo_rectangle(p.cr(), double(left), double(top), double(right - left), double(bottom - top));
    cairo_fill(p.cr());
}

RECT Normalised(int left, int top, int right, int bottom)
{
    return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

// Points the DC's cairo context at `surface`.
bool Retarget(Dc& dc, cairo_surface_t* surface)
{
    // The new context is built and checked before the old one is released, so on failure the DC
    // still draws where it did.
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        return false;
    }
    if (dc.cr != nullptr)
        cairo_destroy(dc.cr);
    if (dc.target != nullptr)
        cairo_surface_destroy(dc.target);
    dc.cr = cr;
    // The DC takes its own reference, so the surface survives even if its other owners let go of
    // it.
    dc.target = cairo_surface_reference(surface);
    // A memory DC covers its whole bitmap from the top left corner, so origin and bounds start
    // afresh. The size queries need an image surface.
    dc.origin = POINT{};
    dc.bounds = RECT{0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
    return true;
}

// Counts how many DCs currently hold the object; DeleteObject refuses while the count is above
// zero. Handles that no longer resolve are ignored.
void Select(HGDIOBJ h)
{
    if (Object* o = Lookup(h))
        ++o->selections;
}

void Deselect(HGDIOBJ h)
{
    if (Object* o = Lookup(h))
        o->selections = std::max(0, o->selections - 1);
}

// Swaps a memory DC's bitmap; false (nothing changed) if `bitmap` is in
// another DC or cairo fails.
bool SelectBitmap(HDC handle, Dc& dc, HBITMAP bitmap)
{
    Bitmap* b = GetBitmap(bitmap);
    // Only memory DCs take bitmaps, and a non-stock bitmap can be in one DC at a time. Selecting
    // it again into the DC that already has it is allowed.
    if (b == nullptr || !dc.memory || (b->selectedInto != nullptr && b->selectedInto != handle))
        return false;
    if (!Retarget(dc, b->surface))
        return false;
    // The old bitmap is released before the new one is claimed. If both are the same, the other
    // order would leave it marked as free and open to a second DC.
    if (Bitmap* old = GetBitmap(dc.st.bitmap); old != nullptr && !old->stock)
        old->selectedInto = nullptr;
    Deselect(dc.st.bitmap);
    if (!b->stock)
        b->selectedInto = handle;
    Select(bitmap);
    dc.st.bitmap = bitmap;
    return true;
}

HDC NewDc(std::unique_ptr<Dc> dc)
{
    dc->st.pen = Stock(BLACK_PEN);
    dc->st.brush = Stock(WHITE_BRUSH);
    dc->st.font = Stock(DEFAULT_GUI_FONT);
    Select(dc->st.pen);
    Select(dc->st.brush);
    Select(dc->st.font);
    return Insert(std::move(dc));
}

// Covers the current state only. Objects named just by saved states are not counted, so they may
// be deleted at any time, and RestoreDC has to check for that.
void ReleaseSelections(Dc& dc)
{
    Deselect(dc.st.pen);
    Deselect(dc.st.brush);
    Deselect(dc.st.font);
    if (dc.memory) {
        if (Bitmap* b = GetBitmap(dc.st.bitmap); b != nullptr && !b->stock)
            b->selectedInto = nullptr;
        Deselect(dc.st.bitmap);
    }
}

// Takes ownership of the region passed in. Null means no clip beyond the bounds, which is
// different from an empty region, where nothing can be drawn.
void SetClip(Dc& dc, cairo_region_t* clip)
{
    if (dc.st.clip != nullptr)
        cairo_region_destroy(dc.st.clip);
    dc.st.clip = clip;
}

// The answer shared by the clip functions. It is taken from clip and bounds together, so a clip
// lying wholly outside the DC reports NULLREGION.
int ClipKind(const Dc& dc)
{
    cairo_region_t* v = VisibleRegion(dc);
    const int kind = RegionKind(v);
    cairo_region_destroy(v);
    return kind;
}

// Converts logical corners, in any order, to a device rectangle. Edges 30 and 10 with the viewport
// at 5 give a start of 15 and a width of 20. The size is taken from the pinned edges, so it stays
// consistent after clamping.
cairo_rectangle_int_t DeviceRect(const Dc& dc, int left, int top, int right, int bottom)
{
    const RECT r = Normalised(left, top, right, bottom);
    const int l = Pin(int64_t(r.left) + dc.st.viewport.x);
    const int t = Pin(int64_t(r.top) + dc.st.viewport.y);
    return {l, t, Pin(int64_t(r.right) + dc.st.viewport.x) - l, Pin(int64_t(r.bottom) + dc.st.viewport.y) - t};
}

} // namespace

// ---------------------------------------------------------------------------
// Surface DCs

namespace k3gdi {

// The clip is given in surface pixels, not relative to the origin. The DC adds its own reference
// to the surface and leaves the caller's untouched.
HDC OpenSurfaceDC(cairo_surface_t* target, int originX, int originY, const RECT& clip)
{
    if (target == nullptr || cairo_surface_status(target) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    auto dc = std::make_unique<Dc>();
    dc->cr = cairo_create(target);
    if (cairo_status(dc->cr) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    dc->target = cairo_surface_reference(target);
    dc->origin = POINT{originX, originY};
    dc->bounds = Normalised(clip.left, clip.top, clip.right, clip.bottom);
    // An image surface knows its size, so the bounds are cut to it; for other kinds the clip is
    // taken as given. GetPixel indexes the pixel memory by points inside these bounds and so
    // depends on this cut.
    if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE) {
        dc->bounds.left = std::max(dc->bounds.left, 0);
        dc->bounds.top = std::max(dc->bounds.top, 0);
        dc->bounds.right = std::min(dc->bounds.right, cairo_image_surface_get_width(target));
        dc->bounds.bottom = std::min(dc->bounds.bottom, cairo_image_surface_get_height(target));
    }
    return NewDc(std::move(dc));
}

// Leaves memory DCs alone, so only DeleteDC ends those.
void CloseSurfaceDC(HDC dc)
{
    Dc* d = GetDc(dc);
    if (d == nullptr || d->memory)
        return;
    DeleteDC(dc);
}

} // namespace k3gdi

// ---------------------------------------------------------------------------
// Device contexts

HDC CreateCompatibleDC(HDC)
{
    // The DC argument is not used, as all bitmaps are handled as 32-bit. Until a bitmap is
    // selected, drawing lands on the single pixel of the shared stock bitmap.
    HBITMAP stock = StockBitmap();
    Bitmap* b = GetBitmap(stock);
    if (b == nullptr)
        return nullptr;
    auto dc = std::make_unique<Dc>();
    dc->memory = true;
    if (!Retarget(*dc, b->surface))
        return nullptr;
    dc->st.bitmap = stock;
    Select(stock);
    return NewDc(std::move(dc));
}

BOOL DeleteDC(HDC handle)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr)
        return FALSE;
    // Selections go first so that the objects can be deleted or selected elsewhere afterwards. The
    // flush, which completes pending drawing on the surface, needs the context and must come
    // before Erase destroys the DC.
    ReleaseSelections(*dc);
    if (dc->cr != nullptr)
        cairo_surface_flush(cairo_get_target(dc->cr));
    Erase(handle);
    return TRUE;
}

int SaveDC(HDC handle)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr)
        return 0;
    // Copying the state copies only the clip pointer, so the region itself is duplicated. The
    // return value is the new depth, starting at 1, and RestoreDC accepts it as a level.
    DcState copy = dc->st;
    copy.clip = dc->st.clip != nullptr ? cairo_region_copy(dc->st.clip) : nullptr;
    dc->saved.push_back(copy);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int which)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr || which == 0)
        return FALSE;
    const int64_t depth = static_cast<int64_t>(dc->saved.size());
    // Positive values name a level, negative ones count back from the latest. With three saves, 3
    // and -1 both mean index 2, while 1 and -3 mean index 0; -4 gives index -1 and is refused.
    const int64_t index = which > 0 ? which - 1 : depth + which;
    if (index < 0 || index >= depth)
        return FALSE;
    DcState s = dc->saved[static_cast<size_t>(index)];
    // The clip now belongs to the local copy, so it is removed from the saved entry before the
    // loop frees those of the levels being dropped. The restored level is itself dropped, so it
    // cannot be restored twice.
    dc->saved[static_cast<size_t>(index)].clip = nullptr;
    for (size_t i = static_cast<size_t>(index); i < dc->saved.size(); ++i)
        if (dc->saved[i].clip != nullptr)
            cairo_region_destroy(dc->saved[i].clip);
    dc->saved.resize(static_cast<size_t>(index));

    // Objects deleted since the save fall back to the stock defaults.
    if (dc->memory && s.bitmap != dc->st.bitmap && !SelectBitmap(handle, *dc, s.bitmap))
        SelectBitmap(handle, *dc, StockBitmap());
    // SelectBitmap has already updated the counts and the surface, so the state to restore takes
    // over whichever bitmap is really selected. Otherwise the assignment at the end could name one
    // the context does not draw on.
    s.bitmap = dc->st.bitmap;
    Deselect(dc->st.pen);
    Deselect(dc->st.brush);
    Deselect(dc->st.font);
    if (GetPen(s.pen) == nullptr)
        s.pen = Stock(BLACK_PEN);
    if (GetBrush(s.brush) == nullptr)
        s.brush = Stock(WHITE_BRUSH);
    if (GetFont(s.font) == nullptr)
        s.font = Stock(DEFAULT_GUI_FONT);
    Select(s.pen);
    Select(s.brush);
    Select(s.font);
    // The clip in force is freed just before it is overwritten; the assignment then hands the
    // restored region to the DC.
    if (dc->st.clip != nullptr)
        cairo_region_destroy(dc->st.clip);
    dc->st = s;
    return TRUE;
}

int GetDeviceCaps(HDC handle, int index)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr)
        return 0;
    // The size queries below apply to image surfaces only, so for any other kind the far edges of
    // the bounds answer instead.
    const bool image = cairo_surface_get_type(dc->target) == CAIRO_SURFACE_TYPE_IMAGE;
    switch (index) {
    case HORZRES: return image ? cairo_image_surface_get_width(dc->target) : dc->bounds.right;
    case VERTRES: return image ? cairo_image_surface_get_height(dc->target) : dc->bounds.bottom;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_DI_BITMAP | RC_STRETCHBLT;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    default: return 0;
    }
}

BOOL SetViewportOrgEx(HDC handle, int x, int y, POINT* previous)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr)
        return FALSE;
    if (previous != nullptr)
        *previous = dc->st.viewport;
    // The clip is stored in device units, so moving the viewport shifts later drawing but leaves
    // the existing clip where it is.
    dc->st.viewport = POINT{Pin(x), Pin(y)};
    return TRUE;
}

BOOL OffsetViewportOrgEx(HDC handle, int dx, int dy, POINT* previous)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr)
        return FALSE;
    if (previous != nullptr)
        *previous = dc->st.viewport;
    dc->st.viewport = POINT{Pin(int64_t(dc->st.viewport.x) + dx), Pin(int64_t(dc->st.viewport.y) + dy)};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC handle, POINT* origin)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr || origin == nullptr)
        return FALSE;
    *origin = dc->st.viewport;
    return TRUE;
}

int IntersectClipRect(HDC handle, int left, int top, int right, int bottom)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr)
        return ERROR;
    const cairo_rectangle_int_t r = DeviceRect(*dc, left, top, right, bottom);
    // With no clip yet the rectangle simply becomes the clip. It may reach past the bounds, which
    // are applied whenever the clip is used.
    if (dc->st.clip == nullptr)
        dc->st.clip = cairo_region_create_rectangle(&r);
    else
        cairo_region_intersect_rectangle(dc->st.clip, &r);
    return ClipKind(*dc);
}

int ExcludeClipRect(HDC handle, int left, int top, int right, int bottom)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr)
        return ERROR;
    const cairo_rectangle_int_t r = DeviceRect(*dc, left, top, right, bottom);
    // There must be a region to subtract from, so an unclipped DC starts with everything it can
    // show.
    if (dc->st.clip == nullptr)
        dc->st.clip = VisibleRegion(*dc);
    cairo_region_subtract_rectangle(dc->st.clip, &r);
    return ClipKind(*dc);
}

int SelectClipRgn(HDC handle, HRGN region)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr)
        return ERROR;
    if (region == nullptr) {
        SetClip(*dc, nullptr);
        return ClipKind(*dc);
    }
    Region* r = GetRegion(region);
    if (r == nullptr)
        return ERROR;
    // The region is copied, so the caller keeps its own and may change or delete it. Its
    // coordinates are used as device units: the viewport is not added, unlike in
    // IntersectClipRect.
    SetClip(*dc, cairo_region_copy(r->rgn));
    return ClipKind(*dc);
}

int GetClipBox(HDC handle, RECT* box)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr || box == nullptr)
        return ERROR;
    *box = VisibleBox(*dc);
    return ClipKind(*dc);
}

// ---------------------------------------------------------------------------
// Objects

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object)
{
    Dc* dc = GetDc(handle);
    Object* o = Lookup(object);
    if (dc == nullptr || o == nullptr)
        return nullptr;
    HGDIOBJ* slot = nullptr;
    switch (o->kind) {
    case Kind::Pen: slot = &dc->st.pen; break;
    case Kind::Brush: slot = &dc->st.brush; break;
    case Kind::Font: slot = &dc->st.font; break;
    case Kind::Bitmap: {
        // The old handle has to be read first because SelectBitmap overwrites it. A refused bitmap
        // gives null and leaves the selection as it was.
        HGDIOBJ previous = dc->st.bitmap;
        return SelectBitmap(handle, *dc, object) ? previous : nullptr;
    }
    // For a region the result is the region kind cast to a handle, not a previous object, so it
    // must not be selected back or deleted.
    case Kind::Region: return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(handle, object)));
    case Kind::Dc: return nullptr;
    }
    HGDIOBJ previous = *slot;
    // Selecting the object that is already current takes its count down and up again, leaving it
    // unchanged.
    Deselect(previous);
    Select(object);
    *slot = object;
    return previous;
}

HGDIOBJ GetCurrentObject(HDC handle, UINT type)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr)
        return nullptr;
    switch (type) {
    case OBJ_PEN: return dc->st.pen;
    case OBJ_BRUSH: return dc->st.brush;
    case OBJ_FONT: return dc->st.font;
    case OBJ_BITMAP: return dc->memory ? dc->st.bitmap : nullptr;
    default: return nullptr;
    }
}

// An object that is current in some DC is refused until it is selected out. Stock objects report
// success but stay, and DCs have to go through DeleteDC.
BOOL DeleteObject(HGDIOBJ object)
{
    Object* o = Lookup(object);
    if (o == nullptr || o->kind == Kind::Dc)
        return FALSE;
    if (o->stock)
        return TRUE;
    if (o->selections > 0)
        return FALSE;
    Erase(object);
    return TRUE;
}

HGDIOBJ GetStockObject(int which)
{
    return Stock(which);
}

DWORD GetObjectType(HGDIOBJ object)
{
    Object* o = Lookup(object);
    if (o == nullptr)
        return 0;
    switch (o->kind) {
    case Kind::Dc: return static_cast<Dc*>(o)->memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Pen: return OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Font: return OBJ_FONT;
    case Kind::Region: return OBJ_REGION;
    }
    return 0;
}

namespace {

// A null buffer asks for the size needed. A buffer that is too small gets nothing written and the
// answer 0, never a partial structure.
template <class T>
int CopyOut(const T& value, int size, LPVOID out)
{
    if (out == nullptr)
        return static_cast<int>(sizeof(T));
    if (size < static_cast<int>(sizeof(T)))
        return 0;
    std::memcpy(out, &value, sizeof(T));
    return static_cast<int>(sizeof(T));
}

} // namespace

int GetObjectA(HGDIOBJ object, int size, LPVOID out)
{
    Object* o = Lookup(object);
    if (o == nullptr)
        return 0;
    switch (o->kind) {
    case Kind::Bitmap: {
        auto* b = static_cast<Bitmap*>(o);
        BITMAP bm;
        bm.bmWidth = b->width;
        bm.bmHeight = b->height;
        bm.bmWidthBytes = b->width * 4;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = 32;
        // Only DIB sections expose their pixels. The pointer is into the surface's own memory, so
        // it is valid no longer than the surface.
        bm.bmBits = b->dibSection ? cairo_image_surface_get_data(b->surface) : nullptr;
        return CopyOut(bm, size, out);
    }
    case Kind::Pen: {
        auto* p = static_cast<Pen*>(o);
        LOGPEN lp;
        lp.lopnStyle = static_cast<UINT>(p->style);
        lp.lopnWidth.x = p->width;
        lp.lopnColor = p->colour;
        return CopyOut(lp, size, out);
    }
    case Kind::Brush: {
        auto* b = static_cast<Brush*>(o);
        LOGBRUSH lb;
        lb.lbStyle = b->hollow ? BS_NULL : BS_SOLID;
        lb.lbColor = b->colour;
        return CopyOut(lb, size, out);
    }
    case Kind::Font: return CopyOut(static_cast<Font*>(o)->log, size, out);
    case Kind::Dc:
    case Kind::Region: return 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Pens, brushes, shapes

HPEN CreatePen(int style, int width, COLORREF colour)
{
    if (style < PS_SOLID || style > PS_INSIDEFRAME)
        return nullptr;
    auto p = std::make_unique<Pen>();
    p->style = style;
    // Widths of zero or less become 1, which sends them to the exact one-pixel drawing in
    // StrokePath.
    p->width = std::clamp(width, 1, 1000);
    p->colour = colour & 0xFFFFFF;
    return Insert(std::move(p));
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    auto b = std::make_unique<Brush>();
    b->colour = colour & 0xFFFFFF;
    return Insert(std::move(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush)
{
    if (brush == nullptr || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL))
        return nullptr;
    auto b = std::make_unique<Brush>();
    b->hollow = brush->lbStyle == BS_NULL;
    b->colour = brush->lbColor & 0xFFFFFF;
    return Insert(std::move(b));
}

int FillRect(HDC handle, const RECT* rect, HBRUSH brush)
{
    Dc* dc = GetDc(handle);
    Brush* b = GetBrush(brush);
    if (dc == nullptr || b == nullptr || rect == nullptr)
        return 0;
    // A hollow brush paints nothing but still counts as success, as does an empty or reversed
    // rectangle, which FillBox skips.
    if (!b->hollow)
        FillBox(*dc, rect->left, rect->top, rect->right, rect->bottom, b->colour);
    return 1;
}

int FrameRect(HDC handle, const RECT* rect, HBRUSH brush)
{
    Dc* dc = GetDc(handle);
    Brush* b = GetBrush(brush);
    if (dc == nullptr || b == nullptr || rect == nullptr)
        return 0;
    const int64_t l = rect->left, t = rect->top, r = rect->right, bo = rect->bottom;
    if (b->hollow || r <= l || bo <= t)
        return 1;
    // The frame is one pixel wide and lies inside the rectangle: for 0,0,10,5 it fills rows 0 and
    // 4 and columns 0 and 9. Corners are painted twice in the same solid colour, which does no
    // harm.
    FillBox(*dc, l, t, r, t + 1, b->colour);
    FillBox(*dc, l, bo - 1, r, bo, b->colour);
    FillBox(*dc, l, t, l + 1, bo, b->colour);
    FillBox(*dc, r - 1, t, r, bo, b->colour);
    return 1;
}

BOOL Rectangle(HDC handle, int left, int top, int right, int bottom)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr)
        return FALSE;
    const RECT r = Normalised(left, top, right, bottom);
    Pen* pen = CurrentPen(*dc);
    Brush* brush = CurrentBrush(*dc);
    // Without a pen the shape is one pixel smaller, as GDI's.
    const int64_t shrink = pen->style == PS_NULL ? 1 : 0;
    // The interior goes first so that the outline is drawn over it. From 0 to 10 the fill covers
    // ten pixels with a pen and nine without.
    if (!brush->hollow)
        FillBox(*dc, r.left, r.top, int64_t(r.right) - shrink, int64_t(r.bottom) - shrink, brush->colour);
    if (pen->style == PS_NULL || r.right <= r.left || r.bottom <= r.top)
        return TRUE;
    if (pen->width <= 1) {
        const int64_t l = r.left, t = r.top, ri = r.right, b = r.bottom;
        FillBox(*dc, l, t, ri, t + 1, pen->colour);
        FillBox(*dc, l, b - 1, ri, b, pen->colour);
        FillBox(*dc, l, t, l + 1, b, pen->colour);
        FillBox(*dc, ri - 1, t, ri, b, pen->colour);
        return TRUE;
    }
    // Right and bottom are exclusive, while StrokePath wants the pixels to go through, hence the
    // minus one. A wide pen is centred on those edge pixels and so reaches outside the rectangle.
    const POINT corners[4] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
    StrokePath(*dc, corners, 4, true);
    return TRUE;
}

BOOL Ellipse(HDC handle, int left, int top, int right, int bottom)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr)
        return FALSE;
    const RECT r = Normalised(left, top, right, bottom);
    Pen* pen = CurrentPen(*dc);
    Brush* brush = CurrentBrush(*dc);
    const double shrink = pen->style == PS_NULL ? 1.0 : 0.0;
    const double w = double(r.right) - r.left - shrink;
    const double h = double(r.bottom) - r.top - shrink;
    if (w <= 0 || h <= 0)
        return TRUE;
    Paint p(*dc);
    cairo_t* cr = p.cr();
    // Builds the ellipse as a scaled unit circle whose radii are shortened by the inset. The scale
    // is undone before stroking, because cairo applies the current matrix to the pen and would
    // make the line uneven.
    auto path = [&](double inset) {
        cairo_new_path(cr);
        cairo_save(cr);
        cairo_translate(cr, r.left + w / 2, r.top + h / 2);
        // The floor of 0.01 keeps a pen wider than the shape from giving a zero or negative
        // radius; a zero scale would put the cairo context into an error state.
        cairo_scale(cr, std::max(w / 2 - inset, 0.01), std::max(h / 2 - inset, 0.01));
        cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
        cairo_restore(cr);
    };
    if (!brush->hollow) {
        path(0);
        SetColour(cr, brush->colour);
        cairo_fill(cr);
    }
    if (pen->style != PS_NULL) {
        const double lw = std::max(1, pen->width);
        // Insetting by half the line width keeps the stroke within the box. In a box 20 wide with
        // a pen of 4, the path has radius 8 and the stroke covers 6 to 10 from the centre.
        path(lw / 2);
        SetColour(cr, pen->colour);
        cairo_set_line_width(cr, lw);
        cairo_stroke(cr);
    }
    return TRUE;
}

BOOL MoveToEx(HDC handle, int x, int y, POINT* previous)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr)
        return FALSE;
    if (previous != nullptr)
        *previous = dc->st.position;
    dc->st.position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC handle, int x, int y)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr)
        return FALSE;
    // With a thin pen the end pixel is left out, and the next LineTo begins with it. The position
    // moves on even when the pen draws nothing.
    const POINT line[2] = {dc->st.position, POINT{x, y}};
    StrokePath(*dc, line, 2, false);
    dc->st.position = line[1];
    return TRUE;
}

BOOL Polyline(HDC handle, const POINT* points, int count)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr || points == nullptr || count < 2)
        return FALSE;
    StrokePath(*dc, points, count, false);
    return TRUE;
}

BOOL Polygon(HDC handle, const POINT* points, int count)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr || points == nullptr || count < 2)
        return FALSE;
    Brush* brush = CurrentBrush(*dc);
    if (!brush->hollow) {
        // The polygon is rasterized only within the visible box, so parts far outside add no
        // spans. The fill's Paint ends with this block, before StrokePath opens its own on the
        // same context.
        const RECT box = VisibleBox(*dc);
        std::vector<cairo_rectangle_int_t> spans;
        RasterizePolygon(points, count, dc->st.fillMode, box.top, box.bottom, box.left, box.right, spans);
        Paint p(*dc);
        SetColour(p.cr(), brush->colour);
        AddRects(p.cr(), spans);
        cairo_fill(p.cr());
    }
    StrokePath(*dc, points, count, true);
    return TRUE;
}

int SetPolyFillMode(HDC handle, int mode)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr || (mode != ALTERNATE && mode != WINDING))
        return 0;
    // Answers the mode that was in force, so a caller can put it back later; 0 means the call was
    // refused.
    return std::exchange(dc->st.fillMode, mode);
}

int GetPolyFillMode(HDC handle)
{
    Dc* dc = GetDc(handle);
    return dc != nullptr ? dc->st.fillMode : 0;
}

// ---------------------------------------------------------------------------
// Pixels

COLORREF GetPixel(HDC handle, int x, int y)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr || cairo_surface_get_type(dc->target) != CAIRO_SURFACE_TYPE_IMAGE)
        return CLR_INVALID;
    const int64_t devX = int64_t(x) + dc->st.viewport.x;
    const int64_t devY = int64_t(y) + dc->st.viewport.y;
    cairo_region_t* visible = VisibleRegion(*dc);
    // The sums are made in 64 bits and tested against the limit before being narrowed to int for
    // the region test, since a wrapped value could land inside the region by accident.
    const bool inside = std::llabs(devX) < kCoordLimit && std::llabs(devY) < kCoordLimit &&
                        cairo_region_contains_point(visible, static_cast<int>(devX), static_cast<int>(devY));
    cairo_region_destroy(visible);
    if (!inside)
        return CLR_INVALID;
    cairo_surface_t* s = dc->target;
    const cairo_format_t format = cairo_image_surface_get_format(s);
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32)
        return CLR_INVALID;
    // Drawing may still be pending in cairo, so it is flushed before the memory is read directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // Device units become surface pixels by adding the origin back, the reverse of the shift in
    // VisibleRegion.
    const int64_t tx = devX + dc->origin.x, ty = devY + dc->origin.y;
    uint32_t px = 0;
    std::memcpy(&px, data + ty * cairo_image_surface_get_stride(s) + tx * 4, 4);
    uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
    const uint32_t a = px >> 24;
    // ARGB32 stores colours multiplied by alpha, so they are divided back: red 64 at alpha 128
    // gives 64*255/128 = 127. Alpha 0 is answered separately to avoid dividing by zero. In RGB24
    // the top byte is unused and ignored.
    if (format == CAIRO_FORMAT_ARGB32 && a != 255) {
        if (a == 0)
            return RGB(0, 0, 0);
        r = r * 255 / a;
        g = g * 255 / a;
        b = b * 255 / a;
    }
    return RGB(BYTE(r), BYTE(g), BYTE(b));
}

COLORREF SetPixel(HDC handle, int x, int y, COLORREF colour)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr)
        return CLR_INVALID;
    colour &= 0xFFFFFF;
    // A pixel outside the clip is silently not painted, yet the colour is still returned, so the
    // result does not show whether anything changed.
    FillBox(*dc, x, y, int64_t(x) + 1, int64_t(y) + 1, colour);
    return colour;
}
