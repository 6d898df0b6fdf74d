// ZerlaSoftSynth.cpp - the soft-synth adaptor: host time to samples, the
// pending-event queue, and the tempo the algorithm follows. The queue is
// filled for an algorithm that listens to MIDI; nothing plays it yet besides
// the all-notes-off of Stop.
#include "HostInterfaces.h"

#include "Algorithm.h"

#include "com/ComApi.h"

#include <algorithm>

namespace {

constexpr uint8_t kControllerAllNotesOff = 123;

} // namespace

// The shell object is gone by now: no lock to take, and nobody left to race.
CZerlaSoftSynth::~CZerlaSoftSynth()
{
    if (m_TimeConverter != nullptr)
        m_TimeConverter->Release();
    if (m_TempoMap != nullptr)
        m_TempoMap->Release();
}

// With the host's converter the host does the sums; else its tempo map gives
// milliseconds, which the stream's rate turns into samples.
int64_t CZerlaSoftSynth::toSamples(int32_t hostTime)
{
    if (m_TimeConverter != nullptr)
        return m_TimeConverter->TicksToSamples(hostTime);
    if (m_TempoMap == nullptr)
        return 0;
    // The product is formed in 64 bits before the division, which keeps the fraction of a second:
    // 1500 ms at 48000 Hz gives 72000 samples. Dividing first would give only 48000.
    return int64_t(m_TempoMap->TicksToMsecs(hostTime)) * SiteAlgorithm()->GetSampleRate() / 1000;
}

void CZerlaSoftSynth::queue(const PendingEvent& e)
{
    // upper_bound finds the place after all entries with the same sample, so the queue stays
    // sorted by time and events of equal time keep their order of arrival. Using lower_bound would
    // reverse them.
    const auto at = std::upper_bound(m_Pending.begin(), m_Pending.end(), e.sample,
                                     [](int64_t s, const PendingEvent& p) { return s < p.sample; });
    m_Pending.insert(at, e);
}

HRESULT CZerlaSoftSynth::acceptEvents() const
{
    // The tempo map alone decides, even though toSamples prefers the converter: Connect asks for a
    // converter only after it has obtained the map, and Disconnect drops both.
    return m_TempoMap ? S_OK : E_UNEXPECTED;
}

// [host thread]
HRESULT CZerlaSoftSynth::OnEvent(const MfxNotifyEvent* event)
{
    if (event == nullptr)
        return E_POINTER;
    CAutoLock lock(&SiteLock());
    // Types 0 to 5 index the six bytes of a channel's record. Other types are accepted and
    // ignored, so the host sees no error.
    if (event->type < 0 || event->type > 5)
        return S_OK;
    std::vector<uint8_t>& record = m_Channels[event->channel];
    // Only the first event of a channel really grows the record, with zeros; later calls find six
    // bytes and keep what is there.
    record.resize(6, 0);
    // Type 1 holds flags, so only the masked bits change: 0x05 with mask 0x02 and value 0x02
    // becomes 0x07, and value 0 then restores 0x05. Value bits outside the mask would be set as
    // well.
    if (event->type == 1)
        record[1] = uint8_t((record[1] & ~event->mask) | event->value);
    else
        record[size_t(event->type)] = event->value;
    return S_OK;
}

HRESULT CZerlaSoftSynth::Connect(IUnknown* hostContext)
{
    if (hostContext == nullptr)
        return E_POINTER;
    CAutoLock lock(&SiteLock());
    // One connection at a time: a second Connect needs a Disconnect first, or the references held
    // here would be overwritten and lost.
    if (m_TempoMap != nullptr)
        return E_UNEXPECTED;
    const HRESULT hr = hostContext->QueryInterface(IID_IMfxTempoMap, reinterpret_cast<void**>(&m_TempoMap));
    if (SUCCEEDED(hr)) {
        // The converter is optional. Its pointer must be null when the query fails, since
        // toSamples and FollowTempo test it to choose their path.
        if (FAILED(hostContext->QueryInterface(IID_IMfxTimeConverter, reinterpret_cast<void**>(&m_TimeConverter))))
            m_TimeConverter = nullptr;
    } else {
        m_TempoMap = nullptr;
    }
    hostContext->Release();
    return hr;
}

HRESULT CZerlaSoftSynth::Disconnect()
{
    CAutoLock lock(&SiteLock());
    if (m_TimeConverter != nullptr)
        m_TimeConverter->Release();
    if (m_TempoMap != nullptr)
        m_TempoMap->Release();
    m_TimeConverter = nullptr;
    m_TempoMap = nullptr;
    return S_OK;
}

HRESULT CZerlaSoftSynth::Start(int32_t hostTime)
{
    CAutoLock lock(&SiteLock());
    m_Pending.clear();
    // Event times become relative to this position: with a start at sample 96000, an event at
    // sample 100800 is queued at 4800. The loop offset starts again from zero with it.
    m_BasePosition = toSamples(hostTime);
    m_LoopOffset = 0;
    m_Active.store(true);
    return S_OK;
}

HRESULT CZerlaSoftSynth::Reposition(int32_t from, int32_t to)
{
    CAutoLock lock(&SiteLock());
    m_LoopOffset += toSamples(to) - toSamples(from);
    return S_OK;
}

HRESULT CZerlaSoftSynth::Stop(int32_t)
{
    CAutoLock lock(&SiteLock());
    const ZerlaMidiEvent allNotesOff{0, {0, kControllerAllNotesOff, 0, 0}};
    SiteAlgorithmAccess()->MidiProcessInput(&allNotesOff, 1);
    m_Pending.clear();
    m_Active.store(false);
    return S_OK;
}

