/*
 * Presents the automatable controls as numbered media parameters, takes values and envelopes for
 * them from the host, and reports the user's moves back. build() makes a record table once, on the
 * first GetParamCount or SetUICallback; until then calls that take a parameter index find no
 * record. SetParam sets a value through the control at once, while AddEnvelope only stores
 * segments, which ApplyAutomation evaluates once per buffer and hands to the algorithms. In the
 * other direction, hooked controls call controlCallback, which passes the event to the host's
 * callback. m_BuildLock guards the table's construction and the time format, m_AutomationLock the
 * segment lists.
 */
#include "MediaParams.h"

#include "Algorithm.h"
#include "ControlParam.h"
#include "Controller.h"
#include "ZerlaControls.h"

#include "com/ComApi.h"
#include "win/WinApi.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// ANSI text into a fixed UTF-16 field, cut to fit with its terminator.
void copyToField(const std::string& text, WCHAR (&field)[MP_PARAMINFO_TEXT])
{
    // Zeroing the whole field first supplies the terminator for the copy below, and leaves an
    // empty string when the conversion fails.
    std::fill(std::begin(field), std::end(field), u'\0');
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (needed <= 0)
        return;
    std::u16string wide(size_t(needed), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), needed);
    // `needed` counts the terminator because the length was given as -1: a three-letter text gives
    // 4, and 3 units are copied. The second limit keeps the field's last unit zero for a text that
    // is too long.
    std::copy_n(wide.data(), std::min(size_t(needed - 1), MP_PARAMINFO_TEXT - 1), field);
}

} // namespace

MediaParams::MediaParams() = default;
MediaParams::~MediaParams() = default;

// Does two independent jobs, each once: the record table, and the hooks on the controls. They are
// separate because a host may ask for the count before it gives a callback; a later call then
// finds the table ready and only adds the hooks.
void MediaParams::build()
{
    std::lock_guard<std::mutex> guard(m_BuildLock);
    if (!m_RecordsBuilt.load(std::memory_order_relaxed)) {
        const CZerlaControls* container = AutomationControls();
        const size_t n = container ? container->GetAutomatable().size() : 0;
        m_Records = std::make_unique<Record[]>(n);
        // Room for one change per record, the most a single buffer can produce, so ApplyAutomation
        // needs no allocation while streaming.
        m_Changes = std::make_unique<cALGORITHM::sStreamChange[]>(n);
        m_ChangeTargets = std::make_unique<cALGORITHM*[]>(n);
        for (size_t i = 0; i < n; ++i) {
            Record& r = m_Records[i];
            r.control = container->GetAutomatable()[i];
            r.lead = r.control->GetLeadParam();
            const cALGORITHM* alg = r.control->GetAlgorithm();
            const sCONTROL_PARAM* p = alg ? alg->GetParam(r.lead) : nullptr;
            // Without a parameter description the record keeps its default toggle count and
            // neutral value, but it still takes its index, so indices match the automatable list.
            if (p == nullptr)
                continue;
            if (p->GetScaleType() == "toggle" && p->NumStates() != 0)
                r.toggleStates = p->NumStates();
            r.neutral = float(p->defaultState);
        }
        m_RecordCount = n;
        // Stored last, with release order: whoever reads true with acquire order also sees the
        // finished records and their count, and needs no lock.
        m_RecordsBuilt.store(true, std::memory_order_release);
    }
    if (m_pUICallback.load() != nullptr && !m_ControlsHooked) {
        for (size_t j = 0; j < m_RecordCount; ++j) {
            cCONTROLLER* c = m_Records[j].control;
            c->SetAutomatable(true);
            // The record's number travels as the callback's second context word, so
            // controlCallback can name the parameter to the host without a search.
            c->SetAutoCallBack(&MediaParams::controlCallback, reinterpret_cast<intptr_t>(this), intptr_t(j));
            c->SetAutomated(false);
            const cALGORITHM* alg = c->GetAlgorithm();
            if (alg && alg->GetPluginWindow())
                c->SetSelection(c->GetSelection());
        }
        m_ControlsHooked = true;
    }
}

// Null before the table is built and for an index past its end. The parameter calls answer that
// with S_FALSE, the envelope and capture calls with S_OK.
MediaParams::Record* MediaParams::record(DWORD index) const
{
    if (!m_RecordsBuilt.load(std::memory_order_acquire) || index >= m_RecordCount)
        return nullptr;
    return &m_Records[index];
}

// ---- IMediaParamInfo ----------------------------------------------------------------

HRESULT MediaParams::GetParamCount(DWORD* count)
{
    if (count == nullptr)
        return E_POINTER;
    build();
    *count = DWORD(m_RecordCount);
    return S_OK;
}

