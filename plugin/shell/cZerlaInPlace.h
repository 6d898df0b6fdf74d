// cZerlaInPlace.h - the filter half of a K3 filter object: an in-place
// transform filter whose every sample goes through the component's kernel,
// with the component's processing delay hidden from the host.
//
// Delay compensation: while fewer than `delay` frames have been handled since
// the start (or the last discontinuity), those frames are processed but their
// results are overwritten by the frames after them, so the host receives the
// buffer shorter by what was withheld; at the end of the stream the same
// number of frames comes back as a tail, the algorithm's response to silence.
// The output is thereby aligned with the input.
#ifndef K3_PLUGIN_SHELL_CZERLAINPLACE_H
#define K3_PLUGIN_SHELL_CZERLAINPLACE_H

#include "MediaParams.h"
#include "cBaseAmShell.h"

#include "dshow/TransInPlaceFilter.h"

class cZerlaInPlace : public CTransInPlaceFilter, public cBaseAmShell, public MediaParams {
public:
    // Reads the "DXDelayCompensation" switch; the algorithm is owned by the
    // most derived class. [host thread, creation]
    cZerlaInPlace(IUnknown* outer, REFCLSID createdAs, cALGORITHM* algorithm, uint32_t componentCode, HRESULT* phr);
    ~cZerlaInPlace() override;

    DECLARE_IUNKNOWN

    // [any thread] Answers, in this order: the object itself for any of the
    // module's filter class IDs, IStaticFilterPreset, IGetPlugInCore,
    // IK3HostAccess, ISpecifyPropertyPages, the four media-parameter
    // interfaces, IPersistStream (binding the algorithm first),
    // IBaseFilter / IMediaFilter (binding first; E_ACCESSDENIED when the
    // framework refuses), then what the base filter answers.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT GetClassID(CLSID* pClassID) override { return cBaseAmShell::GetClassID(pClassID); }

    // [host thread] Audio, an uncompressed format block of at least 16 bytes
    // that the algorithm accepts (16-bit integer or 32-bit float, 1 to 8
    // channels, a rate up to the component's maximum); else E_INVALIDARG.
    HRESULT CheckInputType(const CMediaType* pmt) override;
    // [host thread] Keeps the format, tells the algorithm a new rate (and
    // asks the delay again then), and sets the channel records' stride and
    // sample format. Always S_OK.
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    // [host thread, filter and receive locks] Restart the algorithm / clear
    // its process-active flag.
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    // [streaming thread] Processes the sample in place and sets its new data
    // length; always S_OK. A sample whose processing left a non-finite state
    // is the only one lost to it: the states restart for the next.
    HRESULT Transform(IMediaSample* pSample) override;
    // [streaming thread] Delivers the withheld frames as a tail, then passes
    // end-of-stream on. A failure to get a tail buffer is returned at once
    // without passing end-of-stream; a delivery failure ends the tail and is
    // returned after end-of-stream was passed. Either failure also goes to
    // the graph (EC_ERRORABORT), so the host learns that the stream ended
    // without its tail.
    HRESULT EndOfStream() override;

    // The frames withheld at the start of a stream: -1 until first asked, 0
    // when compensation is off. [any thread; for tests and hosts that report latency]
    long GetDelayLength() const { return m_DelayLength; }
    bool IsDelayCompensationOn() const { return m_DelayCompensation; }

protected:
    // A copy of the format last set on either pin.
    struct StreamFormat {
        WORD formatTag = 0;
        WORD channels = 0;
        DWORD samplesPerSec = 0;
        DWORD avgBytesPerSec = 0;
        WORD blockAlign = 0;
        WORD bitsPerSample = 0;
    } m_Format;

    bool m_TailMode = false;
    long m_DelayLength = -1;
    bool m_DelayCompensation = true;
    long m_FrameCounter = 0;

private:
    void restartAlgorithm();
};

#endif // K3_PLUGIN_SHELL_CZERLAINPLACE_H
