// K3AlgDisplay.cpp - cK3_ALG's display refresh on the panel's timer: the
// meters (reading, ballistics, peak lights), the stereo graph and the toggle
// icons.
#include "K3Alg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace k3;

void cK3_ALG::meterReset()
{
    m_Shown[0] = m_Shown[1] = 0.0;
    m_Release[0] = m_Release[1] = 0.0;
    resetMeterValues();
    EPluginSetup s = GetActiveSetup();
    for (int p : {PARAM_CLIP_L, PARAM_CLIP_R, PARAM_OUT_VU_L, PARAM_OUT_VU_R}) {
        m_Params[p].UpdateValueString(s);
        mark(static_cast<short>(p));
    }
}

bool cK3_ALG::readMeterLevel(int c, double& level)
{
    EPluginSetup s = GetActiveSetup();
    sCONTROL_PARAM& meter = m_Params[c ? PARAM_OUT_VU_R : PARAM_OUT_VU_L];
    short id = c ? m_MeterIdR : m_MeterIdL;
    meter.refresh = 3;
    if (!IsProcessActive()) {
        meter.state[s] = 0;
        meter.refresh = 0;
        return false;
    }
    level = IsNative() ? ReadVU(id, 1, -1.0) : std::fabs(ReadVU(id, 1, 0.0));
    // A reading that is no number or infinite comes from an output that was
    // not finite: shown as an over at full scale.
    if (!std::isfinite(level))
        level = 1.0;
    return level >= 0.0; // native, negative: no kernel pass since the last reading
}

double cK3_ALG::showMeterLevel(int c, double level)
{
    EPluginSetup s = GetActiveSetup();
    sCONTROL_PARAM& meter = m_Params[c ? PARAM_OUT_VU_R : PARAM_OUT_VU_L];
    double shown = ReleaseVU(level + 6e-8, m_Shown[c], &m_Release[c]);
    m_Shown[c] = shown;
    meter.state[s] = meterState(shown, m_MeterFloor);
    meter.realWorld[s] = std::max(meterLevelDb(shown, m_MeterFloor), meter.realWorld[s]);
    meter.UpdateValueString(s);
    return shown;
}

void cK3_ALG::latchPeak(int c)
{
    EPluginSetup s = GetActiveSetup();
    sCONTROL_PARAM& peak = m_Params[c ? PARAM_CLIP_R : PARAM_CLIP_L];
    if (peak.realWorld[s] < 1.0) {
        peak.state[s] = 1;
        peak.realWorld[s] = 1.0;
        peak.refresh = 3;
        peak.UpdateValueString(s); // the latched light's text follows its value
    }
}

void cK3_ALG::meterUpdate(int c)
{
    double level;
    if (!readMeterLevel(c, level))
        return;
    if (showMeterLevel(c, level) >= 0.999999)
        latchPeak(c);
}

void cK3_ALG::computeGraph()
{
    EPluginSetup s = GetActiveSetup();
    sCONTROL_PARAM& g = m_Params[PARAM_GRAPH];
    if (g.graph[s].size() < 5 * 8)
        return;
    const MatrixDesign& m = m_Matrix[s];
    GraphPoint pts[5];
    graphPoints(m.A, m.B, m.C, m.D, 0.5 / m_MatrixScale, pts);
    int32_t* out = reinterpret_cast<int32_t*>(g.graph[s].data());
    for (int i = 0; i < 5; ++i) {
        out[2 * i] = pts[i].h;
        out[2 * i + 1] = pts[i].v;
    }
    g.refresh = 0;
}

long cK3_ALG::RefreshParamSelf(short param)
{
    if (param < 0 || param >= GetNumParams())
        return 0;
    EPluginSetup s = GetActiveSetup();
    m_Params[param].refresh = 0;
    auto icon = [&](int slot, int p) {
        m_Params[p].icon = m_Bitmaps[slot + (toggleOf(p) ? 1 : 0)];
    };
    switch (param) {
    case PARAM_GRAPH:
        computeGraph();
        break;
    case PARAM_CLIP_L:
    case PARAM_CLIP_R:
        m_Params[param].icon =
            m_Bitmaps[kBmpPeak + (std::trunc(m_Params[param].realWorld[s]) != 0.0 ? 1 : 0)];
        break;
    case PARAM_OUT_VU_L:
        meterUpdate(0);
        break;
    case PARAM_OUT_VU_R:
        meterUpdate(1);
        break;
    case PARAM_SWAP:
        icon(kBmpSwap, PARAM_SWAP);
        break;
    case PARAM_INV_L:
        icon(kBmpInvLeft, PARAM_INV_L);
        break;
    case PARAM_INV_R:
        icon(kBmpInvRight, PARAM_INV_R);
        break;
    default:
        break;
    }
    return 0;
}

void cK3_ALG::DrawPolyLine2(uint32_t size, void* data, bool enabled, Rect rect, intptr_t dc)
{
    if (!data || !enabled || size < 5 * 8)
        return;
    sZPen pen;
    pen.foreColor = pen.backColor = RGBColor{255, 255, 0};
    pen.width = 4;
    pen.style = 1;
    pen.pattern = 0;
    pen.opacity = 15;
    sZBrush brush;
    brush.foreColor = brush.backColor = RGBColor{64, 64, 69};
    const auto* pts = static_cast<const int32_t*>(data);
    // The filled fan through origin, left vector, right vector, origin...
    ZUDrawPolygon(dc, pts, static_cast<int>(size / 8 - 1), pen, &brush, rect, 1001, 1001);
    // ...and the line from the origin to the centre vector.
    ZUDrawPolyline(dc, pts + 3 * 2, 2, pen, nullptr, rect, 1001, 1001);
}
