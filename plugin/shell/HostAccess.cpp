// HostAccess.cpp
#include "HostAccess.h"

#include "K3Params.h"

#include "Algorithm.h"
#include "Controller.h"
#include "ZerlaControls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Copies text into a fixed field, cut to fit and always terminated.
void copyText(char* field, size_t size, const std::string& text)
{
    // One byte stays free for the terminator: a 64-byte field takes at most 63 bytes, so a 70-byte
    // text loses its last 7. The size must be at least 1, because size - 1 wraps to a huge number
    // for 0; GetAlgorithmName turns capacity 0 away before it gets here.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The size comes from the array's type, so it cannot disagree with the field. A plain char pointer
// does not match this form, which is why GetAlgorithmName passes its capacity itself.
template <size_t N>
void copyText(char (&field)[N], const std::string& text)
{
    copyText(field, N, text);
}

} // namespace

// GetMeterPeaks and GetFieldPoints ask this before they look up a parameter; without it they would
// answer S_OK with values that never change.
bool HostAccess::hasDisplay() const
{
    // The MS matrix has neither meters nor graph: its parameter records
    // exist (one resource serves every component) but nothing updates them.
    return m_ComponentCode != k3::kCodeMSXS;
}

HRESULT HostAccess::GetAlgorithmName(char* name, uint32_t capacity)
{
    if (name == nullptr)
        return E_POINTER;
    if (capacity == 0)
        return E_INVALIDARG;
    copyText(name, capacity, m_Algorithm->GetAlgName());
    return S_OK;
}

HRESULT HostAccess::GetParamCount(uint32_t* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = uint32_t(m_Algorithm->GetNumParams());
    return S_OK;
}

HRESULT HostAccess::GetParamInfo(uint32_t index, SK3ParamInfo* info)
{
    if (info == nullptr)
        return E_POINTER;
    // The unsigned comparison comes before the cast to int: index 0xFFFFFFFF would become -1, but
    // it fails the test here and leaves p null. A bad index and a null record therefore both end
    // in S_FALSE, before anything is written.
    const sCONTROL_PARAM* p = index < uint32_t(m_Algorithm->GetNumParams()) ? m_Algorithm->GetParam(int(index)) : nullptr;
    if (p == nullptr)
        return S_FALSE;
    *info = SK3ParamInfo{};
    copyText(info->name, p->name);
    copyText(info->label, p->label);
    copyText(info->units, p->units);
    info->numStates = p->NumStates();
    info->defaultState = p->defaultState;
    // With no states, numStates - 1 would ask for state -1. The range then keeps the 0.0 and 0.0
    // that the reset of *info put there. With 201 states the two ends come from states 0 and 200.
    if (info->numStates > 0) {
        info->minimum = p->StateToRealWorld(0);
        info->maximum = p->StateToRealWorld(info->numStates - 1);
    }
    info->resolution = p->scale.resolution;
    info->savable = p->IsSavable() ? 1 : 0;
    return S_OK;
}

HRESULT HostAccess::GetParam(uint32_t index, SK3ParamValue* value)
{
    if (value == nullptr)
        return E_POINTER;
    const sCONTROL_PARAM* p = index < uint32_t(m_Algorithm->GetNumParams()) ? m_Algorithm->GetParam(int(index)) : nullptr;
    if (p == nullptr)
        return S_FALSE;
    // An envelope change leaves the text to the next display refresh.
    m_Algorithm->RefreshValueText(short(index));
    // Read once, so that state and realWorld come from the same setup. The text is not kept per
    // setup, so it has to be refreshed before it is copied below.
    const EPluginSetup setup = m_Algorithm->GetActiveSetup();
    *value = SK3ParamValue{};
    value->state = p->state[setup];
    value->realWorld = p->realWorld[setup];
    copyText(value->text, p->valueString);
    return S_OK;
}

HRESULT HostAccess::GetStateValue(uint32_t index, int32_t state, double* realWorld)
{
    if (realWorld == nullptr)
        return E_POINTER;
    const sCONTROL_PARAM* p = index < uint32_t(m_Algorithm->GetNumParams()) ? m_Algorithm->GetParam(int(index)) : nullptr;
    if (p == nullptr)
        return S_FALSE;
    // The state is signed, so both ends need a test: with 5 states, 0 to 4 pass, while -1 and 5
    // are refused before the conversion.
    if (state < 0 || state >= p->NumStates())
        return E_INVALIDARG;
    *realWorld = p->StateToRealWorld(state);
    return S_OK;
}

HRESULT HostAccess::SetParamState(uint32_t index, int32_t state)
{
    const sCONTROL_PARAM* p = index < uint32_t(m_Algorithm->GetNumParams()) ? m_Algorithm->GetParam(int(index)) : nullptr;
    if (p == nullptr)
        return S_FALSE;
    // The framework would limit the state to the range; a host that asks for
    // a state that does not exist has a fault of its own to hear about.
    if (state < 0 || state >= p->NumStates())
        return E_INVALIDARG;
    // The checks above leave only an existing parameter and state. The index narrows to short
    // here, which holds as long as indexes stay at or below 32767.
    m_Algorithm->UpdateParam(short(index), state);
    return S_OK;
}

HRESULT HostAccess::RefreshDisplay()
{
    m_Algorithm->DoIdle(1);
    return S_OK;
}