HRESULT MediaParams::GetParamInfo(DWORD index, MP_PARAMINFO* info)
{
    const Record* r = record(index);
    if (r == nullptr)
        return S_FALSE;
    if (info == nullptr)
        return E_POINTER;
    // A continuous control is declared as an enumeration too: its positions 0 to 1000 are whole
    // steps, and GetParamText supplies a text for each one.
    info->mpType = MPT_ENUM;
    info->mopCaps = MP_CAPS_CURVE_JUMP;
    info->mpdMinValue = 0.0f;
    // A toggle with 3 states has the range 0 to 2 and may only jump, as there is nothing between
    // its states to ramp through.
    if (r->toggleStates != 0) {
        info->mpdMaxValue = float(r->toggleStates - 1);
    } else {
        info->mopCaps |= MP_CAPS_CURVE_LINEAR | MP_CAPS_CURVE_SQUARE | MP_CAPS_CURVE_INVSQUARE | MP_CAPS_CURVE_SINE;
        info->mpdMaxValue = 1000.0f;
    }
    info->mpdNeutralValue = r->neutral;
    const cALGORITHM* alg = r->control->GetAlgorithm();
    const sCONTROL_PARAM* p = alg ? alg->GetParam(r->lead) : nullptr;
    copyToField(p ? p->units : std::string(), info->szUnitText);
    copyToField(r->control->GetName(), info->szLabel);
    return S_OK;
}

// Builds one block of consecutive zero-terminated strings: name, unit, then a text for each value
// from 0 to the top, closed by an extra zero. A two-state toggle gives name, unit, two texts and
// the end mark; a continuous control gives 1001 texts.
HRESULT MediaParams::GetParamText(DWORD index, LPWSTR* text)
{
    if (text == nullptr)
        return E_POINTER;
    const Record* r = record(index);
    if (r == nullptr)
        return S_FALSE;
    const cALGORITHM* alg = r->control->GetAlgorithm();
    const sCONTROL_PARAM* p = alg ? alg->GetParam(r->lead) : nullptr;

    std::string all = r->control->GetName();
    all += '\0';
    if (p)
        all += p->units;
    all += '\0';
    const int32_t top = r->toggleStates != 0 ? r->toggleStates - 1 : 1000;
    std::string valueText;
    for (int32_t v = 0; v <= top; ++v) {
        valueText.clear();
        if (p)
            p->TranslateValueString(v, valueText);
        all += valueText;
        all += '\0';
    }
    all += '\0';

    // The length is passed explicitly because the text holds zeros inside; with -1 the conversion
    // would stop after the name.
    const int units = MultiByteToWideChar(CP_ACP, 0, all.data(), int(all.size()), nullptr, 0);
    // Allocated with CoTaskMemAlloc because ownership passes to the caller, who frees it with
    // CoTaskMemFree.
    auto* block = static_cast<LPWSTR>(CoTaskMemAlloc(size_t(std::max(units, 1)) * sizeof(WCHAR)));
    if (block == nullptr)
        return E_OUTOFMEMORY;
    MultiByteToWideChar(CP_ACP, 0, all.data(), int(all.size()), block, units);
    *text = block;
    return S_OK;
}

