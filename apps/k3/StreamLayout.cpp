// StreamLayout.cpp
#include "StreamLayout.h"

#include "dshow/MediaType.h"

namespace k3host {

// Builds the graph's media type from a StreamLayout, and tests a given type by building that same
// type afresh and comparing the two, so one definition serves both.
void makeAudioType(const StreamLayout& layout, CMediaType* mt)
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = layout.format == SampleFormat::Float ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    wfx.nChannels = WORD(layout.streamChannels);
    wfx.nSamplesPerSec = DWORD(layout.sampleRate);
    wfx.wBitsPerSample = WORD(layout.bytesPerSample() * 8);
    // Stereo float gives 2 * 4 = 8 bytes per frame, hence 384000 bytes per second at 48000 Hz.
    wfx.nBlockAlign = WORD(layout.blockAlign());
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    wfx.cbSize = 0;
    mt->InitMediaType();
    CreateAudioMediaType(&wfx, mt, TRUE);
}

bool isAudioType(const StreamLayout& layout, const CMediaType* mt)
{
    CMediaType ours;
    makeAudioType(layout, &ours);
    if (*mt->Type() != *ours.Type() || *mt->Subtype() != *ours.Subtype())
        return false;
    const WAVEFORMATEX* a = WaveFormatOf(mt);
    const WAVEFORMATEX* b = WaveFormatOf(&ours);
    // Both pointers are tested before any field is read; byte rate and cbSize take no part in the
    // match.
    return a && b && a->wFormatTag == b->wFormatTag && a->nChannels == b->nChannels &&
           a->nSamplesPerSec == b->nSamplesPerSec && a->wBitsPerSample == b->wBitsPerSample &&
           a->nBlockAlign == b->nBlockAlign;
}

} // namespace k3host
