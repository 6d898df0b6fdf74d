#include "cZerlaInPlace.h"

#include "ClassTable.h"
#include "K3Params.h"

#include "registry/Registry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr const char* kSettingsKey = "SOFTWARE\\Zerla\\Zerla Audio Processors\\5.0";
constexpr const char* kDelayCompensationValue = "DXDelayCompensation";

// The switch is on unless the value exists, reads as a 32-bit word and is 0.
bool readDelayCompensationSwitch()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return true;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG err = RegQueryValueExA(key, kDelayCompensationValue, nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return err != ERROR_SUCCESS || value != 0;
}

bool isFilterClass(REFIID riid)
{
    const CFactoryTemplate* t = k3::findClass(riid);
    return t != nullptr && t->m_dwCode != k3::kCodePROP;
}

} // namespace

cZerlaInPlace::cZerlaInPlace(IUnknown* outer, REFCLSID createdAs, cALGORITHM* algorithm, uint32_t componentCode,
                             HRESULT* phr)
    : CTransInPlaceFilter("K3", outer, createdAs, phr, true),
      cBaseAmShell(algorithm, componentCode, createdAs, phr)
{
    m_DelayCompensation = readDelayCompensationSwitch();
    m_DelayLength = m_DelayCompensation ? -1 : 0;
}

cZerlaInPlace::~cZerlaInPlace() = default;

HRESULT cZerlaInPlace::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // The property page asks with a class ID (entry 3's) to find the shell.
    if (isFilterClass(riid))
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IStaticFilterPreset)
        return GetInterface(static_cast<IStaticFilterPreset*>(this), ppv);
    if (riid == IID_IGetPlugInCore)
        return GetInterface(static_cast<IGetPlugInCore*>(this), ppv);
    if (riid == IID_IZerlaSystem)
        return GetInterface(static_cast<IZerlaSystem*>(this), ppv);
    if (riid == IID_IK3HostAccess)
        return GetInterface(static_cast<IK3HostAccess*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    if (riid == IID_IMediaParamInfo)
        return GetInterface(static_cast<IMediaParamInfo*>(this), ppv);
    if (riid == IID_IMediaParams)
        return GetInterface(static_cast<IMediaParams*>(this), ppv);
    if (riid == IID_IMediaParamsSetUICallback)
        return GetInterface(static_cast<IMediaParamsSetUICallback*>(this), ppv);
    if (riid == IID_IMediaParamsCapture)
        return GetInterface(static_cast<IMediaParamsCapture*>(this), ppv);
    if (riid == IID_IPersistStream) {
        RelocateIfNative();
        return GetInterface(static_cast<IPersistStream*>(this), ppv);
    }
    if (riid == IID_IZerlaAlgorithm)
        return GetInterface(static_cast<IZerlaAlgorithm*>(this), ppv);
    if (riid == IID_ITdmSupport)
        return GetInterface(static_cast<ITdmSupport*>(this), ppv);
    if (riid == IID_ITdmAutomation)
        return GetInterface(static_cast<ITdmAutomation*>(this), ppv);
    if (riid == IID_IDirectProcess)
        return GetInterface(static_cast<IDirectProcess*>(this), ppv);
    // Only for an algorithm that follows the host's tempo or MIDI; IMfxNotify
    // is never answered.
    if (riid == IID_IMfxSoftSynth && (listensToTempo(m_pAlgorithm) || listensToMidi(m_pAlgorithm)))
        return GetInterface(static_cast<IMfxSoftSynth*>(this), ppv);
    // Every host asks for the filter before it streams: bind the kernel now.
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter) {
        const HRESULT hr = RelocateIfNative();
        if (hr == E_ACCESSDENIED) {
            *ppv = nullptr;
            return hr;
        }
    }
    return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT cZerlaInPlace::CheckInputType(const CMediaType* pmt)
{
    if (pmt == nullptr || *pmt->Type() != MEDIATYPE_Audio)
        return E_INVALIDARG;
    if (pmt->FormatLength() < 16 || pmt->Format() == nullptr)
        return E_INVALIDARG;
    if (pmt->IsTemporalCompressed())
        return E_INVALIDARG;
    const auto* format = reinterpret_cast<const tWAVEFORMATEX*>(pmt->Format());
    if (!m_pAlgorithm->CheckInputType(format, pmt->FormatLength()))
        return E_INVALIDARG;
    // Transform divides by these; refuse them here whatever the algorithm says.
    if (format->nChannels == 0 || format->wBitsPerSample == 0 || format->nSamplesPerSec == 0)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT cZerlaInPlace::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt)
{
    if (pmt == nullptr || pmt->FormatLength() < 16 || pmt->Format() == nullptr)
        return S_OK;
    // The first 16 bytes only: a short format block has no cbSize.
    const BYTE* f = pmt->Format();
    std::memcpy(&m_Format.formatTag, f + 0, 2);
    std::memcpy(&m_Format.channels, f + 2, 2);
    std::memcpy(&m_Format.samplesPerSec, f + 4, 4);
    std::memcpy(&m_Format.avgBytesPerSec, f + 8, 4);
    std::memcpy(&m_Format.blockAlign, f + 12, 2);
    std::memcpy(&m_Format.bitsPerSample, f + 14, 2);

    if (long(m_Format.samplesPerSec) != m_pAlgorithm->GetSampleRate()) {
        m_pAlgorithm->ChangeSampleRate(long(m_Format.samplesPerSec));
        cLock();
        CopyStatesSaved();
        cUnlock();
        if (m_DelayCompensation)
            m_DelayLength = m_pAlgorithm->GetThroughDelay();
        if (m_pAlgorithm->GetPluginWindow())
            m_pAlgorithm->DoIdle(1);
    }
    if (m_DelayCompensation && m_DelayLength == -1)
        m_DelayLength = m_pAlgorithm->GetThroughDelay();

    for (ZerlaSoundBuf* r : {&m_In[0], &m_In[1], &m_Out[0], &m_Out[1]}) {
        r->stride = m_Format.channels;
        if (m_Format.bitsPerSample == 32)
            r->format = K3_FORMAT_FLOAT32;
        else if (m_Format.bitsPerSample == 16)
            r->format = K3_FORMAT_INT16;
    }

    // A new output type the input does not carry yet: have the graph
    // negotiate the input again so both pins carry the same stream.
    if (direction == PINDIR_OUTPUT && m_pInput->IsConnected() && m_pOutput->IsConnected() &&
        !(*pmt == m_pInput->CurrentMediaType()))
        ReconnectPin(m_pInput, nullptr);
    return S_OK;
}

