// MediaParams.h - host automation of a K3 filter object: the parameter
// descriptions, values, envelopes and capture marks of the media-parameter
// interfaces, and the per-buffer evaluation that turns envelopes into
// parameter changes.
//
// Parameter i is the i-th automatable control of the object's control
// container (CZerlaControls); the control's lead parameter is what is read
// and set. Records are built when the host first counts the parameters or
// gives its UI callback, and live as long as the object.
//
// Threads and locks. Hosts call the interfaces from any thread; the
// streaming thread evaluates envelopes once per buffer (ApplyAutomation).
// The automation lock guards the segments only: AddEnvelope and
// FlushEnvelope hold it for a copy of 32-byte records (any growth of the
// storage is allocated and freed outside it), the streaming thread for the
// evaluation of every record, which reads and allocates nothing. The
// resulting parameter changes are made after it is released, and before the
// buffer is processed, so a change lands in the very buffer it was evaluated
// for. The capture marks and activity flags are atomic: the ui thread's
// control callbacks take no lock at all. The automation lock and the kernel
// lock are never held together.
//
// The changes of one buffer go to the algorithm together, on its light path
// (cALGORITHM::SetParamStatesFromStream): the streaming thread takes only the
// algorithm's short transfer lock, never its parameter lock, allocates
// nothing and designs each changed coefficient group once. Host SetParam
// calls take the full road through the control (undo, value text, panel).
#ifndef K3_PLUGIN_SHELL_MEDIAPARAMS_H
#define K3_PLUGIN_SHELL_MEDIAPARAMS_H

#include "Envelope.h"

#include "Algorithm.h"

#include "com/Unknown.h"
#include "dshow/DShowInterfaces.h"
#include "mediaparams/MediaParams.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class cCONTROLLER;
class CZerlaControls;

class MediaParams : public IMediaParamInfo,
                    public IMediaParams,
                    public IMediaParamsSetUICallback,
                    public IMediaParamsCapture {
public:
    MediaParams();
    virtual ~MediaParams();
    MediaParams(const MediaParams&) = delete;
    MediaParams& operator=(const MediaParams&) = delete;

    // IMediaParamInfo [host thread]
    // Builds the records (and hooks the controls once a UI callback is
    // there), then answers their number.
    HRESULT GetParamCount(DWORD* count) override;
    // Every parameter is an enumeration 0..max: a toggle's states, or
    // 0..1000 with all curve shapes for a continuous one.
    HRESULT GetParamInfo(DWORD index, MP_PARAMINFO* info) override;
    HRESULT GetParamText(DWORD index, LPWSTR* text) override;
    HRESULT GetNumTimeFormats(DWORD* count) override;
    HRESULT GetSupportedTimeFormat(DWORD index, GUID* format) override;
    HRESULT GetCurrentTimeFormat(GUID* format, MP_TIMEDATA* data) override;

    // IMediaParams [host thread]
    HRESULT GetParam(DWORD index, MP_DATA* value) override;
    // Sets the parameter through its control, so the panel follows;
    // E_INVALIDARG for a value that is not a finite number.
    HRESULT SetParam(DWORD index, MP_DATA value) override;
    // Appends the segments as they come and makes the record play; an index
    // without a record (also before the first GetParamCount) is ignored.
    // E_POINTER for segments missing behind a count.
    HRESULT AddEnvelope(DWORD index, DWORD count, MP_ENVELOPE_SEGMENT* segments) override;
    // Removes the segments lying wholly inside [start, end].
    HRESULT FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) override;
    HRESULT SetTimeFormat(GUID format, MP_TIMEDATA data) override;

    // IMediaParamsSetUICallback [host thread] Keeps `callback` (not
    // add-ref'd: the host outlives the object's use of it) and hooks the
    // controls; S_FALSE for null.
    HRESULT SetUICallback(IMediaParamsUICallback* callback) override;

    // IMediaParamsCapture [host or ui thread] flags 0: the host records from
    // / up to `time`; flags 1: the user holds / lets go of the control.
    // E_INVALIDARG for other flags.
    HRESULT BeginParamCapture(DWORD index, REFERENCE_TIME time, DWORD flags) override;
    HRESULT EndParamCapture(DWORD index, REFERENCE_TIME time, DWORD flags) override;

    // [streaming thread] Evaluates the envelopes at the sample's start time
    // (the filter clock when the sample has none) and sets the parameters
    // they reach; then advances the clock by `frames` at `sampleRate`.
    // Nothing happens before the records are built.
    void ApplyAutomation(IMediaSample* sample, int32_t frames, uint32_t sampleRate, REFERENCE_TIME& filterClock);

protected:
    // The controls whose lead parameters are automated: the complete object
    // (AmShell) answers its container; a virtual call rather than a cast, so
    // it holds in every program that links the shell. Null: no parameters.
    virtual const CZerlaControls* AutomationControls() const { return nullptr; }

private:
    struct Record {
        cCONTROLLER* control = nullptr;
        short lead = -1;
        int32_t toggleStates = 0; // 0: continuous, states 0..1000
        float neutral = 0.0f;
        std::atomic<bool> active{false};
        std::atomic<bool> captured{false};
        std::atomic<REFERENCE_TIME> captureFrom{k3::kNoTime};
        std::atomic<REFERENCE_TIME> releaseAt{k3::kNoTime};
        std::vector<MP_ENVELOPE_SEGMENT> segments; // under the automation lock
    };

    void build();
    Record* record(DWORD index) const;
    k3::EnvelopeStatus evaluate(Record& r, REFERENCE_TIME t, float* value) const;
    void setState(const Record& r, int32_t state);
    static long controlCallback(long event, intptr_t context, intptr_t index, long value);

    std::mutex m_BuildLock;
    std::unique_ptr<Record[]> m_Records;
    size_t m_RecordCount = 0;
    // The streaming thread's gathering of one buffer's changes and the
    // algorithm each goes to, one room per record.
    std::unique_ptr<cALGORITHM::sStreamChange[]> m_Changes;
    std::unique_ptr<cALGORITHM*[]> m_ChangeTargets;
    std::atomic<bool> m_RecordsBuilt{false};
    bool m_ControlsHooked = false; // under m_BuildLock
    std::atomic<IMediaParamsUICallback*> m_pUICallback{nullptr};
    GUID m_TimeFormat = GUID_TIME_REFERENCE;
    // Never taken twice by one thread, so a plain mutex.
    std::mutex m_AutomationLock;
};

#endif // K3_PLUGIN_SHELL_MEDIAPARAMS_H
