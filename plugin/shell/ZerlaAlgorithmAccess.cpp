// ZerlaAlgorithmAccess.cpp
#include "HostInterfaces.h"

#include "Algorithm.h"
#include "NspShell.h"
#include "ZerlaControls.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The callback of a host that gives none.
long noExecCallBack(long, intptr_t, intptr_t)
{
    return 0;
}

// Writes at most kInfoStringChars bytes including the terminator, cutting longer text; `out` must
// have room for that.
void copyString(void* out, const char* text)
{
    const size_t n = std::min(std::strlen(text), size_t(kInfoStringChars - 1));
    std::memcpy(out, text, n);
    static_cast<char*>(out)[n] = '\0';
}

} // namespace

// Answers false whatever algorithm it is given. GetInfo reports the answer to the host as 0.
bool listensToTempo(const cALGORITHM*)
{
    return false;
}

// Besides feeding GetInfo, this answer is the gate of the soft-synth adaptor: AddEvents and
// AddMidiBytes return S_FALSE while it is false.
bool listensToMidi(const cALGORITHM*)
{
    return false;
}

// [host thread] The processing code of these components is the bound kernel,
// so there is no code to initialise besides the rate and the callback.
HRESULT ZerlaAlgorithmAccess::InitDefault()
{
    SiteAlgorithm()->ChangeSampleRate(44100);
    // Storing a stub keeps the pointer callable without a null test. Unlike Init, this path
    // neither passes a callback to the controls nor runs InitData.
    m_ExecCallBack = noExecCallBack;
    m_ExecContext = 0;
    return S_OK;
}

// [host thread]
HRESULT ZerlaAlgorithmAccess::Init(tExecCallBack callback, intptr_t context, int32_t sampleRate)
{
    cALGORITHM* alg = SiteAlgorithm();
    // A rate of zero or less keeps the rate the algorithm already has.
    if (sampleRate > 0)
        alg->ChangeSampleRate(sampleRate);
    m_ExecCallBack = callback;
    m_ExecContext = context;
    if (CZerlaControls* controls = SiteControls())
        controls->SetExecCallBackAll(callback);
    // InitData comes last, once the rate and the callback are in place.
    alg->InitData();
    return S_OK;
}

// [host thread]
HRESULT ZerlaAlgorithmAccess::UpdateParam(short param, int32_t state)
{
    // UpdateParam sends and frees the buffer of the change itself.
    SiteAlgorithm()->UpdateParam(param, state);
    return S_OK;
}

HRESULT ZerlaAlgorithmAccess::UpdateDSPCoefs(bool send, BUFFER_HEADER** out)
{
    SiteAlgorithm()->UpdateDSPCoefs(send);
    // No buffer is handed out, so the pointer is cleared to keep the caller from sending or
    // freeing a stale one.
    if (out != nullptr)
        *out = nullptr;
    return S_OK;
}

HRESULT ZerlaAlgorithmAccess::LoadSetupFromBuffer(const int32_t* states, uint32_t bytes, int32_t setup)
{
    // Failure here is a plain 1, which equals S_FALSE and passes SUCCEEDED(); callers have to
    // compare the result with 0.
    if (states == nullptr)
        return 1;
    // The size is in bytes and is rounded down to whole states: 10 bytes give two states, and the
    // last two bytes are ignored.
    const std::vector<int32_t> vector(states, states + bytes / sizeof(int32_t));
    return SiteAlgorithm()->LoadSetupFromBuffer(vector, setup);
}

HRESULT ZerlaAlgorithmAccess::LoadStatesFromBuffer(const int32_t* states, uint32_t selector, int32_t count)
{
    // -1 stands for the current setup, as in the shell's readStatesBody. A selector that is
    // neither the current one nor setup B falls to setup A.
    const long setup = selector == kSelectorCurrent ? -1 : (selector == kSelectorSetupB ? eSetupB : eSetupA);
    return SiteAlgorithm()->LoadStatesFromBuffer(states, count, setup);
}

