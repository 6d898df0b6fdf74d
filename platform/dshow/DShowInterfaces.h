// DShowInterfaces.h - the DirectShow interfaces our filters, pins, allocators
// and graph speak to one another through, in the subset K3 uses. Everything
// that crosses a module boundary (the host's graph and file filters on one
// side, the plug-in's filter on the other) goes through these, never through
// a concrete class: each module has its own copy of the base classes.
#ifndef K3_PLATFORM_DSHOW_INTERFACES_H
#define K3_PLATFORM_DSHOW_INTERFACES_H

#include "dshow/MediaType.h"
#include "dshow/PersistStream.h"

#include <cstdint>

using LONG_PTR = intptr_t;

struct IBaseFilter;
struct IFilterGraph;
struct IMemAllocator;

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

constexpr int MAX_PIN_NAME = 128;
constexpr int MAX_FILTER_NAME = 128;

struct PIN_INFO {
    IBaseFilter* pFilter; // AddRef'd: the caller releases it
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph; // AddRef'd (null when not in a graph): the caller releases it
};

// --- Samples and allocators ------------------------------------------------------

struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE** ppBuffer) = 0;
    virtual long GetSize() = 0;
    // S_OK with both times, VFW_S_NO_STOP_TIME with the start only (*pEnd =
    // start + 1), VFW_E_SAMPLE_TIME_NOT_SET when none was set.
    virtual HRESULT GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) = 0;
    // Null pStart clears both times; null pEnd sets the start only.
    virtual HRESULT SetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL sync) = 0;
    virtual long GetActualDataLength() = 0;
    // VFW_E_BUFFER_OVERFLOW beyond GetSize(), E_INVALIDARG below zero.
    virtual HRESULT SetActualDataLength(long length) = 0;
    // S_OK with a CreateMediaType copy when the type changed with this
    // sample, S_FALSE and null else.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** ppType) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* pType) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;

protected:
    ~IMediaSample() = default;
};

struct ALLOCATOR_PROPERTIES {
    long cBuffers;
    long cbBuffer;
    long cbAlign;
    long cbPrefix;
};

// GetBuffer flag: answer VFW_E_TIMEOUT at once instead of waiting for a buffer.
constexpr DWORD AM_GBF_NOWAIT = 4;

struct IMemAllocator : IUnknown {
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd,
                              DWORD flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* pBuffer) = 0;

protected:
    ~IMemAllocator() = default;
};

// --- Pins -------------------------------------------------------------------------

struct IEnumMediaTypes : IUnknown {
    // Each type handed out is a CreateMediaType copy the caller deletes.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** ppTypes, ULONG* pFetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** ppEnum) = 0;

protected:
    ~IEnumMediaTypes() = default;
};

struct IPin : IUnknown {
    // [host thread] On an output pin: connect to pReceivePin, with pmt or,
    // when null or partial, a type both agree on.
    virtual HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
    // [host thread] On an input pin: an output pin connects with *pmt.
    virtual HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** ppPin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* pInfo) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* pDir) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
    // [streaming thread] Stream control, sent downstream.
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) = 0;

protected:
    ~IPin() = default;
};

// The transport an output pin delivers samples through.
struct IMemInputPin : IUnknown {
    virtual HRESULT GetAllocator(IMemAllocator** ppAllocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) = 0;
    // [streaming thread] One sample. S_OK: go on; S_FALSE: send no more
    // (flushing); a failure: stop streaming.
    virtual HRESULT Receive(IMediaSample* pSample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample** pSamples, long count, long* pProcessed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;

protected:
    ~IMemInputPin() = default;
};

struct IEnumPins : IUnknown {
    // Each pin handed out is AddRef'd.
    virtual HRESULT Next(ULONG count, IPin** ppPins, ULONG* pFetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** ppEnum) = 0;

protected:
    ~IEnumPins() = default;
};

// --- Filters and graph ------------------------------------------------------------

struct IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME tStart) = 0;
    virtual HRESULT GetState(DWORD msTimeout, FILTER_STATE* pState) = 0;

protected:
    ~IMediaFilter() = default;
};

struct IBaseFilter : IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;
    virtual HRESULT FindPin(LPCWSTR id, IPin** ppPin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* pInfo) = 0;
    // [host thread] The graph tells the filter it joined (pGraph) or left
    // (null). The filter keeps the graph pointer without a reference.
    virtual HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR name) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) = 0;

protected:
    ~IBaseFilter() = default;
};

struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* pFilter) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** ppFilter) = 0;
    virtual HRESULT ConnectDirect(IPin* pOut, IPin* pIn, const AM_MEDIA_TYPE* pmt) = 0;
    // Breaks pPin's connection and connects the same two pins again,
    // negotiating afresh (ReconnectEx: with pmt when given).
    virtual HRESULT Reconnect(IPin* pPin) = 0;
    virtual HRESULT ReconnectEx(IPin* pPin, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT Disconnect(IPin* pPin) = 0;

protected:
    ~IFilterGraph() = default;
};

// What a filter tells its graph: EC_COMPLETE, EC_ERRORABORT, ...
struct IMediaEventSink : IUnknown {
    // [any thread]
    virtual HRESULT Notify(long eventCode, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IMediaEventSink() = default;
};

// Self-registration of a filter; our filters register through their module's
// DllRegisterServer instead, so both answer E_NOTIMPL.
struct IAMovieSetup : IUnknown {
    virtual HRESULT Register() = 0;
    virtual HRESULT Unregister() = 0;

protected:
    ~IAMovieSetup() = default;
};

#endif // K3_PLATFORM_DSHOW_INTERFACES_H
