// AlgorithmFormat.cpp - cALGORITHM: the processing and bypass flags, and the
// stream formats the component accepts.
#include "Algorithm.h"

#include <cstring>
#include <mutex>

void cALGORITHM::SetProcessActive(long active)
{
    m_ProcessActive.store(active ? 1 : 0);
}

// The flag is stored before the install because installImageLocked reads it to choose between the
// bypass and normal image; the parameter lock it needs is held across both steps.
void cALGORITHM::SetBypass(bool bypass)
{
    ParamGuard g(*this);
    m_Bypass.store(bypass);
    installImageLocked();
}

// A formatSize of 0 skips the size checks, so the caller must then guarantee the block is long
// enough for its tag.
bool cALGORITHM::CheckInputType(const tWAVEFORMATEX* f, size_t formatSize) const
{
    if (!f)
        return false;
    // The first 16 bytes end with wBitsPerSample; cbSize lies beyond them and is read only for
    // extensible blocks.
    if (formatSize != 0 && formatSize < 16)
        return false;
    uint16_t tag = f->wFormatTag;
    if (tag == kWaveFormatExtensible) {
        // Only as far as the block reaches: a short block is not extensible.
        if (formatSize != 0 && formatSize < sizeof(tWAVEFORMATEXTENSIBLE))
            return false;
        // 22 is what the extensible form adds: 2 bytes of valid bits, 4 of channel mask, 16 of
        // SubFormat.
        if (f->cbSize < 22)
            return false;
        const auto* x = reinterpret_cast<const tWAVEFORMATEXTENSIBLE*>(f);
        // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: {0000000n-0000-0010-8000-00AA00389B71}.
        static const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        uint32_t d1;
        std::memcpy(&d1, x->SubFormat, 4);
        if (std::memcmp(x->SubFormat + 4, tail, sizeof tail) != 0)
            return false;
        if (d1 != kWaveFormatPcm && d1 != kWaveFormatIeeeFloat)
            return false;
        // Zero passes as unspecified; 24 valid bits in a 32-bit container are refused.
        if (x->wValidBitsPerSample != 0 && x->wValidBitsPerSample != f->wBitsPerSample)
            return false;
        // Reduced to the plain tag, so both forms share the depth checks below.
        tag = static_cast<uint16_t>(d1);
    }
    if (tag == kWaveFormatPcm) {
        if (f->wBitsPerSample != 16)
            return false;
    } else if (tag == kWaveFormatIeeeFloat) {
        if (f->wBitsPerSample != 32)
            return false;
    } else {
        return false;
    }
    if (f->nChannels < 1 || f->nChannels > 8)
        return false;
    if (f->nSamplesPerSec < 1 || f->nSamplesPerSec > static_cast<uint32_t>(m_Info.maxSampleRate))
        return false;
    return true;
}

void cALGORITHM::ChangeSampleRate(long rate)
{
    if (rate > 0)
        m_SampleRate.store(rate);
}