HRESULT ZerlaAlgorithmAccess::SaveSetupToBuffer(char* buffer, uint32_t bytes)
{
    cALGORITHM* alg = SiteAlgorithm();
    std::vector<int32_t> states;
    alg->SaveSetupToBuffer(states, alg->GetActiveSetup());
    // The states are collected first because their number sets the size needed: ten states take 40
    // bytes. With a null or smaller buffer the answer is 1 and nothing is written, so the host
    // never gets part of a setup.
    const size_t needed = states.size() * sizeof(int32_t);
    if (buffer == nullptr || bytes < needed)
        return 1;
    std::memcpy(buffer, states.data(), needed);
    return 0;
}

int32_t ZerlaAlgorithmAccess::GetNumParams()
{
    return SiteAlgorithm()->GetNumParams();
}

int32_t ZerlaAlgorithmAccess::GetParamState(int32_t index)
{
    cALGORITHM* alg = SiteAlgorithm();
    if (alg->GetNumParams() < index)
        return 1;
    return alg->GetParamState(index);
}

HRESULT ZerlaAlgorithmAccess::DoIdle()
{
    SiteAlgorithm()->DoIdle(1);
    return S_OK;
}

HRESULT ZerlaAlgorithmAccess::InitAlg(bool resetStates, BUFFER_HEADER** out)
{
    cALGORITHM* alg = SiteAlgorithm();
    alg->InitAlg(resetStates);
    if (out != nullptr)
        *out = nullptr;
    if (alg->IsNative()) {
        // The saved states are copied after InitAlg, so the copy follows the initialisation, and
        // only a native algorithm takes this path. cLock and cUnlock must stay paired: an early
        // return between them would leave the lock held.
        cNspShell& native = SiteNative();
        native.cLock();
        native.CopyStatesSaved();
        native.cUnlock();
    }
    return S_OK;
}

HRESULT ZerlaAlgorithmAccess::GetProcessFunction(K3ProcessFunc* out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = SiteAlgorithm()->GetProcessFunc();
    return S_OK;
}

HRESULT ZerlaAlgorithmAccess::GetSampleRate(double* out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = double(SiteAlgorithm()->GetSampleRate());
    return S_OK;
}

HRESULT ZerlaAlgorithmAccess::ChangeSampleRate(double rate)
{
    // The fraction is cut, not rounded: 47999.9 becomes 47999.
    SiteAlgorithm()->ChangeSampleRate(long(rate));
    return S_OK;
}

int32_t ZerlaAlgorithmAccess::GetActiveSetup()
{
    return SiteAlgorithm()->GetActiveSetup();
}

HRESULT ZerlaAlgorithmAccess::SetActiveSetup(int32_t setup)
{
    // Despite the name of the framework call, `setup` is the setup to make active, not a request
    // to flip. A refusal comes back as E_INVALIDARG.
    return SiteAlgorithm()->ToggleActiveSetup(setup) ? S_OK : E_INVALIDARG;
}

HRESULT ZerlaAlgorithmAccess::PreparePresetChunk(std::string* text, bool bothSetups)
{
    if (text == nullptr)
        return E_POINTER;
    return SiteAlgorithm()->PreparePresetChunk(*text, bothSetups) ? 0 : 1;
}

HRESULT ZerlaAlgorithmAccess::SetPresetChunk(const char* text, int32_t length)
{
    // A negative length must be stopped here, since the cast to size_t below would turn -1 into an
    // enormous size.
    if (text == nullptr || length < 0)
        return E_POINTER;
    cALGORITHM* alg = SiteAlgorithm();
    const long result = alg->SetPresetChunk(text, size_t(length));
    // The coefficients are recomputed and sent only once the chunk has been accepted with 0; any
    // other result goes back to the host without an update.
    if (result == 0)
        alg->UpdateDSPCoefs(true);
    return HRESULT(result);
}

HRESULT ZerlaAlgorithmAccess::GetPlugInInstance(HMODULE* out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = SiteAlgorithm()->GetModule();
    return S_OK;
}

