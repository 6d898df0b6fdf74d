// TransInPlaceFilter.h - CTransInPlaceFilter: a filter with one input pin
// ("Input") and one output pin ("Output") that works on each sample in its own
// buffer and passes that same sample on.
//
// Receive path [streaming thread]: the input pin takes the receive lock,
// checks the state, then calls the filter's Receive, which calls Transform
// and, when it answers S_OK, the output pin's Deliver with the same sample.
// State changes [host thread] take the filter lock; StartStreaming runs on the
// way from stopped to paused, StopStreaming on the way back, both also under
// the receive lock so that no sample is in the filter meanwhile.
//
// Types: the input pin accepts what CheckInputType accepts; the output pin
// proposes the input's type and accepts what CheckInputType accepts, provided
// that, when it differs from the input's type, the upstream pin accepts it
// too (the derived filter then asks the graph to reconnect the input). Both
// pins report the agreed type through SetMediaType(direction, type).
//
// Left out: copying a sample whose allocator is read-only (our allocators
// never are), quality messages, and outputs that differ from the input.
#ifndef K3_PLATFORM_DSHOW_TRANS_IN_PLACE_FILTER_H
#define K3_PLATFORM_DSHOW_TRANS_IN_PLACE_FILTER_H

#include "dshow/BaseFilter.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CBaseInputPin {
public:
    CTransInPlaceInputPin(const char* objectName, CTransInPlaceFilter* filter, HRESULT* phr, LPCWSTR pinName);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int position, CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;

    // [streaming thread] Under the filter's receive lock.
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) override;

private:
    CTransInPlaceFilter* const m_pTIPFilter;
};

class CTransInPlaceOutputPin : public CBaseOutputPin {
public:
    CTransInPlaceOutputPin(const char* objectName, CTransInPlaceFilter* filter, HRESULT* phr, LPCWSTR pinName);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int position, CMediaType* pmt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    // Buffers for samples the filter makes itself (tails at end of stream):
    // as many and as large as the input's allocator has, at least two.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

private:
    CTransInPlaceFilter* const m_pTIPFilter;
};

class CTransInPlaceFilter : public CBaseFilter {
public:
    // name: the object's name; outer: the controlling unknown when
    // aggregated; clsid: what GetClassID answers; modifiesData: the filter
    // writes into the samples it passes on.
    CTransInPlaceFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr, bool modifiesData = true);
    CTransInPlaceFilter(const char* name, IUnknown* outer, REFCLSID clsid, bool modifiesData);
    ~CTransInPlaceFilter() override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;

    // [host thread] Filter lock; StartStreaming when leaving stopped with the
    // input connected, StopStreaming when stopping after it.
    HRESULT Stop() override;
    HRESULT Pause() override;

    // --- what a derived filter overrides ---
    // [host thread] S_OK when the filter can process *pmt.
    virtual HRESULT CheckInputType(const CMediaType* pmt) = 0;
    // In place: always S_OK.
    virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut);
    // [host thread, or streaming thread for a type change carried by a
    // sample] The type agreed on a pin.
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt);
    virtual HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pPin);
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin);
    virtual HRESULT BreakConnect(PIN_DIRECTION direction);
    // [host thread] Under the filter and receive locks.
    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    // [streaming thread] Works on the sample in place. S_OK: deliver it;
    // S_FALSE: drop it quietly; a failure: stop the stream with it.
    virtual HRESULT Transform(IMediaSample* pSample) = 0;
    // [streaming thread] Transform and deliver; returns the delivery's answer.
    virtual HRESULT Receive(IMediaSample* pSample);
    // [streaming thread] End of stream from upstream; the base passes it on.
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate);

    bool ModifiesData() const { return m_bModifiesData; }

protected:
    friend class CTransInPlaceInputPin;
    friend class CTransInPlaceOutputPin;

    CCritSec m_csFilter;  // state changes and connections
    CCritSec m_csReceive; // one sample at a time through the filter
    CTransInPlaceInputPin* m_pInput = nullptr;
    CTransInPlaceOutputPin* m_pOutput = nullptr;
    bool m_bModifiesData;
    bool m_bStreaming = false; // StartStreaming ran and StopStreaming has not
};

#endif // K3_PLATFORM_DSHOW_TRANS_IN_PLACE_FILTER_H
