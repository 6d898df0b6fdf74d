// ZerlaHelpers.cpp - four-character code texts, ballistics, drawing and
// bitmap helpers.
#include "ZerlaHelpers.h"

#include "win/ModuleResources.h"

#include <string>
#include <vector>

// Converts four-character codes, works out the falling meter level, scales logical points into a
// rectangle for drawing and loads runs of bitmaps. Both drawing functions share mapPoints, and the
// dc they take is an IZCanvas pointer cast to an integer. No state is kept here between calls: the
// meter's envelope lies with the caller.
bool ZParseFourCC(const std::string& text, uint32_t& code)
{
    if (text.size() != 4)
        return false;
    code = ZFourCC(text[0], text[1], text[2], text[3]);
    return true;
}

std::string ZFourCCToString(uint32_t code)
{
    std::string s(4, ' ');
    // i = 0 shifts by 24, so the most significant byte becomes the first character.
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    return s;
}

double ReleaseVU(double level, double previousShown, double* releaseState)
{
    double fallen = previousShown * kVuReleasePerTick;
    if (releaseState) {
        // Fall from whichever is higher: what was shown or the kept envelope,
        // so a caller that rounds its shown level does not speed the fall up.
        double kept = *releaseState * kVuReleasePerTick;
        if (kept > fallen)
            fallen = kept;
    }
    // With 0.5 shown before and no kept envelope, a level of 0.2 shows about 0.449, while a level
    // of 0.8 shows at once.
    double shown = level > fallen ? level : fallen;
    // The negated test also catches a NaN from previousShown, which would otherwise be kept in
    // releaseState.
    if (!(shown > 0.0))
        shown = 0.0;
    if (releaseState)
        *releaseState = shown;
    return shown;
}

namespace {

std::vector<ZPointF> mapPoints(const int32_t* points, int count, const Rect& rect, int xRange, int yRange)
{
    std::vector<ZPointF> out(static_cast<size_t>(count));
    double w = rect.right - rect.left;
    double h = rect.bottom - rect.top;
    // Logical values run from 0 to range - 1, so the last one lands on the far edge: with xRange
    // 101 and a width of 200, point 100 maps to left + 200.
    double xs = xRange > 1 ? w / (xRange - 1) : 0.0;
    double ys = yRange > 1 ? h / (yRange - 1) : 0.0;
    for (int i = 0; i < count; ++i) {
        out[i].x = rect.left + points[2 * i] * xs;
        out[i].y = rect.bottom - points[2 * i + 1] * ys;
    }
    return out;
}

} // namespace

void ZUDrawPolygon(intptr_t dc, const int32_t* points, int count, const sZPen& pen, const sZBrush* brush,
                   const Rect& rect, int xRange, int yRange)
{
    auto* canvas = reinterpret_cast<IZCanvas*>(dc);
    if (!canvas || !points || count < 2)
        return;
    std::vector<ZPointF> p = mapPoints(points, count, rect, xRange, yRange);
    if (brush) {
        canvas->Polygon(p.data(), count, pen, *brush);
    } else {
        // A polyline stays open unless the first point is repeated at its end.
        p.push_back(p.front());
        canvas->Polyline(p.data(), count + 1, pen);
    }
}

void ZUDrawPolyline(intptr_t dc, const int32_t* points, int count, const sZPen& pen, const sZBrush* brush,
                    const Rect& rect, int xRange, int yRange)
{
    (void)brush; // a line has nothing to fill
    auto* canvas = reinterpret_cast<IZCanvas*>(dc);
    if (!canvas || !points || count < 2)
        return;
    std::vector<ZPointF> p = mapPoints(points, count, rect, xRange, yRange);
    canvas->Polyline(p.data(), count, pen);
}

int LoadBitmapSequence(int firstId, int count, HMODULE module, CIcon** out)
{
    if (!out)
        return 0;
    int found = 0;
    for (int i = 0; i < count; ++i) {
        auto* icon = new CIcon;
        icon->resourceId = firstId + i;
        ModuleResource res{};
        if (FindModuleResource(module, "BITMAP", firstId + i, &res) && res.data) {
            icon->placeholder = false;
            // The handle only borrows the resource bytes; SafeDisposeCIcon deletes the handle and
            // leaves them alone.
            icon->data = res.data;
            icon->size = res.size;
            ++found;
        }
        out[i] = icon;
    }
    return found;
}

void SafeDisposeCIcon(CIcon*& icon)
{
    delete icon;
    icon = nullptr;
}
