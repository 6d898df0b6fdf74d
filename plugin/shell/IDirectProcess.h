// IDirectProcess.h - processing outside the filter graph: a host that owns
// its buffers hands the channel records to the filter's kernel directly.
//
// The IID is this system's own and never changes: hosts compile it in.
#ifndef K3_PLUGIN_SHELL_IDIRECTPROCESS_H
#define K3_PLUGIN_SHELL_IDIRECTPROCESS_H

#include "com/ComTypes.h"
#include "K3Kernel.h"

#include <cstddef>
#include <cstdint>

// {ED9916BA-27BF-438F-AED2-BB0BF8A92818}
inline constexpr GUID IID_IDirectProcess = {0xED9916BA, 0x27BF, 0x438F, {0xAE, 0xD2, 0xBB, 0x0B, 0xF8, 0xA9, 0x28, 0x18}};

// The host's record that travels with a call (the kernel receives its address
// as its last argument and does not read it). Only the word at byte 28 means
// something to the filter: non-zero asks for a restart before processing.
struct SDirectProcessExtra {
    uint32_t host[7];  // the host's own words
    uint32_t restart;  // non-zero: restart the algorithm (states, process flag)
};
static_assert(offsetof(SDirectProcessExtra, restart) == 28);

struct IDirectProcess : IUnknown {
    // [the host's processing thread; never together with streaming] With a
    // restart request in `extra`, resets the algorithm's states first. Then
    // runs the bound kernel once over the records under the shell's lock, as
    // streaming does, and stores the frames produced (= frames) in
    // *framesOut. Without a bound kernel nothing is processed. S_OK;
    // E_POINTER for a null framesOut, or for null records with frames > 0.
    virtual HRESULT DirectProcess(const ZerlaSoundBuf* in, int32_t inChannels, int32_t frames,
                                  const ZerlaSoundBuf* out, int32_t outChannels, int32_t* framesOut,
                                  SDirectProcessExtra* extra) = 0;

protected:
    ~IDirectProcess() = default;
};

#endif // K3_PLUGIN_SHELL_IDIRECTPROCESS_H