bool CZerlaSoftSynth::addShortMessage(int64_t sample, uint32_t tag, const uint8_t* bytes)
{
    const uint8_t kind = bytes[0] & 0xF0;
    PendingEvent e{sample, tag, kind, uint8_t(bytes[0] & 0x0F), bytes[1], bytes[2]};
    switch (kind) {
    case 0x90:
        // A note-on with velocity 0 is MIDI's other way of writing a note-off, so it is queued as
        // 0x80 and a reader of the queue has one form to handle.
        if (bytes[2] == 0)
            e.kind = 0x80;
        break;
    case 0x80:
    case 0xA0:
    case 0xB0:
    case 0xC0:
        break;
    case 0xD0:
        e.value1 = bytes[1] & 0x7F;
        break;
    case 0xE0:
        // The two 7-bit halves, low one first, form a 14-bit number that is centred on zero: bytes
        // 0x00, 0x40 give 64 * 128 - 8192 = 0, and 0x7F, 0x7F give 8191.
        e.value1 = (int32_t(bytes[2]) * 128 + bytes[1]) - 8192;
        e.value2 = 0;
        break;
    default:
        // System messages (0xF0 and up) and a first byte without the status bit end here and are
        // not queued.
        return false;
    }
    queue(e);
    return true;
}

HRESULT CZerlaSoftSynth::AddEvents(int32_t, int32_t, uint32_t tag, const MfxEventList* list)
{
    CAutoLock lock(&SiteLock());
    // This question comes before the pointer checks, so while listensToMidi says no, the host gets
    // S_FALSE even for a null list and nothing is queued.
    if (!listensToMidi(SiteAlgorithm()))
        return S_FALSE;
    if (list == nullptr || (list->count > 0 && list->events == nullptr))
        return E_POINTER;
    if (const HRESULT hr = acceptEvents(); hr != S_OK)
        return hr;
    const int64_t shift = m_LoopOffset - m_BasePosition;
    for (int32_t i = 0; i < list->count; ++i) {
        const MfxEvent& ev = list->events[i];
        const uint8_t bytes[3] = {ev.status, ev.data1, ev.data2};
        const int64_t at = toSamples(ev.time) + shift;
        // A sounding note with a duration gets its own note-off on the same channel: status 0x93
        // leads to 0x83. The end is converted from the host time `time + duration`, not by adding
        // a converted length, because under a changing tempo the same length can cover a different
        // number of samples.
        if (addShortMessage(at, tag, bytes) && (ev.status & 0xF0) == 0x90 && ev.data2 != 0 && ev.duration > 0) {
            const uint8_t off[3] = {uint8_t(0x80 | (ev.status & 0x0F)), ev.data1, 0};
            addShortMessage(toSamples(ev.time + ev.duration) + shift, tag, off);
        }
    }
    return S_OK;
}

HRESULT CZerlaSoftSynth::AddMidiBytes(uint32_t tag, const MfxBufferList* list)
{
    CAutoLock lock(&SiteLock());
    if (!listensToMidi(SiteAlgorithm()))
        return S_FALSE;
    if (list == nullptr || (list->count > 0 && list->messages == nullptr))
        return E_POINTER;
    if (const HRESULT hr = acceptEvents(); hr != S_OK)
        return hr;
    const int64_t shift = m_LoopOffset - m_BasePosition;
    for (int32_t i = 0; i < list->count; ++i)
        addShortMessage(toSamples(list->messages[i].time) + shift, tag, list->messages[i].bytes);
    return S_OK;
}

HRESULT CZerlaSoftSynth::GetChannels(int32_t** channels, int32_t* count)
{
    if (channels == nullptr || count == nullptr)
        return E_POINTER;
    // The array comes from CoTaskMemAlloc, so the caller releases it with CoTaskMemFree. The count
    // is set to 0 first and raised only once the single entry, channel 0, is filled in.
    CAutoLock lock(&SiteLock());
    *count = 0;
    *channels = static_cast<int32_t*>(CoTaskMemAlloc(sizeof(int32_t)));
    if (*channels == nullptr)
        return E_OUTOFMEMORY;
    (*channels)[0] = 0;
    *count = 1;
    return S_OK;
}

HRESULT CZerlaSoftSynth::CheckBankPatch(int32_t bank, int32_t patch)
{
    // -1 is allowed for both numbers; otherwise the bank has 14 bits (0 to 0x3FFF) and the patch 7
    // (0 to 127).
    if (bank < -1 || bank > 0x3FFF || patch < -1 || patch > 127)
        return E_INVALIDARG;
    return S_OK;
}

// [streaming thread]
void CZerlaSoftSynth::FollowTempo(int64_t framePosition)
{
    CAutoLock lock(&SiteLock());
    if (m_TempoMap == nullptr || m_TimeConverter == nullptr)
        return;
    // Stream positions count from the start, so the base that Start took is added back before
    // asking the host for the tick.
    const int32_t ticks = m_TimeConverter->SamplesToTicks(framePosition + m_BasePosition);
    const int32_t tempo = m_TempoMap->GetTempoAtTick(ticks);
    // SetInfo is called only when the tempo differs from the last one passed on, not on each call.
    if (tempo == m_LastTempo)
        return;
    m_LastTempo = tempo;
    // The map's tempo counts in hundredths: 12050 is passed on as 120.5.
    double value = tempo / 100.0;
    SiteAlgorithmAccess()->SetInfo(kInfoMusic, kInfoTempo, 0, &value);
}
