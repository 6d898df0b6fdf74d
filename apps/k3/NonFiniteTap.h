// NonFiniteTap.h - a pass-through step before the file sink that counts the
// samples leaving the plug-in as NaN or infinity, so that k3 can say when
// OUT holds some: a player or the next tool in a chain would otherwise meet
// them unannounced.
#ifndef K3_APPS_NON_FINITE_TAP_H
#define K3_APPS_NON_FINITE_TAP_H

#include "StreamLayout.h"

#include "dshow/TransInPlaceFilter.h"

#include <cstddef>
#include <cstdint>

namespace k3host {

// Non-finite values among n floats; *first (when any) gets the index of the
// first of them.
size_t countNonFinite(const float* samples, size_t n, size_t* first);

class NonFiniteTap final : public CTransInPlaceFilter {
public:
    NonFiniteTap(const StreamLayout& layout, HRESULT* phr);

    // [host thread] The stream's type only.
    HRESULT CheckInputType(const CMediaType* pmt) override;
    // [streaming thread] Counts and passes the sample on untouched.
    HRESULT Transform(IMediaSample* pSample) override;
    HRESULT StartStreaming() override;

    // Read after the graph stopped.
    int64_t Count() const { return m_count; }
    // The frame that held the first of them (-1: none).
    int64_t FirstFrame() const { return m_firstFrame; }

private:
    StreamLayout m_layout;
    int64_t m_frames = 0; // streaming thread
    int64_t m_count = 0;
    int64_t m_firstFrame = -1;
};

} // namespace k3host

#endif // K3_APPS_NON_FINITE_TAP_H