void cZerlaInPlace::restartAlgorithm()
{
    m_pAlgorithm->InitAlg(true);
    cLock();
    CopyStatesSaved();
    KeepRestartStates();
    cUnlock();
    m_pAlgorithm->SetProcessActive(1);
    m_FrameCounter = 0;
    m_FilterClock = 0;
}

HRESULT cZerlaInPlace::StartStreaming()
{
    restartAlgorithm();
    m_TailMode = false;
    return S_OK;
}

HRESULT cZerlaInPlace::StopStreaming()
{
    m_pAlgorithm->SetProcessActive(0);
    NotifyWindow();
    return S_OK;
}

HRESULT cZerlaInPlace::Transform(IMediaSample* pSample)
{
    // Before anything else, so that the tempo in force at this buffer's
    // position is the one it is processed with.
    if (listensToTempo(m_pAlgorithm))
        FollowTempo(m_FrameCounter);

    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || data == nullptr)
        return S_OK;
    if (m_TailMode)
        std::memset(data, 0, size_t(std::max(0L, pSample->GetSize())));

    if (pSample->IsDiscontinuity() == S_OK)
        restartAlgorithm();

    const int32_t channels = m_Format.channels;
    const int32_t bits = m_Format.bitsPerSample;
    if (channels == 0 || bits == 0) // never connected with a valid format
        return S_OK;
    const size_t bytesPerSample = bits == 16 ? 2 : 4;
    const size_t frameBytes = size_t(channels) * bytesPerSample;

    // The right records sit one sample after the left for every stream of
    // two or more channels, so the kernel's right channel is channel 2 and
    // channels 3 and up pass untouched.
    auto pointRecords = [&](ZerlaSoundBuf* recs, BYTE* at) {
        recs[0].data = at;
        recs[1].data = channels >= 2 ? at + bytesPerSample : at;
    };
    pointRecords(m_In, data);
    pointRecords(m_Out, data);

    int32_t frames = int32_t(int64_t(pSample->GetActualDataLength()) * 8 / channels / bits);

    ApplyAutomation(pSample, frames, m_Format.samplesPerSec, m_FilterClock);

    const K3ProcessFunc process = GetProcess();
    if (m_FrameCounter < m_DelayLength) {
        const int32_t withheld = int32_t(std::min<long>(m_DelayLength - m_FrameCounter, frames));
        int32_t scratch = withheld;
        cLock();
        if (process) {
            process(m_In, channels, withheld, m_Out, channels, &scratch, GetCoefBlock(), GetStateBlock(),
                    GetExternStruct(), 0);
            RestartStatesIfNotFinite();
        }
        cUnlock();
        m_FrameCounter += withheld;
        pointRecords(m_In, data + size_t(withheld) * frameBytes);
        frames -= withheld;
    }

    int32_t produced = frames;
    if (process && frames > 0) {
        cLock();
        process(m_In, channels, frames, m_Out, channels, &produced, GetCoefBlock(), GetStateBlock(),
                GetExternStruct(), 0);
        RestartStatesIfNotFinite();
        CopyStatesSaved();
        cUnlock();
        // The stream position the tempo is followed at moves while the host plays.
        if (CZerlaSoftSynth::IsActive())
            m_FrameCounter += frames;
    }

    pSample->SetActualDataLength(long(int64_t(channels) * produced * bits / 8));
    return S_OK;
}

HRESULT cZerlaInPlace::EndOfStream()
{
    if (m_pOutput == nullptr)
        return S_OK;
    m_TailMode = true;
    int64_t remaining = int64_t(m_Format.channels) * std::max(0L, m_DelayLength) * m_Format.bitsPerSample / 8;
    HRESULT deliverResult = S_OK;
    while (remaining > 0) {
        IMediaSample* sample = nullptr;
        const HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            m_TailMode = false;
            // Upstream does nothing with our answer, and without end-of-stream
            // the graph would wait for this stream for ever: tell it.
            NotifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
        const long length = long(std::min<int64_t>(sample->GetSize(), remaining));
        if (length <= 0) { // a buffer that holds nothing would never finish the tail
            sample->Release();
            break;
        }
        sample->SetActualDataLength(length);
        Transform(sample); // tail mode: the buffer is silence going in
        deliverResult = m_pOutput->Deliver(sample);
        sample->Release();
        if (deliverResult != S_OK) {
            // The tail is lost: the graph hears of it, as of any sample a
            // filter could not deliver (S_FALSE, downstream flushing, is none).
            if (FAILED(deliverResult))
                NotifyEvent(EC_ERRORABORT, deliverResult, 0);
            break;
        }
        remaining -= length;
    }
    HRESULT hr = CTransInPlaceFilter::EndOfStream();
    if (FAILED(deliverResult))
        hr = deliverResult;
    m_pAlgorithm->SetProcessActive(0);
    m_TailMode = false;
    NotifyWindow();
    return hr;
}