HRESULT MediaParams::GetNumTimeFormats(DWORD* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT MediaParams::GetSupportedTimeFormat(DWORD index, GUID* format)
{
    if (format == nullptr)
        return E_POINTER;
    if (index >= 1)
        return E_INVALIDARG;
    *format = GUID_TIME_REFERENCE;
    return S_OK;
}

HRESULT MediaParams::GetCurrentTimeFormat(GUID* format, MP_TIMEDATA* data)
{
    if (format == nullptr || data == nullptr)
        return E_POINTER;
    // The format is a 16-byte GUID, so the lock keeps a reader from seeing it half replaced by
    // SetTimeFormat.
    std::lock_guard<std::mutex> guard(m_BuildLock);
    *format = m_TimeFormat;
    *data = 0;
    return S_OK;
}

// ---- IMediaParams -------------------------------------------------------------------

HRESULT MediaParams::GetParam(DWORD index, MP_DATA* value)
{
    const Record* r = record(index);
    if (r == nullptr)
        return S_FALSE;
    if (value == nullptr)
        return E_POINTER;
    const cALGORITHM* alg = r->control->GetAlgorithm();
    *value = alg ? float(alg->GetParamState(r->lead)) : 0.0f;
    return S_OK;
}

void MediaParams::setState(const Record& r, int32_t state)
{
    // Setting the control may yield a buffer of coefficients. It has to be sent before it is
    // freed, and freeing it stays this method's job; with no buffer there is nothing to install.
    BUFFER_HEADER* buffer = r.control->SetControllerValue(state);
    cALGORITHM* alg = r.control->GetAlgorithm();
    if (buffer != nullptr && alg != nullptr) {
        alg->SendBuffers(buffer, 0);
        alg->FreeBuffers(buffer);
    }
}

HRESULT MediaParams::SetParam(DWORD index, MP_DATA value)
{
    const Record* r = record(index);
    if (r == nullptr)
        return S_FALSE;
    // A NaN would truncate to anything at all; an infinity is no position.
    if (!std::isfinite(value))
        return E_INVALIDARG;
    setState(*r, k3::mediaParamToState(value, r->toggleStates));
    return S_OK;
}

HRESULT MediaParams::AddEnvelope(DWORD index, DWORD count, MP_ENVELOPE_SEGMENT* segments)
{
    Record* r = record(index);
    if (r == nullptr)
        return S_OK;
    if (count > 0 && segments == nullptr)
        return E_POINTER;
    // Storage grows here, on the host's thread, never under the lock: the
    // streaming thread waits at most for a copy. The old storage leaves with
    // `spare` when this returns.
    std::vector<MP_ENVELOPE_SEGMENT> spare;
    // At most one short copy happens per pass under the lock. With 4 segments in a capacity of 4
    // and 1 to add, the first pass finds no room and asks for max(5, 8) = 8; the lock is dropped,
    // `spare` reserves 8, and the second pass copies and swaps. Sizes are measured afresh each
    // time, since another call may have changed the list in between.
    for (;;) {
        size_t want = 0;
        {
            std::lock_guard<std::mutex> lock(m_AutomationLock);
            std::vector<MP_ENVELOPE_SEGMENT>& segs = r->segments;
            const size_t need = segs.size() + count;
            if (need <= segs.capacity()) {
                segs.insert(segs.end(), segments, segments + count);
                // Set under the same lock as the insertion, so the streaming thread never sees the
                // record active without its new segments.
                r->active.store(true);
                return S_OK;
            }
            if (need <= spare.capacity()) {
                spare.assign(segs.begin(), segs.end());
                spare.insert(spare.end(), segments, segments + count);
                segs.swap(spare);
                r->active.store(true);
                break;
            }
            want = std::max(need, 2 * segs.capacity());
        }
        spare.clear();
        spare.reserve(want);
    }
    return S_OK;
}

HRESULT MediaParams::FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end)
{
    Record* r = record(index);
    if (r == nullptr)
        return S_OK;
    std::lock_guard<std::mutex> lock(m_AutomationLock);
    std::vector<MP_ENVELOPE_SEGMENT>& segs = r->segments;
    // Removes only segments that lie wholly inside the range. Flushing 100 to 200 drops one from
    // 120 to 180 but keeps one from 150 to 250.
    segs.erase(std::remove_if(segs.begin(), segs.end(),
                              [&](const MP_ENVELOPE_SEGMENT& s) { return s.rtStart >= start && s.rtEnd <= end; }),
               segs.end());
    return S_OK;
}

HRESULT MediaParams::SetTimeFormat(GUID format, MP_TIMEDATA)
{
    if (format != GUID_TIME_REFERENCE)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_BuildLock);
    m_TimeFormat = format;
    return S_OK;
}

// ---- IMediaParamsSetUICallback and IMediaParamsCapture --------------------------------

HRESULT MediaParams::SetUICallback(IMediaParamsUICallback* callback)
{
    if (callback == nullptr)
        return S_FALSE;
    // The pointer is stored before build(), which hooks the controls only when it finds a
    // callback. A later callback just replaces the pointer; the hooks stay as they are, because
    // controlCallback loads it anew for each event.
    m_pUICallback.store(callback);
    build();
    return S_OK;
}

HRESULT MediaParams::BeginParamCapture(DWORD index, REFERENCE_TIME time, DWORD flags)
{
    Record* r = record(index);
    if (r == nullptr)
        return S_OK;
    // Flags of 0 note a capture by its time, MP_CAPTURE_BY_USER one by the user's hand. The two
    // are kept in separate fields, so ending one does not end the other.
    if (flags == 0)
        r->captureFrom.store(time);
    else if (flags == MP_CAPTURE_BY_USER)
        r->captured.store(true);
    else
        return E_INVALIDARG;
    return S_OK;
}

