// ZerlaHelpers.h - the framework's small services: four-character codes, the
// two conversions the coefficient design relies on (both in ZerlaBasics.h),
// meter ballistics, and the drawing and bitmap helpers the algorithm's
// display code calls.
#ifndef K3_FRAMEWORK_ZERLA_HELPERS_H
#define K3_FRAMEWORK_ZERLA_HELPERS_H

#include "ZerlaBasics.h"
#include "win/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// "NIDS" -> 0x4E494453. Answers false unless the text is exactly four characters.
bool ZParseFourCC(const std::string& text, uint32_t& code);
std::string ZFourCCToString(uint32_t code);

// Meter ballistics for a display refreshed once per panel tick (80 ms): the
// shown level rises at once to a new higher reading and otherwise falls
// exponentially, by the factor kVuReleasePerTick per call. That factor is
// exp(-0.08 s / 0.75 s): a time constant of 0.75 s, about 0.93 dB per tick or
// 11.6 dB per second, close to the fall of a broadcast peak meter.
// `releaseState` keeps the falling envelope between calls (start it at 0).
// Returns the level to show. [ui thread]
constexpr double kVuReleasePerTick = 0.8988252314716089;
double ReleaseVU(double level, double previousShown, double* releaseState);

// Drawing. Colours have 16-bit components.
struct RGBColor {
    uint16_t red = 0, green = 0, blue = 0;
};
struct sZPen {
    RGBColor foreColor, backColor;
    int16_t width = 1;   // pixels
    int16_t style = 1;   // 1 solid
    int16_t pattern = 0; // 0 none
    int16_t opacity = 15; // 0..15, 15 opaque
};
struct sZBrush {
    RGBColor foreColor, backColor;
};
// A drawing rectangle in device units.
struct Rect {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
};
struct ZPointF {
    double x = 0, y = 0;
};

// What the drawing helpers draw onto. The panel backs it with a real canvas;
// tests use a recording canvas of their own. A device context ("dc") argument carries a
// pointer to one of these, cast to an integer.
class IZCanvas {
public:
    virtual ~IZCanvas() = default;
    virtual void Polygon(const ZPointF* points, int count, const sZPen& pen, const sZBrush& brush) = 0;
    virtual void Polyline(const ZPointF* points, int count, const sZPen& pen) = 0;
};
inline intptr_t ZCanvasToDC(IZCanvas* canvas) { return reinterpret_cast<intptr_t>(canvas); }

// Draw `count` logical points (pairs of signed 32-bit horizontal, vertical)
// of a logical square xRange x yRange into `rect`: horizontal 0 at the left
// edge, vertical 0 at the bottom edge. ZUDrawPolygon closes and fills the
// shape with `brush` (a null brush draws the outline only); ZUDrawPolyline
// draws the open line. Nothing is drawn with a zero dc, null points or fewer
// than two points. [ui thread]
void ZUDrawPolygon(intptr_t dc, const int32_t* points, int count, const sZPen& pen, const sZBrush* brush,
                   const Rect& rect, int xRange, int yRange);
void ZUDrawPolyline(intptr_t dc, const int32_t* points, int count, const sZPen& pen, const sZBrush* brush,
                    const Rect& rect, int xRange, int yRange);

// Bitmaps are opaque handles until the panel exists: a handle names its
// resource id and holds the resource's bytes when the module carries it, or is
// a placeholder otherwise.
struct CIcon {
    int resourceId = 0;
    bool placeholder = true;
    const void* data = nullptr;
    size_t size = 0;
};
// Loads `count` bitmaps with consecutive ids from firstId into out[0..count-1];
// returns how many were found in the module (the rest are placeholders). The
// caller owns the handles and releases each with SafeDisposeCIcon.
int LoadBitmapSequence(int firstId, int count, HMODULE module, CIcon** out);
// Releases the handle and sets it to null; null is allowed.
void SafeDisposeCIcon(CIcon*& icon);

#endif // K3_FRAMEWORK_ZERLA_HELPERS_H
