// BasePin.h - pins: CBasePin (connection and media-type agreement),
// CBaseInputPin (IMemInputPin: allocator handshake, Receive, stream control)
// and CBaseOutputPin (allocator choice, delivery downstream).
//
// A pin is part of its filter: its AddRef and Release count on the filter, and
// it lives exactly as long as the filter. Pins talk to their peers only through
// IPin and IMemInputPin, because the peer may live in another module.
//
// Connection protocol (host thread, filter stopped): the graph calls Connect
// on the output pin; it agrees a type (the given one, or the first of the
// receiving pin's then its own proposals the two accept), then sets it on
// itself and hands it to the input pin's ReceiveConnection; both complete the
// connection (the output pin chooses the allocator). A failure on either side
// leaves both unconnected.
#ifndef K3_PLATFORM_DSHOW_BASE_PIN_H
#define K3_PLATFORM_DSHOW_BASE_PIN_H

#include "com/Unknown.h"
#include "dshow/DShowInterfaces.h"

#include <atomic>
#include <string>

class CBaseFilter;

class CBasePin : public IPin {
public:
    // filter: the owning filter (not AddRef'd); lock: the filter's lock,
    // taken for connection changes; pinName: the name FindPin matches.
    CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName,
             PIN_DIRECTION dir);
    CBasePin(const CBasePin&) = delete;
    CBasePin& operator=(const CBasePin&) = delete;
    virtual ~CBasePin();

    // IUnknown: IPin and IUnknown here; references count on the filter.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IPin [host thread]
    HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** ppPin) override;
    // Copies the connection type into *pmt, which must hold no format block;
    // the caller frees it with FreeMediaType. VFW_E_NOT_CONNECTED when unconnected.
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT QueryPinInfo(PIN_INFO* pInfo) override;
    HRESULT QueryDirection(PIN_DIRECTION* pDir) override;
    // S_OK when CheckMediaType accepts the type, S_FALSE otherwise.
    HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    // The types GetMediaType proposes.
    HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    // [streaming thread] Stream control; input pins override these.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) override;

    // --- what a derived pin overrides ---
    // S_OK when this pin can carry *pmt; any other answer refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // The connection type was agreed; the base stores it in m_mt.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // The type this pin proposes at position (0, 1, ...): S_OK, or
    // VFW_S_NO_MORE_ITEMS past the end (the default proposes none).
    virtual HRESULT GetMediaType(int position, CMediaType* pmt);
    // Checks the peer before any type is tried (the base: opposite direction).
    virtual HRESULT CheckConnect(IPin* pPin);
    // Undoes what CheckConnect/CompleteConnect set up.
    virtual HRESULT BreakConnect();
    // Both sides accepted the type; last step of a connection.
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // [host thread] The filter goes from stopped to paused / back to stopped.
    virtual HRESULT Active();
    virtual HRESULT Inactive();

    bool IsConnected() const { return m_Connected != nullptr; }
    IPin* GetConnected() const { return m_Connected; }
    bool IsStopped() const;
    const CMediaType& CurrentMediaType() const { return m_mt; }
    LPCWSTR Name() const { return m_name.c_str(); }
    PIN_DIRECTION Direction() const { return m_dir; }
    CBaseFilter* Filter() const { return m_pFilter; }

protected:
    HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* partial, IEnumMediaTypes* pEnum);
    void ClearConnection();

    const char* m_pObjectName;
    std::u16string m_name;
    CBaseFilter* const m_pFilter;
    CCritSec* const m_pLock;
    IPin* m_Connected = nullptr; // AddRef'd
    const PIN_DIRECTION m_dir;
    CMediaType m_mt;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = INT64_MAX;
    double m_dRate = 1.0;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);
    ~CBaseInputPin() override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return CBasePin::AddRef(); }
    ULONG Release() override { return CBasePin::Release(); }

    // IMemInputPin. [host thread] Our own CMemAllocator, made on first call.
    HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
    // [host thread] The upstream pin tells which allocator its samples come from.
    HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL readOnly) override;
    // No requirements: E_NOTIMPL, the protocol's "none" (quietly).
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // [streaming thread] The base checks the state (VFW_E_WRONG_STATE while
    // stopped, S_FALSE while flushing, VFW_E_RUNTIME_ERROR after a refused
    // type) and a type change carried by the sample; derived pins call it
    // first and go on only on S_OK.
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT ReceiveMultiple(IMediaSample** pSamples, long count, long* pProcessed) override;
    HRESULT ReceiveCanBlock() override { return S_OK; }

    // [streaming thread] The base checks the state only.
    HRESULT EndOfStream() override;
    // [streaming thread] The base keeps the flushing flag.
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // The allocator the upstream pin delivers from (not AddRef'd; may be null).
    IMemAllocator* PeekAllocator() const { return m_pAllocator; }
    bool IsFlushing() const { return m_bFlushing; }
    bool IsReadOnly() const { return m_bReadOnly; }

protected:
    // S_OK when a sample or end of stream may pass now.
    HRESULT CheckStreaming();

    IMemAllocator* m_pAllocator = nullptr; // AddRef'd
    bool m_bReadOnly = false;
    std::atomic<bool> m_bFlushing{false};
    std::atomic<bool> m_bActive{false};
    std::atomic<bool> m_bRunTimeError{false};
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);
    ~CBaseOutputPin() override;

    // The peer must be an input pin with IMemInputPin (VFW_E_NO_TRANSPORT).
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    // Commit / decommit the allocator.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Chooses the allocator: the input pin's if it has one, else a new
    // CMemAllocator; sizes it with DecideBufferSize and tells the input pin.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
    // Sets the buffer count and size on the chosen allocator. pProps holds
    // the input pin's requirements (zeros when it has none).
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) = 0;

    // [streaming thread] A free buffer of the connection's allocator, waiting
    // for one. VFW_E_NO_ALLOCATOR when unconnected, VFW_E_NOT_COMMITTED when stopped.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd,
                                      DWORD flags);
    // [streaming thread] Hands a sample to the connected input pin; its answer.
    virtual HRESULT Deliver(IMediaSample* pSample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate);

    // The connection's allocator (not AddRef'd; null when unconnected).
    IMemAllocator* Allocator() const { return m_pAllocator; }

protected:
    IMemAllocator* m_pAllocator = nullptr; // AddRef'd
    IMemInputPin* m_pInputPin = nullptr;   // AddRef'd
};

#endif // K3_PLATFORM_DSHOW_BASE_PIN_H
