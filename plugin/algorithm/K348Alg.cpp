// K348Alg.cpp - cK348_ALG: the shuffler folded into one eleven-word block for
// an outside DSP card. The plug-in supplies the block; the card's program
// does the processing.
#include "K3Alg.h"

#include <cmath>

using namespace k3;

namespace {
// The card's program checks word 0 for this value.
constexpr int32_t kK348Magic = 0x9E3779;
// One below 1 in the last place of a single-precision number.
constexpr double kK348FullScale = 0.9999998807907104;
} // namespace

cK348_ALG::cK348_ALG(const ZerlaComponentInfo& info) : cK3_ALG(info)
{
    SetAlgName("K3(48) - Shuffler");
    m_Kind = 3;
    m_MeterIdL = 12;
    m_MeterIdR = 11;
    SetPanelTemplateId(102);
}

BUFFER_HEADER* cK348_ALG::writeCombined(short send)
{
    double w[10];
    EPluginSetup s = GetActiveSetup();
    designK348Block(m_Matrix[s], m_Shelves[s], w);
    return writeWords(1, w, 10, send, false);
}

BUFFER_HEADER* cK348_ALG::ParamChangedSelf(short param, long state)
{
    (void)state;
    if (param < 0 || param > PARAM_BASE_TRIM)
        return nullptr;
    mark(param);
    switch (param) {
    case PARAM_VOL:
    case PARAM_WIDTH:
    case PARAM_ROTATION:
    case PARAM_ASYMMETRY:
    case PARAM_SWAP:
    case PARAM_INV_L:
    case PARAM_INV_R:
    case PARAM_MS_MODE:
        recomputeMatrix();
        return writeCombined(1);
    case PARAM_SHUFFLE:
    case PARAM_SF:
    case PARAM_BASE_TRIM:
        recomputeShelves();
        return writeCombined(1);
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

long cK348_ALG::InitCoefsSelf()
{
    resetMeterValues();
    if (uint8_t* d = GetPointerToCoef(GetActiveSetup(), 0))
        WriteLongCoef(kK348Magic, d);
    recomputeMatrix();
    recomputeShelves();
    writeCombined(0);
    return 0;
}

long cK348_ALG::WriteInitialStatesSelf(char* states)
{
    cK3_ALG::WriteInitialStatesSelf(states);
    // The card's dither generator starts from two words that differ between
    // instances: seed <- seed * 0xB504F3 + 1, once per word.
    if (GetStatesNum() >= 2)
        for (int i = 0; i < 2; ++i)
            states += WriteLongCoef(static_cast<int32_t>(k348NextSeed(m_Seed)), states);
    return 1;
}

void cK348_ALG::SetBypassCoefsSelf()
{
    uint8_t* d = GetPointerToBypassCoef(GetActiveSetup(), 0);
    if (!d)
        return;
    d += WriteLongCoef(0, d);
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
        level = std::fabs(ReadVU(static_cast<short>((c ? m_MeterIdR : m_MeterIdL) + 2), 1, 0.0));
        if (!std::isfinite(level))
            level = 1.0; // as readMeterLevel: an over at full scale
    }
    showMeterLevel(c, level);
    if (full)
        latchPeak(c);
}
