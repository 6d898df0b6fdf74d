// Media types: the stored WAVEFORMATEX layout, owning copies, comparison.
#include "dshow/MediaType.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Checks CMediaType and its helper functions: field offsets, ownership of the format block,
// comparison and partial matching. Most types are built from this 16-bit stereo format with
// CreateAudioMediaType, then copied, changed or freed. What matters throughout is the separately
// allocated format block, which each copy has to own for itself.
WAVEFORMATEX pcm16Stereo()
{
    return WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
}

TEST(DShowMediaType, WaveFormatExHasTheStoredLayout)
{
    EXPECT_EQ(offsetof(WAVEFORMATEX, wFormatTag), 0u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nChannels), 2u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nSamplesPerSec), 4u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nAvgBytesPerSec), 8u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nBlockAlign), 12u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, wBitsPerSample), 14u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, cbSize), 16u);
    // "auds" read as a little-endian four-character code.
    EXPECT_EQ(MEDIATYPE_Audio.Data1, 0x73647561u);
}

TEST(DShowMediaType, AudioTypeCarriesTheFormatAndCopiesOwnIt)
{
    const WAVEFORMATEX wfx = pcm16Stereo();
    CMediaType a;
    ASSERT_EQ(CreateAudioMediaType(&wfx, &a), S_OK);
    EXPECT_EQ(*a.Type(), MEDIATYPE_Audio);
    EXPECT_EQ(*a.Subtype(), MEDIASUBTYPE_PCM);
    EXPECT_EQ(*a.FormatType(), FORMAT_WaveFormatEx);
    // 16 bytes up to the end of wBitsPerSample plus 2 for cbSize. Natural alignment would pad the
    // structure to 20.
    EXPECT_EQ(a.FormatLength(), 18u);
    EXPECT_EQ(a.GetSampleSize(), 4u);
    ASSERT_NE(WaveFormatOf(&a), nullptr);
    EXPECT_EQ(WaveFormatOf(&a)->nSamplesPerSec, 44100u);

    CMediaType b(a);
    EXPECT_NE(b.Format(), a.Format()) << "a copy must own its own block";
    EXPECT_TRUE(a == b);
    // Writes into b's block. If a shared it, both would change and still compare equal.
    reinterpret_cast<WAVEFORMATEX*>(b.Format())->nSamplesPerSec = 48000;
    EXPECT_FALSE(a == b) << "format bytes take part in the comparison";

    CMediaType c;
    c = a;
    const CMediaType& same = c;
    // An assignment that freed the old block before copying would lose the data here.
    c = same; // self-assignment keeps the block
    EXPECT_TRUE(c == a);

    WAVEFORMATEX flt{WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 44100 * 8, 8, 32, 0};
    CMediaType f;
    ASSERT_EQ(CreateAudioMediaType(&flt, &f), S_OK);
    EXPECT_EQ(*f.Subtype(), MEDIASUBTYPE_IEEE_FLOAT);
    EXPECT_FALSE(f == a);
}

TEST(DShowMediaType, FreeAndCreateRoundTrip)
{
    const WAVEFORMATEX wfx = pcm16Stereo();
    CMediaType a;
    ASSERT_EQ(CreateAudioMediaType(&wfx, &a), S_OK);
    AM_MEDIA_TYPE* heap = CreateMediaType(&a);
    ASSERT_NE(heap, nullptr);
    EXPECT_TRUE(CMediaType(*heap) == a);
    // Frees the format block and the structure itself, while FreeMediaType below leaves the
    // structure to its owner.
    DeleteMediaType(heap);

    AM_MEDIA_TYPE plain{};
    ASSERT_EQ(CopyMediaType(&plain, &a), S_OK);
    FreeMediaType(plain);
    EXPECT_EQ(plain.pbFormat, nullptr);
    EXPECT_EQ(plain.cbFormat, 0u);
    FreeMediaType(plain); // freeing twice is harmless
}

TEST(DShowMediaType, WaveFormatOfRefusesWhatIsNotOne)
{
    CMediaType none;
    EXPECT_EQ(WaveFormatOf(&none), nullptr);
    CMediaType shortBlock(&MEDIATYPE_Audio);
    shortBlock.SetFormatType(&FORMAT_WaveFormatEx);
    // wBitsPerSample ends at byte 16, so 15 bytes cut it off. 16 are enough even without cbSize,
    // so code that uses the result must not count on cbSize being there.
    ASSERT_NE(shortBlock.AllocFormatBuffer(15), nullptr);
    EXPECT_EQ(WaveFormatOf(&shortBlock), nullptr);
    ASSERT_NE(shortBlock.AllocFormatBuffer(16), nullptr);
    EXPECT_NE(WaveFormatOf(&shortBlock), nullptr);
}

TEST(DShowMediaType, PartialTypesMatchOnTheirSpecifiedFields)
{
    const WAVEFORMATEX wfx = pcm16Stereo();
    CMediaType full;
    ASSERT_EQ(CreateAudioMediaType(&wfx, &full), S_OK);
    CMediaType audioOnly(&MEDIATYPE_Audio);
    EXPECT_TRUE(audioOnly.IsPartiallySpecified());
    EXPECT_FALSE(full.IsPartiallySpecified());
    // Fields left unset in the partial type match anything, so the major type decides here. The
    // subtype set below makes the match fail against PCM.
    EXPECT_TRUE(full.MatchesPartial(&audioOnly));
    CMediaType floatOnly(&MEDIATYPE_Audio);
    floatOnly.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT);
    EXPECT_FALSE(full.MatchesPartial(&floatOnly));
}

} // namespace
