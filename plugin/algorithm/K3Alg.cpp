// K3Alg.cpp - cK3_ALG (the shuffler) and cK3NoShuf_ALG (the imager): dispatch
// from a parameter to its coefficient group, the writers, bypass images,
// initial states, meters and the stereo graph.
#include "K3Alg.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace k3;

namespace {

double widthToReal(int32_t s, const sSCALE_INFO& scale)
{
    return widthStateToReal(s, scale.resolution, scale.invResolution);
}

int32_t widthToState(double v, const sSCALE_INFO&)
{
    return widthRealToState(v);
}

} // namespace

cK3_ALG::cK3_ALG(const ZerlaComponentInfo& info) : cALGORITHM(info)
{
    m_MatrixScale = 0.125;
    SetNumInputs(2);
    SetNumOutputs(2);
    if (info.componentCode == kCodeNIDS) {
        SetAlgName("K3 - Shuffler");
        m_Kind = 0;
        m_ProjectionIndex = 10;
        m_MeterIdL = 8;
        m_MeterIdR = 9;
        SetPanelTemplateId(102);
        BindProcessFunction("_K3SHproc@40");
    }
    m_DegToRad = kDegToRad;
    m_MeterRange = kMeterRangeFactor;
    m_MeterFloor = ZDbToAmplitude(kMeterFloorDb);
    SetProductTitleStringId(30000);
    SetGenericPresetType(kCodeSHUF);
    m_Shown[0] = m_Shown[1] = 0.0;
    m_Release[0] = m_Release[1] = 0.0;
    // Instances differ by address, so their K348 seeds differ too.
    std::srand(static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    m_Seed = static_cast<uint32_t>(std::rand());
    ToggleActiveSetup(eSetupA);
    LoadBitmapSequence(212, 2, info.module, &m_Bitmaps[kBmpInvLeft]);
    LoadBitmapSequence(198, 2, info.module, &m_Bitmaps[kBmpInvRight]);
    LoadBitmapSequence(210, 2, info.module, &m_Bitmaps[kBmpSwap]);
    LoadBitmapSequence(134, 2, info.module, &m_Bitmaps[kBmpPeak]);
}

cK3_ALG::~cK3_ALG()
{
    for (CIcon*& b : m_Bitmaps)
        SafeDisposeCIcon(b);
}

long cK3_ALG::PrepareScaleFunctionsMapSelf(ScaleFunctionsMap& map)
{
    map["WidthScale"] = sUserScaleFunctions{widthToReal, widthToState};
    return 0;
}

long cK3_ALG::PrepareDisplayFunctionsMapSelf(DisplayFunctionsMap& map)
{
    map["DisplayInv"] = displayInv;
    map["DisplayVuMode"] = displayVuMode;
    map["DisplayMSMode"] = displayMSMode;
    return 0;
}

long cK3_ALG::PrepareGraphFunctionsMapSelf(GraphFunctionsMap& map)
{
    map["DrawPolyLine2"] = DrawPolyLine2;
    return 0;
}

bool cK3_ALG::ValidateParamsSelf(std::string& error)
{
    if (GetNumParams() != NUM_PARAMS) {
        error = "parameter list: " + std::to_string(GetNumParams()) + " parameters, the processor has " +
                std::to_string(NUM_PARAMS);
        return false;
    }
    for (int i = 0; i < NUM_PARAMS; ++i) {
        if (m_Params[i].name != kParamNames[i]) {
            error = "parameter list: parameter " + std::to_string(i) + " is " + m_Params[i].name + ", expected " +
                    kParamNames[i];
            return false;
        }
    }
    return true;
}

double cK3_ALG::realOf(int param) const
{
    return m_Params[param].realWorld[GetActiveSetup()];
}

bool cK3_ALG::toggleOf(int param) const
{
    return toggleOn(realOf(param));
}

void cK3_ALG::mark(short param)
{
    if (param >= 0 && param < GetNumParams())
        m_Params[param].refresh = 3;
}

// ---- design ------------------------------------------------------------------

void cK3_ALG::recomputeMatrix()
{
    MatrixInputs in;
    in.volumeDb = realOf(PARAM_VOL);
    in.width = realOf(PARAM_WIDTH);
    in.rotationDeg = realOf(PARAM_ROTATION);
    in.asymmetryDeg = realOf(PARAM_ASYMMETRY);
    in.msInput = toggleOf(PARAM_MS_MODE);
    in.invertLeft = toggleOf(PARAM_INV_L);
    in.invertRight = toggleOf(PARAM_INV_R);
    in.swap = toggleOf(PARAM_SWAP);
    m_Matrix[GetActiveSetup()] = designMatrix(in, m_MatrixScale, m_Kind == 1, IsNative());
    mark(PARAM_GRAPH);
}

void cK3_ALG::recomputeShelves()
{
    m_Shelves[GetActiveSetup()] = designShelves(realOf(PARAM_SHUFFLE), realOf(PARAM_SF), realOf(PARAM_BASE_TRIM));
}

// ---- writers -----------------------------------------------------------------

BUFFER_HEADER* cK3_ALG::writeWords(long firstWord, const double* values, int count, short send, bool evenBypassed)
{
    EPluginSetup s = GetActiveSetup();
    uint8_t* dest = GetPointerToCoef(s, firstWord);
    if (!dest)
        return nullptr;
    for (int i = 0; i < count; ++i)
        dest += WriteRealCoef(values[i], dest);
    if (!send || !IsProcessActive() || (IsBypass() && !evenBypassed))
        return nullptr;
    BUFFER_HEADER* b = NewBuffer(kBufferKindCoefs, GetBufferTarget(), kBufferKindCoefs, GetCoefsOfs() + firstWord,
                                 count, 0);
    if (b)
        std::memcpy(b->data, GetPointerToCoef(s, firstWord), static_cast<size_t>(count) * GetDSPWordSize());
    return b;
}

BUFFER_HEADER* cK3_ALG::writeMatrix(short send)
{
    // Words 0..3: M0 (L to A), M1 (R to A), M2 (R to B), M3 (L to B).
    const MatrixDesign& m = m_Matrix[GetActiveSetup()];
    return writeWords(0, m.M, 4, send, false);
}

BUFFER_HEADER* cK3_ALG::writeShelves(short send)
{
    // Words 4..9: shelf A b0/2, b1/2, a1; shelf B b0/2, b1/2, a1. The halved
    // numerators and the matrix's 1/8 are undone by the kernel's gain of 8.
    const ShelfPair& p = m_Shelves[GetActiveSetup()];
    const double w[6] = {p.a.b0 * 0.5, p.a.b1 * 0.5, p.a.a1, p.b.b0 * 0.5, p.b.b1 * 0.5, p.b.a1};
    return writeWords(4, w, 6, send, false);
}

BUFFER_HEADER* cK3_ALG::writeMeterMode(short send)
{
    MeterMode mm = designMeterMode(toggleOf(PARAM_VU_MODE));
    const double w[2] = {mm.p, mm.q};
    EPluginSetup s = GetActiveSetup();
    uint8_t* dest = GetPointerToCoef(s, m_ProjectionIndex);
    if (!dest)
        return nullptr;
    uint8_t* d = dest;
    for (double v : w)
        d += WriteRealCoef(v, d);
    // The meters follow the chosen mode while bypassed as well.
    if (uint8_t* by = GetPointerToBypassCoef(s, m_ProjectionIndex))
        std::memcpy(by, dest, 2 * static_cast<size_t>(GetDSPWordSize()));
    if (!send || !IsProcessActive())
        return nullptr;
    BUFFER_HEADER* b = NewBuffer(kBufferKindCoefs, GetBufferTarget(), kBufferKindCoefs,
                                 GetCoefsOfs() + m_ProjectionIndex, 2, 0);
    if (b)
        std::memcpy(b->data, dest, 2 * static_cast<size_t>(GetDSPWordSize()));
    return b;
}

// ---- the framework's hooks -------------------------------------------------------

BUFFER_HEADER* cK3_ALG::ParamChangedSelf(short param, long state)
{
    (void)state; // the design reads the real-world values, already current
    switch (param) {
    case PARAM_VOL:
    case PARAM_WIDTH:
    case PARAM_ROTATION:
    case PARAM_ASYMMETRY:
    case PARAM_SWAP:
    case PARAM_INV_L:
    case PARAM_INV_R:
    case PARAM_MS_MODE:
        mark(param);
        recomputeMatrix();
        return writeMatrix(1);
    case PARAM_SHUFFLE:
    case PARAM_SF:
    case PARAM_BASE_TRIM:
        if (m_Kind == 1)
            return nullptr; // the imager has no shelves
        mark(param);
        recomputeShelves();
        return writeShelves(1);
    case PARAM_VU_MODE:
        mark(param);
        return writeMeterMode(1);
    case PARAM_CLIP_L:
    case PARAM_OUT_VU_L:
    case PARAM_CLIP_R:
    case PARAM_OUT_VU_R:
        meterReset();
        return nullptr;
    default:
        return nullptr;
    }
}

void cK3_ALG::resetMeterValues()
{
    EPluginSetup s = GetActiveSetup();
    m_Params[PARAM_OUT_VU_L].realWorld[s] = kMeterFloorDb;
    m_Params[PARAM_OUT_VU_R].realWorld[s] = kMeterFloorDb;
    for (int p : {PARAM_CLIP_L, PARAM_CLIP_R}) {
        m_Params[p].realWorld[s] = 0.0;
        m_Params[p].state[s] = 0;
    }
    // Every preset or state load comes here: the texts follow the values.
    for (int p : {PARAM_CLIP_L, PARAM_OUT_VU_L, PARAM_CLIP_R, PARAM_OUT_VU_R})
        m_Params[p].UpdateValueString(s);
}

long cK3_ALG::InitCoefsSelf()
{
    resetMeterValues();
    recomputeMatrix();
    writeMatrix(0);
    if (m_Kind != 1) {
        recomputeShelves();
        writeShelves(0);
    }
    writeMeterMode(0);
    return 0;
}

BUFFER_HEADER* cK3_ALG::ResetStatesSelf()
{
    mark(PARAM_OUT_VU_L);
    mark(PARAM_OUT_VU_R);
    BUFFER_HEADER* b =
        NewBuffer(kBufferKindStates, GetBufferTarget(), kBufferKindStates, GetStatesOfs(), GetStatesNum(), 0);
    if (b)
        GetInitialStates(reinterpret_cast<char*>(b->data));
    return b;
}

long cK3_ALG::WriteInitialStatesSelf(char* states)
{
    for (long i = 0; i < GetStatesNum(); ++i)
        states += WriteRealCoef(0.0, states);
    return 1;
}

void cK3_ALG::SetBypassCoefsSelf()
{
    EPluginSetup s = GetActiveSetup();
    uint8_t* d = GetPointerToBypassCoef(s, 0);
    if (!d)
        return;
    long copyFrom;
    if (m_Kind == 1) {
        // The imager's identity: b on the diagonal, b = 1 natively, 0.5 on a DSP card.
        double b = IsNative() ? 1.0 : 0.5;
        for (double v : {b, 0.0, b, 0.0})
            d += WriteRealCoef(v, d);
        copyFrom = 4;
    } else {
        // The shuffler's neutral block: A = (L+R)/8, B = (L-R)/8, unit shelves.
        double sc = m_MatrixScale;
        for (double v : {sc, sc, -sc, sc, 0.5, 0.0, 0.0, 0.5, 0.0, 0.0})
            d += WriteRealCoef(v, d);
        copyFrom = 10;
    }
    // The meter words as in the normal image, so the meters keep working.
    if (uint8_t* src = GetPointerToCoef(s, copyFrom))
        std::memcpy(GetPointerToBypassCoef(s, copyFrom), src, 2 * static_cast<size_t>(GetDSPWordSize()));
}

void cK3_ALG::CopySetupSelf(long from, long to)
{
    m_Matrix[to & 1] = m_Matrix[from & 1];
    m_Shelves[to & 1] = m_Shelves[from & 1];
}

// ---- meters and graph ------------------------------------------------------------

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

// ---- the imager ---------------------------------------------------------------------

cK3NoShuf_ALG::cK3NoShuf_ALG(const ZerlaComponentInfo& info) : cK3_ALG(info)
{
    SetAlgName("K3 Imager");
    m_MatrixScale = 1.0;
    m_Kind = 1;
    m_ProjectionIndex = 4;
    m_MeterIdL = 2;
    m_MeterIdR = 3;
    SetPanelTemplateId(103);
    BindProcessFunction("_K3NSHproc@40");
}

// ---- the factory --------------------------------------------------------------------

cALGORITHM* CreateK3Algorithm(uint32_t componentCode, uint32_t processCode, HMODULE module, HRESULT* result,
                              std::string* error)
{
    auto answer = [&](HRESULT hr, const std::string& why) -> cALGORITHM* {
        if (result)
            *result = hr;
        if (error)
            *error = why;
        return nullptr;
    };
    if (componentCode != kCodeNIDS && componentCode != kCodeNSHS && componentCode != kCodeMSXS &&
        componentCode != kCodeK348)
        return answer(CLASS_E_CLASSNOTAVAILABLE, "component code '" + ZFourCCToString(componentCode) + "' is not one of ours");
    ZerlaComponentInfo info;
    if (!MakeComponentInfo(componentCode, processCode, module, info))
        return answer(E_FAIL, info.error);
    cALGORITHM* alg = nullptr;
    if (componentCode == kCodeMSXS)
        alg = new cK3MS_ALG(info);
    else if (componentCode == kCodeNIDS)
        alg = new cK3_ALG(info);
    else if (componentCode == kCodeNSHS)
        alg = new cK3NoShuf_ALG(info);
    else
        alg = new cK348_ALG(info);
    if (!alg->FinishCreate()) {
        std::string why = alg->GetCreateError();
        delete alg;
        return answer(E_FAIL, why);
    }
    if (result)
        *result = S_OK;
    if (error)
        error->clear();
    return alg;
}
