// GdiInternal.h - k3gdi's objects, its handle table and the drawing set-up the
// sources share. Not installed; nothing outside platform/gdi includes it.
#ifndef K3_PLATFORM_GDI_GDI_INTERNAL_H
#define K3_PLATFORM_GDI_GDI_INTERNAL_H

#include "WinGdi.h"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace k3gdi::detail {

enum class Kind : uint8_t { Dc, Bitmap, Pen, Brush, Font, Region };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Kind kind;
    bool stock = false;
    int selections = 0; // DCs that have it selected; it cannot be deleted meanwhile
};

struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    ~Bitmap() override;
    cairo_surface_t* surface = nullptr; // RGB24, owned
    int width = 0;
    int height = 0;
    bool dibSection = false;
    HDC selectedInto = nullptr; // one memory DC at a time (the stock bitmap excepted)
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
};

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    bool hollow = false;
    COLORREF colour = 0;
};

struct Font : Object {
    Font() : Object(Kind::Font) {}
    ~Font() override;
    LOGFONTA log;
    cairo_scaled_font_t* scaled = nullptr; // owned
    TEXTMETRICA metrics;
};

struct Region : Object {
    Region() : Object(Kind::Region) {}
    ~Region() override;
    cairo_region_t* rgn = nullptr; // owned, never null once made
};

// What SaveDC keeps.
struct DcState {
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr; // memory DCs
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int fillMode = ALTERNATE;
    UINT textAlign = TA_LEFT | TA_TOP;
    POINT viewport;
    POINT position;
    cairo_region_t* clip = nullptr; // device coordinates, owned; null: none
};

struct Dc : Object {
    Dc() : Object(Kind::Dc) {}
    ~Dc() override;
    bool memory = false;
    cairo_surface_t* target = nullptr; // referenced
    cairo_t* cr = nullptr;             // on target
    POINT origin;                      // device (0,0) on the target
    RECT bounds;                       // drawable part of the target, target coordinates
    DcState st;
    std::vector<DcState> saved;
};

// The table. Insert returns null when the table is full.
HGDIOBJ Insert(std::unique_ptr<Object> object);
Object* Lookup(HGDIOBJ handle);
void Erase(HGDIOBJ handle);

template <class T, Kind K>
T* Get(HGDIOBJ handle)
{
    Object* o = Lookup(handle);
    return o != nullptr && o->kind == K ? static_cast<T*>(o) : nullptr;
}
inline Dc* GetDc(HDC h) { return Get<Dc, Kind::Dc>(h); }
inline Bitmap* GetBitmap(HGDIOBJ h) { return Get<Bitmap, Kind::Bitmap>(h); }
inline Pen* GetPen(HGDIOBJ h) { return Get<Pen, Kind::Pen>(h); }
inline Brush* GetBrush(HGDIOBJ h) { return Get<Brush, Kind::Brush>(h); }
inline Font* GetFont(HGDIOBJ h) { return Get<Font, Kind::Font>(h); }
inline Region* GetRegion(HGDIOBJ h) { return Get<Region, Kind::Region>(h); }

// Stock objects (made on first use, never deleted).
HGDIOBJ Stock(int which);
HBITMAP StockBitmap();

// The pen, brush and font a DC draws with (stock defaults for handles that
// went stale). Pen and brush are never null; the font is null only when no
// font at all could be made.
Pen* CurrentPen(Dc& dc);
Brush* CurrentBrush(Dc& dc);
Font* CurrentFont(Dc& dc);

// Coordinates beyond GDI's 27-bit range are pinned to it.
constexpr int64_t kCoordLimit = int64_t(1) << 27;
int Pin(int64_t v);

// The visible part of a DC in device coordinates (bounds and clip region);
// empty when nothing can be drawn.
cairo_region_t* VisibleRegion(const Dc& dc);
RECT VisibleBox(const Dc& dc); // logical coordinates
int RegionKind(const cairo_region_t* rgn);

// Scope of one drawing call: clip set, logical coordinates, aliased shapes.
class Paint {
public:
    explicit Paint(Dc& dc);
    ~Paint();
    Paint(const Paint&) = delete;
    Paint& operator=(const Paint&) = delete;
    cairo_t* cr() const { return cr_; }

private:
    cairo_t* cr_;
};

void SetColour(cairo_t* cr, COLORREF colour);
// Adds one rectangle per span of covered pixels of the polygon to `out`,
// rows [rowBegin, rowEnd) and columns [colBegin, colEnd) only.
void RasterizePolygon(const POINT* points, int count, int mode, int rowBegin, int rowEnd, int colBegin, int colEnd,
                      std::vector<cairo_rectangle_int_t>& out);
// Adds rectangles to the path, logical coordinates.
void AddRects(cairo_t* cr, const std::vector<cairo_rectangle_int_t>& rects);
// Makes the font's cairo side; false if cairo cannot.
bool RealizeFont(Font& font);

} // namespace k3gdi::detail

#endif // K3_PLATFORM_GDI_GDI_INTERNAL_H
