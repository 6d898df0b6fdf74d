// K3Alg.cpp - cK3_ALG (the shuffler) and cK3NoShuf_ALG (the imager): dispatch
// from a parameter to its coefficient group, the writers, bypass images and
// initial states. The display refresh (meters and the stereo graph) is in
// K3AlgDisplay.cpp, the component factory in K3AlgFactory.cpp.
#include "K3Alg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace k3;

// The shuffler's coefficient writers fill these words of its block; the
// imager's writers the matrix and projection of its own.
static_assert(K3SH_COEF_SHELVES + K3_SHELVES_WORDS <= K3SH_COEFS);
// Equality, not just a bound: the projection words close the shuffler's block, so a word added
// after them breaks the build here until the layout is settled again.
static_assert(K3SH_COEF_PROJECTION + K3_PROJECTION_WORDS == K3SH_COEFS);
static_assert(K3NSH_COEF_MATRIX == K3SH_COEF_MATRIX, "one matrix writer serves both");
static_assert(K3NSH_COEF_PROJECTION + K3_PROJECTION_WORDS == K3NSH_COEFS);

namespace {

double widthToReal(int32_t s, const sSCALE_INFO& scale)
{
    return widthStateToReal(s, scale.resolution, scale.invResolution);
}

// The scale record goes unused here, but the parameter has to stay so that the signature fits the
// pair registered in PrepareScaleFunctionsMapSelf.
int32_t widthToState(double v, const sSCALE_INFO&)
{
    return widthRealToState(v);
}

// The matrix inputs from `real(param)`, the real-world value of a parameter.
template <class Real>
MatrixInputs matrixInputs(Real real)
{
    // The lookup is passed in so that one mapping serves both sources: recomputeMatrix reads the
    // parameter records, designMatrixFrom a snapshot array. A new matrix input added here reaches
    // both paths at once.
    MatrixInputs in;
    in.volumeDb = real(PARAM_VOL);
    in.width = real(PARAM_WIDTH);
    in.rotationDeg = real(PARAM_ROTATION);
    in.asymmetryDeg = real(PARAM_ASYMMETRY);
    in.msInput = toggleOn(real(PARAM_MS_MODE));
    in.invertLeft = toggleOn(real(PARAM_INV_L));
    in.invertRight = toggleOn(real(PARAM_INV_R));
    in.swap = toggleOn(real(PARAM_SWAP));
    return in;
}

} // namespace