HRESULT HostAccess::GetMeterPeaks(SK3MeterPeak peaks[2])
{
    if (peaks == nullptr)
        return E_POINTER;
    if (!hasDisplay())
        return S_FALSE;
    const EPluginSetup setup = m_Algorithm->GetActiveSetup();
    // Entry 0 is left and entry 1 is right in both tables, the same order as the caller's peaks
    // array.
    const int meters[2] = {k3::PARAM_OUT_VU_L, k3::PARAM_OUT_VU_R};
    const int lights[2] = {k3::PARAM_CLIP_L, k3::PARAM_CLIP_R};
    for (int c = 0; c < 2; ++c) {
        const sCONTROL_PARAM* meter = m_Algorithm->GetParam(meters[c]);
        const sCONTROL_PARAM* light = m_Algorithm->GetParam(lights[c]);
        if (meter == nullptr || light == nullptr)
            return S_FALSE;
        peaks[c].heldDb = meter->realWorld[setup];
        // The fraction is dropped before the test, so 0.9 counts as off and 1.0 as on.
        peaks[c].over = std::trunc(light->realWorld[setup]) != 0.0 ? 1 : 0;
    }
    return S_OK;
}

HRESULT HostAccess::GetFieldPoints(SK3FieldPoint points[kK3FieldPoints])
{
    if (points == nullptr)
        return E_POINTER;
    if (!hasDisplay())
        return S_FALSE;
    const EPluginSetup setup = m_Algorithm->GetActiveSetup();
    // The least size accepted below is 5 points x 2 words x 4 bytes = 40 bytes, which keeps the
    // copy loop inside the graph's data.
    sCONTROL_PARAM* graph = m_Algorithm->GetParam(k3::PARAM_GRAPH);
    // The graph holds the points as (h, v) pairs of 32-bit words.
    if (graph == nullptr || graph->GetGraphSize(setup) < kK3FieldPoints * 2 * sizeof(int32_t))
        return S_FALSE;
    const uint8_t* data = graph->GetGraph(setup);
    for (uint32_t i = 0; i < kK3FieldPoints; ++i) {
        int32_t hv[2];
        // Copied rather than read through a cast, since a byte pointer promises no alignment for
        // 32-bit words. Point 3 starts at byte 3 x 8 = 24.
        std::memcpy(hv, data + i * sizeof hv, sizeof hv);
        points[i] = {hv[0], hv[1]};
    }
    return S_OK;
}

HRESULT HostAccess::GetMediaParamIndex(uint32_t index, int32_t* mediaParam)
{
    if (mediaParam == nullptr)
        return E_POINTER;
    if (index >= uint32_t(m_Algorithm->GetNumParams()))
        return S_FALSE;
    *mediaParam = -1;
    // The same list, in the same order, as the media-parameter records.
    if (const CZerlaControls* controls = HostControls()) {
        // The position in this list is the answer, so a null entry is passed over but still
        // counted: in null, A, B, control B has number 2.
        const std::vector<cCONTROLLER*>& list = controls->GetAutomatable();
        for (size_t j = 0; j < list.size(); ++j)
            if (list[j] != nullptr && list[j]->GetLeadParam() == int(index)) {
                *mediaParam = int32_t(j);
                // When several controls lead the same parameter, the first in the list gives the
                // number.
                break;
            }
    }
    return S_OK;
}

HRESULT HostAccess::GetParamState(uint32_t index, int32_t* state)
{
    if (state == nullptr)
        return E_POINTER;
    if (index >= uint32_t(m_Algorithm->GetNumParams()))
        return S_FALSE;
    *state = m_Algorithm->GetParamState(int(index));
    return S_OK;
}

HRESULT HostAccess::SetParamStatesStreaming(const uint32_t* indexes, const int32_t* states, uint32_t count)
{
    // Tested before the pointers, so an empty request succeeds even with null arrays.
    if (count == 0)
        return S_OK;
    if (indexes == nullptr || states == nullptr)
        return E_POINTER;
    // On the stack, a batch at a time: the algorithm's envelope path takes
    // them together (one design per group of a batch).
    constexpr uint32_t kBatch = 32;
    cALGORITHM::sStreamChange batch[kBatch];
    for (uint32_t first = 0; first < count; first += kBatch) {
        // The last batch takes what is left: a count of 70 runs as 32, 32 and 6, and never reads
        // past the caller's arrays.
        const uint32_t n = std::min(kBatch, count - first);
        // Counts the accepted entries, which are packed without gaps, so k can end below n. The
        // range test works on the full 32-bit index, before the cast to short: 65536 would
        // otherwise turn into 0 and change the wrong parameter.
        int k = 0;
        for (uint32_t i = first; i < first + n; ++i)
            if (indexes[i] < uint32_t(m_Algorithm->GetNumParams()))
                batch[k++] = {short(indexes[i]), states[i]};
        m_Algorithm->SetParamStatesFromStream(batch, k);
    }
    return S_OK;
}

// S_FALSE is a success code, so SUCCEEDED is true for both answers; a caller has to compare with
// S_OK to learn whether the refresh took place.
HRESULT HostAccess::RefreshDisplayStreaming() { return m_Algorithm->TryDoIdle(1) ? S_OK : S_FALSE; }