int32_t ZerlaAlgorithmAccess::GetAlgType()
{
    return int32_t(SiteAlgorithm()->GetComponentCode());
}

int32_t ZerlaAlgorithmAccess::GetAlgSubType()
{
    return int32_t(SiteAlgorithm()->GetProcessCode());
}

// [host thread] The answers of a component that produces one output frame per
// input frame, has no stems, no pre-scan, no MIDI port and listens to
// neither tempo nor MIDI.
int32_t ZerlaAlgorithmAccess::GetInfo(uint32_t selector, uint32_t subselector, void* out)
{
    const cALGORITHM* alg = SiteAlgorithm();
    // This selector is answered before the null check, so it gives -1 even when `out` is null.
    if (selector == kInfoFhd2)
        return -1;
    if (out == nullptr)
        return 1;
    // Both lambdas write four bytes and return 0, so one return statement stores the value and
    // reports success. Copying with memcpy puts no alignment demand on the host's pointer.
    auto word = [out](int32_t v) {
        std::memcpy(out, &v, sizeof v);
        return 0;
    };
    auto single = [out](float v) {
        std::memcpy(out, &v, sizeof v);
        return 0;
    };
    switch (selector) {
    case kInfoSize:
        if (subselector == kInfoActualOutIn)
            return word(1);
        // The ratios are written as float bits while the kInfoActualOutIn answer is an integer 1.
        // The host must read each with the matching type: 1.0f read as an integer is 0x3F800000,
        // not 1.
        if (subselector == kInfoMinOutInRatio || subselector == kInfoMaxOutInRatio)
            return single(1.0f);
        return 1;
    case kInfoStem:
        // "Not known" is -1 for the stem and pointer selectors but 1 for the size, string and ask
        // selectors, so the two codes cannot be merged without changing what hosts see.
        return subselector == kInfoHasStemSupport ? word(0) : -1;
    case kInfoString:
        if (subselector == kInfoMidiPortName || subselector == kInfoPreScanString) {
            copyString(out, "");
            return 0;
        }
        return 1;
    case kInfoPointer:
        // The host flags of DSP-card hosts need the card's framework; not here.
        return subselector == kInfoDaeFlags ? int32_t(E_NOTIMPL) : -1;
    case kInfoAsk:
        if (subselector == kInfoHasPreScan)
            return word(0);
        if (subselector == kInfoListensToMidi)
            return word(listensToMidi(alg) ? 1 : 0);
        if (subselector == kInfoListensToTempo)
            return word(listensToTempo(alg) ? 1 : 0);
        return 1;
    default:
        return 1;
    }
}

// [host thread] What an algorithm that follows the host would use; kept
// here, since these components ignore it.
int32_t ZerlaAlgorithmAccess::SetInfo(uint32_t selector, uint32_t subselector, int32_t, double* value)
{
    switch (selector) {
    case kInfoMusic:
        // The subselector is judged before the pointer, so an unknown one gets its own code even
        // with a null value.
        if (subselector != kInfoTempo)
            return kInfoUnknownSubselector;
        if (value == nullptr)
            return int32_t(E_POINTER);
        // FollowTempo of the soft-synth adaptor arrives here with the tempo already divided by
        // 100.
        m_Tempo = *value;
        return 0;
    case kInfoTrimRatio:
        if (value == nullptr)
            return int32_t(E_POINTER);
        m_TrimModeRatio = *value;
        return 0;
    case kInfoTimeCode:
        // Accepted without looking at the value, so a null pointer is fine for this selector.
        return 0;
    default:
        return kInfoUnknownSelector;
    }
}

HRESULT ZerlaAlgorithmAccess::PreScanData(void*, int32_t, int32_t, BUFFER_HEADER*)
{
    return E_NOTIMPL;
}

HRESULT ZerlaAlgorithmAccess::MidiProcessInput(const ZerlaMidiEvent* events, int32_t count)
{
    // A null list is allowed when the count is zero or less. The events themselves are not read,
    // and the all-notes-off that Stop sends also ends here.
    if (events == nullptr && count > 0)
        return E_POINTER;
    return S_OK;
}