HRESULT MediaParams::EndParamCapture(DWORD index, REFERENCE_TIME time, DWORD flags)
{
    Record* r = record(index);
    if (r == nullptr)
        return S_OK;
    if (flags == 0) {
        r->captureFrom.store(k3::kNoTime);
        r->releaseAt.store(time);
    } else if (flags == MP_CAPTURE_BY_USER) {
        r->captured.store(false);
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

// [ui thread] A hooked control tells the host what the user does with it.
long MediaParams::controlCallback(long event, intptr_t context, intptr_t index, long value)
{
    auto* self = reinterpret_cast<MediaParams*>(context);
    if (self == nullptr)
        return 0;
    IMediaParamsUICallback* host = self->m_pUICallback.load();
    const Record* r = self->record(DWORD(index));
    DWORD i = DWORD(index);
    switch (event) {
    case kAutoEventValueChanged: {
        long v = value;
        // Brings a toggle's value back into its range of states: with 3 states, 4 is reported as
        // 1.
        if (r != nullptr && r->toggleStates != 0)
            v = value % r->toggleStates;
        MP_DATA data = float(v);
        if (host)
            host->ParamsChanged(&i, 1, &data);
        break;
    }
    case kAutoEventGrab:
        if (host)
            host->ParamsBeginCapture(&i, 1);
        // The grab is also noted here, whether or not a host callback is set, so that evaluate()
        // silences the envelope while the user holds the control. The time is 0 because a capture
        // by the user does not use it.
        self->BeginParamCapture(i, 0, MP_CAPTURE_BY_USER);
        break;
    case kAutoEventRelease:
        if (host)
            host->ParamsEndCapture(&i, 1);
        self->EndParamCapture(i, 0, MP_CAPTURE_BY_USER);
        break;
    default:
        break;
    }
    return 0;
}

// ---- evaluation -------------------------------------------------------------------------

// Under the automation lock; inline, as it runs for every record in every buffer.
inline k3::EnvelopeStatus MediaParams::evaluate(Record& r, REFERENCE_TIME t, float* value) const
{
    // A control in the user's hand wins over its envelope, so this test comes before any segment
    // is looked at.
    if (r.captured.load())
        return k3::EnvelopeStatus::Silent;
    const REFERENCE_TIME from = r.captureFrom.load();
    if (from != k3::kNoTime && t <= from && t < r.releaseAt.load())
        return k3::EnvelopeStatus::Silent;
    return k3::evaluateEnvelope(r.segments.data(), r.segments.size(), t, r.neutral, value);
}

void MediaParams::ApplyAutomation(IMediaSample* sample, int32_t frames, uint32_t sampleRate,
                                  REFERENCE_TIME& filterClock)
{
    if (!m_RecordsBuilt.load(std::memory_order_acquire))
        return;
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT hr = sample->GetTime(&start, &stop);
    // VFW_S_NO_STOP_TIME still delivers a valid start. For any other result the running clock
    // stands in for the missing timestamp.
    const REFERENCE_TIME t = hr == S_OK || hr == VFW_S_NO_STOP_TIME ? start : filterClock;

    // The states are worked out under the automation lock, from the segments
    // alone; the changes are made after it is released: the coefficient
    // design a change starts must not hold up the host's AddEnvelope. The
    // algorithm skips states the parameters already have, so a resting
    // envelope costs no design.
    int gathered = 0;
    {
        std::lock_guard<std::mutex> lock(m_AutomationLock);
        for (size_t i = 0; i < m_RecordCount; ++i) {
            Record& r = m_Records[i];
            // Records without a live envelope are passed over cheaply. AddEnvelope sets the flag
            // again after a Silent result has cleared it; NotYet leaves it set, as the envelope is
            // still to come.
            if (!r.active.load())
                continue;
            float v = 0.0f;
            switch (evaluate(r, t, &v)) {
            case k3::EnvelopeStatus::Value:
                if (cALGORITHM* alg = r.control->GetAlgorithm()) {
                    // The same conversion as in SetParam, so an envelope value and a directly set
                    // value land on the same state.
                    m_Changes[gathered] = {r.lead, k3::mediaParamToState(v, r.toggleStates)};
                    m_ChangeTargets[gathered++] = alg;
                }
                break;
            case k3::EnvelopeStatus::Silent:
                r.active.store(false);
                break;
            case k3::EnvelopeStatus::NotYet:
                break;
            }
        }
    }
    // Each algorithm's changes together, in record order.
    for (int first = 0; first < gathered;) {
        cALGORITHM* alg = m_ChangeTargets[first];
        // Takes the longest run of neighbouring entries with the same algorithm: targets A, A, B
        // give one call with 2 changes and one with 1.
        int end = first + 1;
        while (end < gathered && m_ChangeTargets[end] == alg)
            ++end;
        alg->SetParamStatesFromStream(&m_Changes[first], end - first);
        first = end;
    }
    if (sampleRate > 0)
        filterClock += REFERENCE_TIME(double(frames) / double(sampleRate) * 10000000.0);
}
