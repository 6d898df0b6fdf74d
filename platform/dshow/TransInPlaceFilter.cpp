// TransInPlaceFilter.cpp - the in-place filter's pins, states and receive path.
#include "dshow/TransInPlaceFilter.h"

// --- input pin ----------------------------------------------------------------------

CTransInPlaceInputPin::CTransInPlaceInputPin(const char* objectName, CTransInPlaceFilter* filter, HRESULT* phr,
                                             LPCWSTR pinName)
    : CBaseInputPin(objectName, filter, &filter->m_csFilter, phr, pinName), m_pTIPFilter(filter)
{
}

// Tests run from the filter's own opinion to the neighbour's. A connected output is asked only
// when the type differs from the one it already carries.
HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* pmt)
{
    HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
    if (hr != S_OK)
        return hr;
    // Downstream sees what we see: a new input type must suit it too.
    CTransInPlaceOutputPin* out = m_pTIPFilter->m_pOutput;
    if (out->IsConnected() && *pmt != out->CurrentMediaType()) {
        hr = out->GetConnected()->QueryAccept(pmt);
        // Even S_FALSE from downstream is a refusal, turned into a real failure code.
        if (hr != S_OK)
            return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT CTransInPlaceInputPin::SetMediaType(const CMediaType* pmt)
{
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    return m_pTIPFilter->SetMediaType(PINDIR_INPUT, pmt);
}

HRESULT CTransInPlaceInputPin::GetMediaType(int position, CMediaType* pmt)
{
    // On reconnection upstream is offered what downstream already carries.
    CTransInPlaceOutputPin* out = m_pTIPFilter->m_pOutput;
    // At most one type is offered, at position 0; with the output unconnected the list is empty
    // and the type must come from upstream.
    if (position == 0 && out->IsConnected()) {
        *pmt = out->CurrentMediaType();
        return S_OK;
    }
    return VFW_S_NO_MORE_ITEMS;
}

// The base class checks first and the filter's hook can then still refuse. The other connection
// methods of both pins follow this order, except BreakConnect.
HRESULT CTransInPlaceInputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBaseInputPin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    return m_pTIPFilter->CheckConnect(PINDIR_INPUT, pPin);
}

HRESULT CTransInPlaceInputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    return m_pTIPFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
}

// The filter's hook runs first, before the base class undoes its part of the connection. Its
// result is ignored, so it cannot prevent the break.
HRESULT CTransInPlaceInputPin::BreakConnect()
{
    m_pTIPFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransInPlaceInputPin::Receive(IMediaSample* pSample)
{
    // Held through Transform and the delivery downstream, so Stop can wait for the running sample
    // and the end of the stream cannot overtake it.
    CAutoLock lock(&m_pTIPFilter->m_csReceive);
    const HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    return m_pTIPFilter->Receive(pSample);
}

HRESULT CTransInPlaceInputPin::EndOfStream()
{
    CAutoLock lock(&m_pTIPFilter->m_csReceive);
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_pTIPFilter->EndOfStream();
}

HRESULT CTransInPlaceInputPin::BeginFlush()
{
    // Takes m_csFilter and not m_csReceive: a Receive blocked downstream may hold m_csReceive, and
    // this flush is what has to free it.
    CAutoLock lock(&m_pTIPFilter->m_csFilter);
    if (!IsConnected() || !m_pTIPFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // This pin starts flushing before downstream is told, so that no further sample follows the
    // flush.
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr))
        return hr;
    return m_pTIPFilter->BeginFlush();
}

HRESULT CTransInPlaceInputPin::EndFlush()
{
    CAutoLock lock(&m_pTIPFilter->m_csFilter);
    if (!IsConnected() || !m_pTIPFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The reverse of BeginFlush: downstream leaves the flush first, and only then does this pin
    // take samples again. If downstream fails, this pin stays in the flush.
    const HRESULT hr = m_pTIPFilter->EndFlush();
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::EndFlush();
}

HRESULT CTransInPlaceInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate)
{
    // The pin records the segment for itself, then passes it on; the caller gets downstream's
    // result.
    CBasePin::NewSegment(tStart, tStop, rate);
    return m_pTIPFilter->NewSegment(tStart, tStop, rate);
}