// Runs for the derived classes too, before their own constructors. Only the NIDS code gets its
// name, panel and process function here; for another code the members keep the shuffler defaults
// of the header until the derived constructor replaces them.
cK3_ALG::cK3_ALG(const ZerlaComponentInfo& info) : cALGORITHM(info)
{
    m_MatrixScale = 0.125;
    SetNumInputs(2);
    SetNumOutputs(2);
    if (info.componentCode == kCodeNIDS) {
        SetAlgName("K3 - Shuffler");
        m_Kind = ComponentKind::Shuffler;
        m_ProjectionIndex = K3SH_COEF_PROJECTION;
        m_MeterIdL = K3SH_STATE_PEAK;
        m_MeterIdR = K3SH_STATE_PEAK + 1;
        SetPanelTemplateId(102);
        BindProcessFunction("_K3SHproc@40");
    }
    m_DegToRad = kDegToRad;
    m_MeterRange = kMeterRangeFactor;
    // Kept as a linear amplitude, whereas resetMeterValues writes the same floor to the parameters
    // in dB.
    m_MeterFloor = ZDbToAmplitude(kMeterFloorDb);
    SetProductTitleStringId(30000);
    SetGenericPresetType(kCodeSHUF);
    m_Shown[0] = m_Shown[1] = 0.0;
    m_Release[0] = m_Release[1] = 0.0;
    // Instances differ by address, so their K348 seeds differ too.
    std::srand(static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    m_Seed = static_cast<uint32_t>(std::rand());
    ToggleActiveSetup(eSetupA);
    // Each call names the first slot of an off/on pair. The starts 0, 2, 4 and 6 with a count of 2
    // cover the eight slots of m_Bitmaps.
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
    // The count is checked first, so the loop below can index m_Params up to NUM_PARAMS. The names
    // matter because the code addresses parameters by index constant: two swapped entries would
    // keep the count right and still feed the wrong value to a design.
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
    // An index outside the list is ignored.
    if (param >= 0 && param < GetNumParams())
        m_Params[param].refresh = 3;
}

// ---- design ------------------------------------------------------------------

void cK3_ALG::recomputeMatrix()
{
    const MatrixInputs in = matrixInputs([this](int param) { return realOf(param); });
    // Only the active setup's cache changes. It has to be filled before writeMatrix runs, because
    // the writer takes its words from the cache and not from the parameters.
    m_Matrix[GetActiveSetup()] = designMatrix(in, m_MatrixScale, m_Kind == ComponentKind::Imager, IsNative());
    mark(PARAM_GRAPH);
}

void cK3_ALG::recomputeShelves()
{
    m_Shelves[GetActiveSetup()] = designShelves(realOf(PARAM_SHUFFLE), realOf(PARAM_SF), realOf(PARAM_BASE_TRIM));
}

MatrixDesign cK3_ALG::designMatrixFrom(const double* realWorld) const
{
    // Must pass the same arguments as recomputeMatrix, or a change designed from a snapshot would
    // install other words than the same change made directly. Scale and kind are set during
    // construction, so reading them here does not depend on the active setup.
    return designMatrix(matrixInputs([realWorld](int p) { return realWorld[p]; }), m_MatrixScale,
                        m_Kind == ComponentKind::Imager, IsNative());
}

ShelfPair cK3_ALG::designShelvesFrom(const double* realWorld) const
{
    return designShelves(realWorld[PARAM_SHUFFLE], realWorld[PARAM_SF], realWorld[PARAM_BASE_TRIM]);
}

// ---- writers -----------------------------------------------------------------

BUFFER_HEADER* cK3_ALG::writeWords(long firstWord, const double* values, int count, short send, bool evenBypassed)
{
    EPluginSetup s = GetActiveSetup();
    uint8_t* dest = GetPointerToCoef(s, firstWord);
    // Without an image there is nothing to store, and the caller gets the same null as when
    // nothing is to be sent.
    if (!dest)
        return nullptr;
    // WriteRealCoef returns the size of the word it wrote, so the loop works for whatever word
    // size the target uses.
    for (int i = 0; i < count; ++i)
        dest += WriteRealCoef(values[i], dest);
    // The words are already in the active image at this point; null means only that no transfer
    // goes out. While bypassed, a change is therefore stored but not sent.
    if (!send || !IsProcessActive() || (IsBypass() && !evenBypassed))
        return nullptr;
    // The pointer is fetched again because dest now stands behind the last word written.
    return CoefsToSend(GetCoefsOfs() + firstWord, GetPointerToCoef(s, firstWord), count);
}

BUFFER_HEADER* cK3_ALG::writeMatrix(short send)
{
    // M0 (L to A), M1 (R to A), M2 (R to B), M3 (L to B).
    const MatrixDesign& m = m_Matrix[GetActiveSetup()];
    // The shuffler's matrix position is used for the imager as well, which holds because of the
    // assertion at the top that both positions are equal.
    return writeWords(K3SH_COEF_MATRIX, m.M, K3_MATRIX_WORDS, send, false);
}

BUFFER_HEADER* cK3_ALG::writeShelves(short send)
{
    // Shelf A b0/2, b1/2, a1; shelf B b0/2, b1/2, a1. The halved numerators
    // and the matrix's 1/8 are undone by the kernel's gain of 8.
    const ShelfPair& p = m_Shelves[GetActiveSetup()];
    // Indexed from the start of the shelf words, not of the block, which is why the two put calls
    // subtract K3SH_COEF_SHELVES from the position of their shelf.
    double w[K3_SHELVES_WORDS];
    auto put = [&w](int first, const Shelf& shelf) {
        w[first + K3_SHELF_B0] = shelf.b0 * 0.5;
        w[first + K3_SHELF_B1] = shelf.b1 * 0.5;
        w[first + K3_SHELF_A1] = shelf.a1;
    };
    put(K3SH_COEF_SHELF_A - K3SH_COEF_SHELVES, p.a);
    put(K3SH_COEF_SHELF_B - K3SH_COEF_SHELVES, p.b);
    return writeWords(K3SH_COEF_SHELVES, w, K3_SHELVES_WORDS, send, false);
}

BUFFER_HEADER* cK3_ALG::writeMeterMode(short send)
{
    return writeMeterMode(send, designMeterMode(toggleOf(PARAM_VU_MODE)));
}

BUFFER_HEADER* cK3_ALG::writeMeterMode(short send, const MeterMode& mm)
{
    const double w[K3_PROJECTION_WORDS] = {mm.p, mm.q};
    EPluginSetup s = GetActiveSetup();
    // The position depends on the component: the imager's constructor replaces the shuffler's
    // index with its own.
    uint8_t* dest = GetPointerToCoef(s, m_ProjectionIndex);
    if (!dest)
        return nullptr;
    // A second pointer does the walking, so that dest still marks the first word for the copy and
    // the transfer below.
    uint8_t* d = dest;
    for (double v : w)
        d += WriteRealCoef(v, d);
    const size_t bytes = K3_PROJECTION_WORDS * static_cast<size_t>(GetDSPWordSize());
    // The meters follow the chosen mode while bypassed as well.
    if (uint8_t* by = GetPointerToBypassCoef(s, m_ProjectionIndex))
        std::memcpy(by, dest, bytes);
    // Unlike writeWords, this does not test for bypass: the bypass image has just received the
    // same words, so they are right to send in either state.
    if (!send || !IsProcessActive())
        return nullptr;
    return CoefsToSend(GetCoefsOfs() + m_ProjectionIndex, dest, K3_PROJECTION_WORDS);
}

// ---- the framework's hooks -------------------------------------------------------

BUFFER_HEADER* cK3_ALG::ParamChangedSelf(short param, long state)
{
    (void)state; // the design reads the real-world values, already current
    switch (paramGroup(param)) {
    case ParamGroup::Matrix:
        mark(param);
        // Recompute first, write second: the other way round the words sent would come from the
        // previous design.
        recomputeMatrix();
        return writeMatrix(1);
    case ParamGroup::Shelves:
        // Leaves before the mark and the cache. writeShelves uses the shuffler's word positions,
        // and the imager's block has no shelf words to receive them.
        if (m_Kind == ComponentKind::Imager)
            return nullptr; // the imager has no shelves
        mark(param);
        recomputeShelves();
        return writeShelves(1);
    case ParamGroup::MeterMode:
        mark(param);
        return writeMeterMode(1);
    case ParamGroup::Meters:
        // A change of a meter or peak parameter is the user's click on the indicator, so it resets
        // the meters and produces no coefficients.
        meterReset();
        return nullptr;
    case ParamGroup::None:
        break;
    }
    return nullptr;
}

bool cK3_ALG::DesignFromSnapshotSelf(short param, const double* realWorld, sDesignResult& result) const
{
    // The same design functions and inputs as ParamChangedSelf, read from the
    // snapshot instead of the records.
    switch (paramGroup(param)) {
    case ParamGroup::Matrix:
        putDesign(result, designMatrixFrom(realWorld));
        return true;
    case ParamGroup::Shelves:
        // For the imager the result stays unfilled although the answer is true. That works because
        // InstallDesignSelf returns for this same case before it takes a design out; the two tests
        // have to stay in step.
        if (m_Kind != ComponentKind::Imager) // the imager has no shelves
            putDesign(result, designShelvesFrom(realWorld));
        return true;
    case ParamGroup::MeterMode:
        putDesign(result, designMeterMode(toggleOn(realWorld[PARAM_VU_MODE])));
        return true;
    case ParamGroup::Meters:
    case ParamGroup::None:
        return true; // nothing to design: the install does the rest
    }
    return false;
}

void cK3_ALG::takeMatrixDesign(short param, const sDesignResult& result)
{
    mark(param);
    // The result is plain bytes with no record of their type, so the type taken here must be the
    // one DesignFromSnapshotSelf put in for the Matrix group.
    m_Matrix[GetActiveSetup()] = takeDesign<MatrixDesign>(result);
    mark(PARAM_GRAPH);
}

void cK3_ALG::takeShelvesDesign(short param, const sDesignResult& result)
{
    mark(param);
    m_Shelves[GetActiveSetup()] = takeDesign<ShelfPair>(result);
}

BUFFER_HEADER* cK3_ALG::InstallDesignSelf(short param, const sDesignResult& result)
{
    // ParamChangedSelf's steps with the design already made.
    switch (paramGroup(param)) {
    case ParamGroup::Matrix:
        takeMatrixDesign(param, result);
        return writeMatrix(1);
    case ParamGroup::Shelves:
        if (m_Kind == ComponentKind::Imager)
            return nullptr;
        takeShelvesDesign(param, result);
        return writeShelves(1);
    case ParamGroup::MeterMode:
        mark(param);
        // The design goes straight to the writer, as the class keeps no cache for the meter mode.
        return writeMeterMode(1, takeDesign<MeterMode>(result));
    case ParamGroup::Meters:
    case ParamGroup::None:
        break;
    }
    return cALGORITHM::InstallDesignSelf(param, result);
}

ImageDesign cK3_ALG::designImage(const double* realWorld) const
{
    ImageDesign d;
    d.matrix = designMatrixFrom(realWorld);
    if (m_Kind != ComponentKind::Imager)
        d.shelves = designShelvesFrom(realWorld);
    d.meterMode = designMeterMode(toggleOn(realWorld[PARAM_VU_MODE]));
    return d;
}

void cK3_ALG::installImage(const ImageDesign& d)
{
    const EPluginSetup s = GetActiveSetup();
    resetMeterValues();
    // The cache is set before writeMatrix reads it; the shelves below follow the same order.
    m_Matrix[s] = d.matrix;
    mark(PARAM_GRAPH);
    // With send at 0 the writers only fill the image and answer null, so dropping their return
    // values loses no buffer.
    writeMatrix(0);
    if (m_Kind != ComponentKind::Imager) {
        m_Shelves[s] = d.shelves;
        writeShelves(0);
    }
    writeMeterMode(0, d.meterMode);
}

bool cK3_ALG::DesignImageFromSnapshotSelf(const double* realWorld, sDesignResult& result) const
{
    putDesign(result, designImage(realWorld));
    return true;
}

void cK3_ALG::InstallImageDesignSelf(const sDesignResult& result)
{
    installImage(takeDesign<ImageDesign>(result));
}

void cK3_ALG::resetMeterValues()
{
    EPluginSetup s = GetActiveSetup();
    m_Params[PARAM_OUT_VU_L].realWorld[s] = kMeterFloorDb;
    m_Params[PARAM_OUT_VU_R].realWorld[s] = kMeterFloorDb;
    for (int p : {PARAM_CLIP_L, PARAM_CLIP_R}) {
        // Both forms of the peak are cleared, the real-world value and the state, so that they
        // agree.
        m_Params[p].realWorld[s] = 0.0;
        m_Params[p].state[s] = 0;
    }
    // Every preset or state load comes here: the texts follow the values.
    for (int p : {PARAM_CLIP_L, PARAM_OUT_VU_L, PARAM_CLIP_R, PARAM_OUT_VU_R})
        m_Params[p].UpdateValueString(s);
}

long cK3_ALG::InitCoefsSelf()
{
    // What a host's rebuild installs, designed from the records' own values.
    double real[NUM_PARAMS] = {};
    // Bounded by the array and by the list, so a list shorter than NUM_PARAMS leaves the remaining
    // values at 0.0 instead of reading past its end.
    for (size_t p = 0; p < NUM_PARAMS && p < m_Params.size(); ++p)
        real[p] = realOf(static_cast<int>(p));
    // installImage is virtual: cK348_ALG gets its check word and combined block through this call
    // without overriding InitCoefsSelf.
    installImage(designImage(real));
    return 0;
}

BUFFER_HEADER* cK3_ALG::ResetStatesSelf()
{
    // The meters read their levels from state words, which this reset replaces, so both are marked
    // for a redraw.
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
    // Clears the whole state block. cK348_ALG calls this first and then writes its seed words over
    // the zeros, so that order must be kept.
    for (long i = 0; i < GetStatesNum(); ++i)
        states += WriteRealCoef(0.0, states);
    return 1;
}

void cK3_ALG::SetBypassCoefsSelf()
{
    // Fills the bypass image of the active setup only. The meter words copied at the end are those
    // the normal image holds at this moment; later changes of the mode reach the bypass image
    // through writeMeterMode.
    EPluginSetup s = GetActiveSetup();
    uint8_t* d = GetPointerToBypassCoef(s, K3SH_COEF_MATRIX);
    if (!d)
        return;
    if (m_Kind == ComponentKind::Imager) {
        // The imager's identity: b on the diagonal, b = 1 natively, 0.5 on a DSP card.
        double b = IsNative() ? 1.0 : 0.5;
        // In the order of writeMatrix these are L to A, R to A, R to B and L to B, so b falls on
        // the two direct paths and the cross paths are 0.
        for (double v : {b, 0.0, b, 0.0})
            d += WriteRealCoef(v, d);
    } else {
        // The shuffler's neutral block: A = (L+R)/8, B = (L-R)/8, unit shelves
        // (b0/2 = 0.5, b1 = a1 = 0).
        double sc = m_MatrixScale;
        // One run of ten words, four for the matrix and six for the shelves, which relies on the
        // shelves following the matrix directly. Halved by the shelves, A + B is (L+R)/16 +
        // (L-R)/16 = L/8 and A - B is R/8; the kernel's gain of 8 brings both back to unity.
        for (double v : {sc, sc, -sc, sc, 0.5, 0.0, 0.0, 0.5, 0.0, 0.0})
            d += WriteRealCoef(v, d);
    }
    // The meter words as in the normal image, so the meters keep working.
    if (uint8_t* src = GetPointerToCoef(s, m_ProjectionIndex))
        std::memcpy(GetPointerToBypassCoef(s, m_ProjectionIndex), src,
                    K3_PROJECTION_WORDS * static_cast<size_t>(GetDSPWordSize()));
}

void cK3_ALG::CopySetupSelf(long from, long to)
{
    // The mask keeps the index at 0 or 1. The caches have to follow a copied setup because a later
    // change redesigns one group only: cK348_ALG's writeCombined would otherwise join the new
    // group with a stale design of the other.
    m_Matrix[to & 1] = m_Matrix[from & 1];
    m_Shelves[to & 1] = m_Shelves[from & 1];
}

// ---- the imager ---------------------------------------------------------------------

cK3NoShuf_ALG::cK3NoShuf_ALG(const ZerlaComponentInfo& info) : cK3_ALG(info)
{
    SetAlgName("K3 Imager");
    // Replaces the shuffler's 1/8 left by the base constructor, so the imager's matrix is designed
    // at full scale.
    m_MatrixScale = 1.0;
    // The kind steers the shared code: it selects the imager's matrix design, keeps the shelves
    // out of designs and writes, and picks the identity for bypass.
    m_Kind = ComponentKind::Imager;
    m_ProjectionIndex = K3NSH_COEF_PROJECTION;
    m_MeterIdL = K3NSH_STATE_PEAK;
    m_MeterIdR = K3NSH_STATE_PEAK + 1;
    SetPanelTemplateId(103);
    BindProcessFunction("_K3NSHproc@40");
}
