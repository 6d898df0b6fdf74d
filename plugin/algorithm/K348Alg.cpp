// K348Alg.cpp - cK348_ALG: the shuffler folded into one block for an outside
// DSP card (K3Kernel.h names its words, K348_*). The plug-in supplies the
// block; the card's program does the processing.
#include "K3Alg.h"

#include <cmath>
#include <cstdint>

using namespace k3;

namespace {
// One below 1 in the last place of a single-precision number.
constexpr double kK348FullScale = 0.9999998807907104;
// From a channel's level word to the same channel's mid/side reading.
constexpr short kK348MidSideDistance = K348_STATE_MS_LEVEL - K348_STATE_LEVEL;
} // namespace

cK348_ALG::cK348_ALG(const ZerlaComponentInfo& info) : cK3_ALG(info)
{
    SetAlgName("K3(48) - Shuffler");
    m_Kind = ComponentKind::K348;
    m_MeterIdL = K348_STATE_LEVEL + 1;
    m_MeterIdR = K348_STATE_LEVEL;
    SetPanelTemplateId(102);
}

BUFFER_HEADER* cK348_ALG::writeCombined(short send)
{
    double w[K348_BLOCK_WORDS];
    EPluginSetup s = GetActiveSetup();
    designK348Block(m_Matrix[s], m_Shelves[s], w);
    return writeWords(K348_COEF_BLOCK, w, K348_BLOCK_WORDS, send, false);
}

BUFFER_HEADER* cK348_ALG::ParamChangedSelf(short param, long state)
{
    (void)state;
    if (param < 0 || param >= NUM_PARAMS)
        return nullptr;
    // Every parameter is marked for a redraw; the card's block has no meter
    // projection, so the meter mode writes nothing.
    mark(param);
    switch (paramGroup(param)) {
    case ParamGroup::Matrix:
        recomputeMatrix();
        return writeCombined(1);
    case ParamGroup::Shelves:
        recomputeShelves();
        return writeCombined(1);
    case ParamGroup::Meters:
        meterReset();
        return nullptr;
    case ParamGroup::MeterMode:
    case ParamGroup::None:
        break;
    }
    return nullptr;
}

bool cK348_ALG::DesignFromSnapshotSelf(short param, const double* realWorld, sDesignResult& result) const
{
    if (param < 0 || param >= NUM_PARAMS)
        return false;
    switch (paramGroup(param)) {
    case ParamGroup::Matrix:
        putDesign(result, designMatrixFrom(realWorld));
        break;
    case ParamGroup::Shelves:
        putDesign(result, designShelvesFrom(realWorld));
        break;
    case ParamGroup::Meters:
    case ParamGroup::MeterMode:
    case ParamGroup::None:
        break; // nothing to design: the install does the rest
    }
    return true;
}

BUFFER_HEADER* cK348_ALG::InstallDesignSelf(short param, const sDesignResult& result)
{
    // ParamChangedSelf's steps with the design already made; the combined
    // block takes the other group's cache as it stands at the install.
    switch (paramGroup(param)) {
    case ParamGroup::Matrix:
        takeMatrixDesign(param, result);
        return writeCombined(1);
    case ParamGroup::Shelves:
        takeShelvesDesign(param, result);
        return writeCombined(1);
    case ParamGroup::Meters:
    case ParamGroup::MeterMode:
    case ParamGroup::None:
        break;
    }
    return ParamChangedSelf(param, 0);
}

void cK348_ALG::installImage(const ImageDesign& d)
{
    // The card's check word, then the combined block from both caches.
    const EPluginSetup s = GetActiveSetup();
    resetMeterValues();
    if (uint8_t* w = GetPointerToCoef(s, K348_COEF_CHECK))
        WriteLongCoef(K348_CHECK_VALUE, w);
    m_Matrix[s] = d.matrix;
    mark(PARAM_GRAPH);
    m_Shelves[s] = d.shelves;
    writeCombined(0);
}

long cK348_ALG::WriteInitialStatesSelf(char* states)
{
    cK3_ALG::WriteInitialStatesSelf(states);
    // The card's dither generator starts from two words that differ between
    // instances: seed <- seed * 0xB504F3 + 1, once per word.
    if (GetStatesNum() >= K348_STATE_SEEDS + K348_SEED_WORDS) {
        char* d = states + K348_STATE_SEEDS * GetDSPWordSize();
        for (int i = 0; i < K348_SEED_WORDS; ++i)
            d += WriteLongCoef(static_cast<int32_t>(k348NextSeed(m_Seed)), d);
    }
    return 1;
}

void cK348_ALG::SetBypassCoefsSelf()
{
    uint8_t* d = GetPointerToBypassCoef(GetActiveSetup(), K348_COEF_CHECK);
    if (!d)
        return;
    d += WriteLongCoef(0, d);
    static_assert(K348_COEF_BLOCK == K348_COEF_CHECK + 1);
    double h = m_MatrixScale / 2;
    for (double v : {h, 0.0, h, 0.0, 0.0, h, 0.0, -h, 0.0, 0.0})
        d += WriteRealCoef(v, d);
}

void cK348_ALG::meterUpdate(int c)
{
    double level;
    if (!readMeterLevel(c, level))
        return;
    // The peak is judged on the reading itself, before the ballistics, and the
    // bar shows mid/side when the meter mode asks for it.
    bool full = level >= kK348FullScale;
    if (toggleOf(PARAM_VU_MODE)) {
        level = std::fabs(ReadVU(static_cast<short>((c ? m_MeterIdR : m_MeterIdL) + kK348MidSideDistance), 1, 0.0));
        if (!std::isfinite(level))
            level = 1.0; // as readMeterLevel: an over at full scale
    }
    showMeterLevel(c, level);
    if (full)
        latchPeak(c);
}