// --- output pin ---------------------------------------------------------------------

CTransInPlaceOutputPin::CTransInPlaceOutputPin(const char* objectName, CTransInPlaceFilter* filter, HRESULT* phr,
                                               LPCWSTR pinName)
    : CBaseOutputPin(objectName, filter, &filter->m_csFilter, phr, pinName), m_pTIPFilter(filter)
{
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* pmt)
{
    // The input's check applies to the output as well, since the data leaves in the buffer it came
    // in.
    HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
    if (hr != S_OK)
        return hr;
    CTransInPlaceInputPin* in = m_pTIPFilter->m_pInput;
    // With the input unconnected there is nothing to compare, so the filter's own check is enough.
    // Once upstream is connected, the pair of types must pass CheckTransform, and a type that
    // differs from the input's must also be accepted upstream.
    if (in->IsConnected()) {
        hr = m_pTIPFilter->CheckTransform(&in->CurrentMediaType(), pmt);
        if (hr != S_OK)
            return hr;
        // The same buffers carry both sides: upstream must be able to deliver this type.
        if (*pmt != in->CurrentMediaType() && in->GetConnected()->QueryAccept(pmt) != S_OK)
            return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT CTransInPlaceOutputPin::SetMediaType(const CMediaType* pmt)
{
    HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    return m_pTIPFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransInPlaceOutputPin::GetMediaType(int position, CMediaType* pmt)
{
    CTransInPlaceInputPin* in = m_pTIPFilter->m_pInput;
    // Mirrors the input pin: the only type offered is the one arriving upstream, and none while
    // the input is unconnected.
    if (position == 0 && in->IsConnected()) {
        *pmt = in->CurrentMediaType();
        return S_OK;
    }
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT CTransInPlaceOutputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBaseOutputPin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    return m_pTIPFilter->CheckConnect(PINDIR_OUTPUT, pPin);
}

HRESULT CTransInPlaceOutputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    return m_pTIPFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
}

HRESULT CTransInPlaceOutputPin::BreakConnect()
{
    m_pTIPFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransInPlaceOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    // Works on a copy, so the caller's proposal stays unchanged; the prefix and alignment come
    // from it, not from upstream.
    ALLOCATOR_PROPERTIES want = *pProps;
    IMemAllocator* upstream = m_pTIPFilter->m_pInput->PeekAllocator();
    ALLOCATOR_PROPERTIES in{0, 0, 0, 0};
    // Takes the larger of proposal and upstream for size and count, so a sample from upstream
    // fits. A proposal of 2 buffers of 1024 bytes against 4 of 4096 upstream gives 4 of 4096. An
    // upstream allocator without a size yet is ignored.
    if (upstream && SUCCEEDED(upstream->GetProperties(&in)) && in.cbBuffer > 0) {
        want.cbBuffer = std::max(want.cbBuffer, in.cbBuffer);
        want.cBuffers = std::max(want.cBuffers, in.cBuffers);
    }
    // Nothing known yet (output connected first): a modest default.
    if (want.cbBuffer <= 0)
        want.cbBuffer = 65536;
    // At least two, so one buffer can be in use downstream while the next is filled. With no
    // proposal and no upstream allocator the request is 2 buffers of 65536 bytes.
    want.cBuffers = std::max<long>(want.cBuffers, 2);
    if (want.cbAlign <= 0)
        want.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = pAlloc->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    // A smaller buffer than requested is a failure, but fewer buffers are accepted as long as
    // there is one.
    return actual.cbBuffer < want.cbBuffer || actual.cBuffers < 1 ? E_FAIL : S_OK;
}

// --- filter -------------------------------------------------------------------------

CTransInPlaceFilter::CTransInPlaceFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr,
                                         bool modifiesData)
    : CBaseFilter(name, outer, &m_csFilter, clsid, phr), m_bModifiesData(modifiesData)
{
    // The filter owns both pins and deletes them in its destructor. They share its m_csFilter as
    // their lock.
    m_pInput = new CTransInPlaceInputPin("in-place input pin", this, phr, u"Input");
    m_pOutput = new CTransInPlaceOutputPin("in-place output pin", this, phr, u"Output");
}

CTransInPlaceFilter::CTransInPlaceFilter(const char* name, IUnknown* outer, REFCLSID clsid, bool modifiesData)
    : CTransInPlaceFilter(name, outer, clsid, nullptr, modifiesData)
{
}

CTransInPlaceFilter::~CTransInPlaceFilter()
{
    delete m_pOutput;
    delete m_pInput;
}

CBasePin* CTransInPlaceFilter::GetPin(int n)
{
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

// Locks are taken in the order m_csFilter, then m_csReceive, as in Pause. Code running under
// m_csReceive, such as Transform, must therefore not wait for m_csFilter.
HRESULT CTransInPlaceFilter::Stop()
{
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    // Refuse new samples first, then wait for the one in flight.
    m_pInput->Inactive();
    // Waits until a running Receive has returned, and keeps later ones out while the output is
    // shut down and StopStreaming runs.
    CAutoLock receive(&m_csReceive);
    if (m_pOutput->IsConnected())
        m_pOutput->Inactive();
    HRESULT hr = S_OK;
    // False when the filter was paused without a connected input, as StartStreaming was then not
    // called.
    if (m_bStreaming) {
        m_bStreaming = false;
        hr = StopStreaming();
    }
    // The filter counts as stopped even if StopStreaming failed; the failure is only reported.
    m_State = State_Stopped;
    return hr;
}

HRESULT CTransInPlaceFilter::Pause()
{
    CAutoLock lock(&m_csFilter);
    bool started = false;
    // StartStreaming comes before the base class activates the pins, so it has finished before the
    // first sample is let in. If it fails, the filter stays stopped. Pausing from the running
    // state skips it.
    if (m_State == State_Stopped && m_pInput->IsConnected()) {
        CAutoLock receive(&m_csReceive);
        const HRESULT hr = StartStreaming();
        if (FAILED(hr))
            return hr;
        m_bStreaming = started = true;
    }
    const HRESULT hr = CBaseFilter::Pause();
    // Rolls back only what this call started. The caller gets the error from the base class, not
    // the result of StopStreaming.
    if (FAILED(hr) && started) {
        CAutoLock receive(&m_csReceive);
        m_bStreaming = false;
        StopStreaming();
    }
    return hr;
}

// By default any pair of types that passed CheckInputType may be combined.
HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType*, const CMediaType*) { return S_OK; }

HRESULT CTransInPlaceFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }

// This hook and the ones around it do nothing by default. A failure from CheckConnect,
// CompleteConnect or SetMediaType is returned by the pin that called it.
HRESULT CTransInPlaceFilter::CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }

HRESULT CTransInPlaceFilter::BreakConnect(PIN_DIRECTION) { return S_OK; }

// Called with m_csFilter and m_csReceive both held, so no sample is being processed meanwhile; the
// same holds for StopStreaming.
HRESULT CTransInPlaceFilter::StartStreaming() { return S_OK; }

HRESULT CTransInPlaceFilter::StopStreaming() { return S_OK; }

// Transform's result has three outcomes: a failure goes back upstream, S_FALSE drops the sample,
// and other success codes send the same sample on, changed in place.
HRESULT CTransInPlaceFilter::Receive(IMediaSample* pSample)
{
    const HRESULT hr = Transform(pSample);
    if (FAILED(hr))
        return hr;
    // Upstream gets S_OK for a dropped sample, because S_FALSE from Receive would tell it to stop
    // sending.
    if (hr == S_FALSE)
        return S_OK;
    return m_pOutput->Deliver(pSample);
}

// Can be forwarded at once: samples are delivered inside Receive, so none is still waiting here.
HRESULT CTransInPlaceFilter::EndOfStream() { return m_pOutput->DeliverEndOfStream(); }

// Runs under m_csFilter alone, possibly while a Receive is still on its way through the output
// pin.
HRESULT CTransInPlaceFilter::BeginFlush() { return m_pOutput->DeliverBeginFlush(); }

HRESULT CTransInPlaceFilter::EndFlush() { return m_pOutput->DeliverEndFlush(); }

HRESULT CTransInPlaceFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate)
{
    return m_pOutput->DeliverNewSegment(tStart, tStop, rate);
}
