// DirectProcessor.cpp
#include "HostInterfaces.h"

#include "Algorithm.h"
#include "NspShell.h"

// [the host's processing thread] The same kernel call as the streaming path,
// under the same lock, so the two never overlap.
HRESULT DirectProcessor::DirectProcess(const ZerlaSoundBuf* in, int32_t inChannels, int32_t frames,
                                       const ZerlaSoundBuf* out, int32_t outChannels, int32_t* framesOut,
                                       SDirectProcessExtra* extra)
{
    // Null buffers are accepted when `frames` is zero or negative; `framesOut` is required in
    // every case because it is written even then.
    if (framesOut == nullptr || (frames > 0 && (in == nullptr || out == nullptr)))
        return E_POINTER;
    cALGORITHM* alg = SiteAlgorithm();
    cNspShell& native = SiteNative();
    // The restart comes before the kernel call, so it applies to this block and not the next one.
    if (extra != nullptr && extra->restart != 0) {
        alg->SetProcessActive(1);
        alg->InitAlg(true);
        native.cLock();
        native.CopyStatesSaved();
        native.cUnlock();
    }
    // Preset to the input count: the kernel can change it through the pointer, and without a
    // kernel `frames` itself is reported.
    int32_t produced = frames;
    native.cLock();
    if (const K3ProcessFunc process = native.GetProcess()) {
        process(in, inChannels, frames, out, outChannels, &produced, native.GetCoefBlock(), native.GetStateBlock(),
                native.GetExternStruct(), reinterpret_cast<intptr_t>(extra));
        native.CopyStatesSaved();
    }
    native.cUnlock();
    *framesOut = produced;
    return S_OK;
}
