// Streams through a K3 filter in our filter graph, against the kernel run
// directly: format acceptance, in-place processing across block sizes,
// channel layouts, non-finite input samples, and delay compensation with its
// end-of-stream tail and that tail's failures.
#include "ShellTestSupport.h"

#include "K3Params.h"

#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

using namespace shelltest;

namespace {

constexpr int kSpatialEnhancer = 2; // a factory preset with shuffling and bass trim

ComPtr<IBaseFilter> shufflerWithPreset()
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    ComPtr<IStaticFilterPreset> presets = query<IStaticFilterPreset>(filter.get(), IID_IStaticFilterPreset);
    EXPECT_EQ(presets->LoadPreset(kSpatialEnhancer), S_OK);
    return filter;
}

std::vector<uint8_t> framesOf(const std::vector<uint8_t>& data, size_t frameBytes, size_t first, size_t count)
{
    return std::vector<uint8_t>(data.begin() + long(first * frameBytes),
                                data.begin() + long((first + count) * frameBytes));
}

// Random stereo floats within +-0.225: quiet enough that the spatial
// enhancer never takes them to full scale.
std::vector<uint8_t> quietFloats(size_t count, uint32_t seed)
{
    std::vector<uint8_t> data = randomFloats(count, seed);
    for (size_t i = 0; i < count; ++i) {
        float v;
        std::memcpy(&v, &data[i * 4], 4);
        v *= 0.25f;
        std::memcpy(&data[i * 4], &v, 4);
    }
    return data;
}

bool allFinite(const std::vector<uint8_t>& floats)
{
    for (size_t i = 0; i + 4 <= floats.size(); i += 4) {
        float v;
        std::memcpy(&v, &floats[i], 4);
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

class Streaming : public ::testing::Test {
protected:
    void SetUp() override { setDelayCompensationSwitch(std::nullopt); }
};

// --- format acceptance ---------------------------------------------------------

struct FormatCase {
    const char* what;
    WORD tag, channels, bits;
    DWORD rate;
    bool accepted;
};

class FormatAcceptance : public Streaming, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatAcceptance, InputPinAcceptsOnlyWhatTheShellCanProcess)
{
    const FormatCase& c = GetParam();
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    ComPtr<IPin> in;
    ASSERT_EQ(filter->FindPin(u"Input", reinterpret_cast<IPin**>(in.out())), S_OK);
    WAVEFORMATEX w = floatFormat(c.channels, c.rate);
    w.wFormatTag = c.tag;
    w.wBitsPerSample = c.bits;
    w.nBlockAlign = WORD(c.channels * c.bits / 8);
    CMediaType mt;
    ASSERT_EQ(CreateAudioMediaType(&w, &mt), S_OK);
    EXPECT_EQ(in->QueryAccept(&mt), c.accepted ? S_OK : S_FALSE) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatAcceptance,
    ::testing::Values(FormatCase{"float stereo", WAVE_FORMAT_IEEE_FLOAT, 2, 32, 44100, true},
                      FormatCase{"pcm16 stereo", WAVE_FORMAT_PCM, 2, 16, 48000, true},
                      FormatCase{"mono", WAVE_FORMAT_IEEE_FLOAT, 1, 32, 44100, true},
                      FormatCase{"eight channels", WAVE_FORMAT_PCM, 8, 16, 96000, true},
                      FormatCase{"highest rate", WAVE_FORMAT_IEEE_FLOAT, 2, 32, 192000, true},
                      FormatCase{"zero channels", WAVE_FORMAT_IEEE_FLOAT, 0, 32, 44100, false},
                      FormatCase{"zero bits", WAVE_FORMAT_PCM, 2, 0, 44100, false},
                      FormatCase{"zero rate", WAVE_FORMAT_PCM, 2, 16, 0, false},
                      FormatCase{"nine channels", WAVE_FORMAT_PCM, 9, 16, 44100, false},
                      FormatCase{"24-bit", WAVE_FORMAT_PCM, 2, 24, 44100, false},
                      FormatCase{"above the rate limit", WAVE_FORMAT_IEEE_FLOAT, 2, 32, 192001, false}));

TEST_F(Streaming, RefusesNonAudioShortAndCompressedTypes)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    ComPtr<IPin> in;
    ASSERT_EQ(filter->FindPin(u"Input", reinterpret_cast<IPin**>(in.out())), S_OK);
    const WAVEFORMATEX w = floatFormat(2);
    CMediaType good;
    ASSERT_EQ(CreateAudioMediaType(&w, &good), S_OK);
    EXPECT_EQ(in->QueryAccept(&good), S_OK);

    CMediaType video = good;
    video.SetType(&MEDIASUBTYPE_PCM); // any major type but audio
    EXPECT_EQ(in->QueryAccept(&video), S_FALSE);
    CMediaType compressed = good;
    compressed.SetTemporalCompression(TRUE);
    EXPECT_EQ(in->QueryAccept(&compressed), S_FALSE);
    CMediaType shortFormat = good;
    shortFormat.SetFormat(good.Format(), 15);
    EXPECT_EQ(in->QueryAccept(&shortFormat), S_FALSE);
    CMediaType sixteen = good; // the short WAVEFORMAT without cbSize is enough
    sixteen.SetFormat(good.Format(), 16);
    EXPECT_EQ(in->QueryAccept(&sixteen), S_OK);
}

// --- processing --------------------------------------------------------------------

TEST_F(Streaming, NeutralShufflerKeepsFloatSamplesExact)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    const std::vector<uint8_t> in = randomFloats(2 * 3000, 1);
    const StreamRun run = streamThrough(filter.get(), floatFormat(2), in, {{4096}, {}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.bytes, in);
    EXPECT_EQ(run.endOfStream, 1);
}

struct ScheduleCase {
    const char* name;
    bool pcm16;
    std::vector<long> frames; // frames per sample; empty: random sizes
};

class BlockSchedules : public Streaming, public ::testing::WithParamInterface<ScheduleCase> {};

// Whatever the host's buffer sizes, the stream comes out as the kernel makes
// it from the whole stream in one call.
TEST_P(BlockSchedules, OutputMatchesTheKernelOverTheWholeStream)
{
    const ScheduleCase& c = GetParam();
    const WAVEFORMATEX wfx = c.pcm16 ? pcm16Format(2) : floatFormat(2);
    const size_t frameBytes = wfx.nBlockAlign;
    const size_t frames = 9000;
    const std::vector<uint8_t> in = c.pcm16 ? randomPcm16(2 * frames, 7) : randomFloats(2 * frames, 7);

    std::vector<long> schedule;
    if (c.frames.empty()) {
        std::mt19937 gen(42);
        std::uniform_int_distribution<long> d(1, 3000);
        for (int i = 0; i < 64; ++i)
            schedule.push_back(d(gen) * long(frameBytes));
    } else {
        for (long f : c.frames)
            schedule.push_back(f * long(frameBytes));
    }

    ComPtr<IBaseFilter> filter = shufflerWithPreset();
    const StreamRun run = streamThrough(filter.get(), wfx, in, {schedule, {}});
    ASSERT_EQ(run.hr, S_OK);
    const std::vector<uint8_t> expected = kernelReference(filter.get(), wfx, in);
    ASSERT_NE(expected, in); // the preset really changes the sound
    EXPECT_EQ(run.bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(Schedules, BlockSchedules,
                         ::testing::Values(ScheduleCase{"float_one_block", false, {9000}},
                                           ScheduleCase{"float_1", false, {1}},
                                           ScheduleCase{"float_17", false, {17}},
                                           ScheduleCase{"float_4096", false, {4096}},
                                           ScheduleCase{"float_random", false, {}},
                                           ScheduleCase{"pcm16_one_block", true, {9000}},
                                           ScheduleCase{"pcm16_17", true, {17}},
                                           ScheduleCase{"pcm16_random", true, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Streaming, MonoPassesThroughUnchanged)
{
    ComPtr<IBaseFilter> filter = shufflerWithPreset();
    for (const WAVEFORMATEX& wfx : {floatFormat(1), pcm16Format(1)}) {
        const std::vector<uint8_t> in = wfx.wBitsPerSample == 16 ? randomPcm16(5000, 3) : randomFloats(5000, 3);
        const StreamRun run = streamThrough(filter.get(), wfx, in, {{1000 * long(wfx.nBlockAlign)}, {}});
        ASSERT_EQ(run.hr, S_OK);
        EXPECT_EQ(run.bytes, in);
    }
}

// Channels 1 and 2 are processed as a stereo stream would be; 3 to 6 pass
// untouched (the kernel's right channel is channel 2, not a stray pointer).
TEST_F(Streaming, SixChannelsProcessTheFirstPairOnly)
{
    for (bool pcm16 : {false, true}) {
        SCOPED_TRACE(pcm16 ? "pcm16" : "float");
        const WAVEFORMATEX six = pcm16 ? pcm16Format(6) : floatFormat(6);
        const WAVEFORMATEX two = pcm16 ? pcm16Format(2) : floatFormat(2);
        const size_t bytes = six.wBitsPerSample / 8;
        const size_t frames = 4000;
        const std::vector<uint8_t> in = pcm16 ? randomPcm16(6 * frames, 5) : randomFloats(6 * frames, 5);
        std::vector<uint8_t> pair(2 * frames * bytes);
        for (size_t f = 0; f < frames; ++f)
            std::memcpy(&pair[f * 2 * bytes], &in[f * 6 * bytes], 2 * bytes);

        ComPtr<IBaseFilter> sixFilter = shufflerWithPreset();
        const StreamRun sixRun = streamThrough(sixFilter.get(), six, in, {{long(1000 * 6 * bytes)}, {}});
        ComPtr<IBaseFilter> twoFilter = shufflerWithPreset();
        const StreamRun twoRun = streamThrough(twoFilter.get(), two, pair, {{long(1000 * 2 * bytes)}, {}});
        ASSERT_EQ(sixRun.hr, S_OK);
        ASSERT_EQ(twoRun.hr, S_OK);
        ASSERT_EQ(sixRun.bytes.size(), in.size());
        ASSERT_NE(twoRun.bytes, pair);

        bool pairMatches = true, restUntouched = true;
        for (size_t f = 0; f < frames; ++f) {
            pairMatches &= std::memcmp(&sixRun.bytes[f * 6 * bytes], &twoRun.bytes[f * 2 * bytes], 2 * bytes) == 0;
            restUntouched &= std::memcmp(&sixRun.bytes[(f * 6 + 2) * bytes], &in[(f * 6 + 2) * bytes], 4 * bytes) == 0;
        }
        EXPECT_TRUE(pairMatches);
        EXPECT_TRUE(restUntouched);
    }
}

// --- non-finite input ------------------------------------------------------------

struct BadSampleCase {
    const char* name;
    float value; // put into the left channel of one frame
};

class BadSample : public Streaming, public ::testing::WithParamInterface<BadSampleCase> {};

// One NaN or infinite sample costs the rest of its own buffer, not the rest
// of the stream: the next buffer starts from fresh states, as after a
// discontinuity. The meters show it as an over on both channels, at full
// scale. A finite sample in its place changes nothing of the stream.
TEST_P(BadSample, CostsOnlyItsOwnBufferAndShowsAsAnOver)
{
    const BadSampleCase& c = GetParam();
    const bool finite = std::isfinite(c.value);
    const WAVEFORMATEX wfx = floatFormat(2);
    constexpr size_t kFrames = 5000, kBad = 2345, kNext = 3000; // in the third 1000-frame buffer
    std::vector<uint8_t> in = quietFloats(2 * kFrames, 31);
    std::memcpy(&in[kBad * 8], &c.value, 4);

    ComPtr<IBaseFilter> filter = shufflerWithPreset();
    cALGORITHM* alg = algorithmOf(filter.get());
    StreamOptions options{{1000 * 8}, {}};
    options.onSample = [alg](size_t, IPin*) { alg->DoIdle(0); }; // the panel's timer, between buffers
    const StreamRun run = streamThrough(filter.get(), wfx, in, options);
    ASSERT_EQ(run.hr, S_OK);
    ASSERT_EQ(run.bytes.size(), in.size());

    const std::vector<uint8_t> whole = kernelReference(filter.get(), wfx, in);
    EXPECT_EQ(framesOf(run.bytes, 8, 0, kBad), framesOf(whole, 8, 0, kBad));
    const std::vector<uint8_t> after = framesOf(run.bytes, 8, kNext, kFrames - kNext);
    if (finite) {
        EXPECT_EQ(run.bytes, whole);
    } else {
        EXPECT_TRUE(allFinite(after));
        EXPECT_EQ(after, kernelReference(filter.get(), wfx, framesOf(in, 8, kNext, kFrames - kNext)));
    }

    for (int clip : {k3::PARAM_CLIP_L, k3::PARAM_CLIP_R})
        EXPECT_EQ(alg->GetParamState(clip), finite ? 0 : 1) << clip;
    EXPECT_EQ(alg->GetParam(k3::PARAM_CLIP_L)->valueString, finite ? "0" : "1");
    for (int meter : {k3::PARAM_OUT_VU_L, k3::PARAM_OUT_VU_R}) {
        const double held = alg->GetParamRealWorld(meter);
        EXPECT_TRUE(std::isfinite(held)) << meter;
        if (finite) {
            EXPECT_LT(held, 0.0) << meter;
        } else {
            EXPECT_NEAR(held, 0.0, 1e-3) << meter; // full scale
            EXPECT_EQ(alg->GetParam(meter)->valueString, "0.0") << meter;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Values, BadSample,
                         ::testing::Values(BadSampleCase{"nan", std::nanf("")},
                                           BadSampleCase{"plus_infinity", INFINITY},
                                           BadSampleCase{"minus_infinity", -INFINITY},
                                           BadSampleCase{"finite", 0.2f}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- delay compensation --------------------------------------------------------

class DelayCompensation : public Streaming {
protected:
    static constexpr long kDelay = 300;

    // The kernel over the input followed by `delay` frames of silence, the
    // first `delay` frames dropped: the stream aligned, with the tail.
    static std::vector<uint8_t> aligned(IUnknown* filter, const WAVEFORMATEX& wfx, std::vector<uint8_t> in,
                                        long delay)
    {
        const size_t frameBytes = wfx.nBlockAlign;
        in.resize(in.size() + size_t(delay) * frameBytes, 0);
        const std::vector<uint8_t> processed = kernelReference(filter, wfx, in);
        return std::vector<uint8_t>(processed.begin() + long(size_t(delay) * frameBytes), processed.end());
    }
};

struct DelayCase {
    const char* name;
    bool pcm16;
    long firstFrames; // size of the first sample, the rest in 1000-frame samples
};

class DelayWithholding : public DelayCompensation, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelayWithholding, FirstFramesAreWithheldAndReturnedAsTail)
{
    const DelayCase& c = GetParam();
    const WAVEFORMATEX wfx = c.pcm16 ? pcm16Format(2) : floatFormat(2);
    const long frameBytes = wfx.nBlockAlign;
    const size_t frames = 5000;
    const std::vector<uint8_t> in = c.pcm16 ? randomPcm16(2 * frames, 11) : randomFloats(2 * frames, 11);

    ComPtr<IBaseFilter> filter = shufflerWithPreset();
    algorithmOf(filter.get())->SetThroughDelay(kDelay);
    const StreamRun run = streamThrough(filter.get(), wfx, in, {{c.firstFrames * frameBytes, 1000 * frameBytes}, {}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.endOfStream, 1);

    // The first sample comes back shorter by what it could give, the next
    // one absorbs the rest.
    ASSERT_GE(run.lengths.size(), 2u);
    const long firstKept = std::max(0L, c.firstFrames - kDelay);
    EXPECT_EQ(run.lengths[0], firstKept * frameBytes);
    if (c.firstFrames < kDelay) {
        EXPECT_EQ(run.lengths[1], (1000 - (kDelay - c.firstFrames)) * frameBytes);
    }
    // Same number of bytes out as in: the tail is exactly channels x D x bits / 8.
    EXPECT_EQ(run.bytes.size(), in.size());
    EXPECT_EQ(run.bytes, aligned(filter.get(), wfx, in, kDelay));
}

INSTANTIATE_TEST_SUITE_P(Delays, DelayWithholding,
                         ::testing::Values(DelayCase{"float_first_longer", false, 1000},
                                           DelayCase{"float_first_shorter", false, 120},
                                           DelayCase{"float_first_equal", false, 300},
                                           DelayCase{"pcm16_first_longer", true, 700},
                                           DelayCase{"pcm16_first_shorter", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DelayCompensation, TailSpansAsManyDeliveryBuffersAsItNeeds)
{
    // A delay far longer than one buffer of the stream (the tail buffers are
    // as large as the input's): the tail arrives over several samples.
    const WAVEFORMATEX wfx = floatFormat(2);
    const long delay = 2500;
    const std::vector<uint8_t> in = randomFloats(2 * 6000, 13);
    ComPtr<IBaseFilter> filter = shufflerWithPreset();
    algorithmOf(filter.get())->SetThroughDelay(delay);
    const StreamRun run = streamThrough(filter.get(), wfx, in, {{512 * 8}, {}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.bytes.size(), in.size());
    // 6000 frames in 512-frame samples: 12 samples; the tail's 2500 frames
    // need at least 5 more.
    EXPECT_GE(run.lengths.size(), 12u + 5u);
    const long tail = std::accumulate(run.lengths.begin() + 12, run.lengths.end(), 0L);
    EXPECT_EQ(tail, delay * 8);
    EXPECT_EQ(run.bytes, aligned(filter.get(), wfx, in, delay));
}

TEST_F(DelayCompensation, DiscontinuityRestartsTheWithholding)
{
    const WAVEFORMATEX wfx = floatFormat(2);
    const std::vector<uint8_t> in = randomFloats(2 * 4000, 17);
    ComPtr<IBaseFilter> filter = shufflerWithPreset();
    algorithmOf(filter.get())->SetThroughDelay(kDelay);
    const StreamRun run = streamThrough(filter.get(), wfx, in, {{1000 * 8}, {2}});
    ASSERT_EQ(run.hr, S_OK);
    ASSERT_GE(run.lengths.size(), 4u);
    EXPECT_EQ(run.lengths[0], (1000 - kDelay) * 8);
    EXPECT_EQ(run.lengths[1], 1000 * 8);
    EXPECT_EQ(run.lengths[2], (1000 - kDelay) * 8); // restarted
    EXPECT_EQ(run.lengths[3], 1000 * 8);
    // The second part is processed as a stream of its own from a fresh state.
    const std::vector<uint8_t> second(in.begin() + 2000 * 8, in.end());
    const std::vector<uint8_t> secondAligned = aligned(filter.get(), wfx, second, kDelay);
    const std::vector<uint8_t> got(run.bytes.begin() + (2000 - kDelay) * 8, run.bytes.end());
    EXPECT_EQ(got, secondAligned);
}

TEST_F(DelayCompensation, RegistrySwitchOffWithholdsNothing)
{
    setDelayCompensationSwitch(0);
    const WAVEFORMATEX wfx = floatFormat(2);
    const std::vector<uint8_t> in = randomFloats(2 * 3000, 19);
    ComPtr<IBaseFilter> filter = shufflerWithPreset();
    setDelayCompensationSwitch(std::nullopt); // read at creation only
    algorithmOf(filter.get())->SetThroughDelay(kDelay);
    const StreamRun run = streamThrough(filter.get(), wfx, in, {{1000 * 8}, {}});
    ASSERT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.lengths, (std::vector<long>{8000, 8000, 8000}));
    EXPECT_EQ(run.bytes, kernelReference(filter.get(), wfx, in));

    // Any non-zero word leaves it on.
    setDelayCompensationSwitch(7);
    ComPtr<IBaseFilter> on = shufflerWithPreset();
    setDelayCompensationSwitch(std::nullopt);
    algorithmOf(on.get())->SetThroughDelay(kDelay);
    EXPECT_EQ(streamThrough(on.get(), wfx, in, {{1000 * 8}, {}}).lengths[0], (1000 - kDelay) * 8);
}

TEST_F(DelayCompensation, SampleRateChangeAsksTheDelayOnce)
{
    const std::vector<uint8_t> in = randomFloats(2 * 2000, 23);
    ComPtr<IBaseFilter> filter = shufflerWithPreset();
    cALGORITHM* alg = algorithmOf(filter.get());
    auto firstLength = [&](DWORD rate) {
        const StreamRun run = streamThrough(filter.get(), floatFormat(2, rate), in, {{1000 * 8}, {}});
        EXPECT_EQ(run.hr, S_OK);
        return run.lengths.empty() ? -1L : run.lengths[0] / 8;
    };

    alg->SetThroughDelay(100);
    EXPECT_EQ(firstLength(44100), 900); // asked at the first connection
    alg->SetThroughDelay(200);
    EXPECT_EQ(firstLength(44100), 900); // same rate: not asked again
    EXPECT_EQ(firstLength(48000), 800); // new rate: asked again
    EXPECT_EQ(alg->GetSampleRate(), 48000);
    alg->SetThroughDelay(50);
    EXPECT_EQ(firstLength(48000), 800);
}

TEST_F(DelayCompensation, MonoWithDelayIsCutAtTheEndAndPaddedWithSilence)
{
    const WAVEFORMATEX wfx = floatFormat(1);
    const std::vector<uint8_t> in = randomFloats(3000, 29);
    ComPtr<IBaseFilter> filter = shufflerWithPreset();
    algorithmOf(filter.get())->SetThroughDelay(kDelay);
    const StreamRun run = streamThrough(filter.get(), wfx, in, {{1000 * 4}, {}});
    ASSERT_EQ(run.hr, S_OK);
    ASSERT_EQ(run.bytes.size(), in.size());
    // Nothing moves a mono buffer: the first sample keeps its head, loses its end.
    EXPECT_EQ(framesOf(run.bytes, 4, 0, 1000 - kDelay), framesOf(in, 4, 0, 1000 - kDelay));
    EXPECT_EQ(framesOf(run.bytes, 4, 3000 - kDelay, kDelay), std::vector<uint8_t>(size_t(kDelay) * 4, 0));
}

TEST_F(DelayCompensation, TailAfterANonFiniteLastBufferIsTheResponseToSilence)
{
    const WAVEFORMATEX wfx = floatFormat(2);
    std::vector<uint8_t> in = quietFloats(2 * 3000, 37);
    const float nan = std::nanf("");
    std::memcpy(&in[2500 * 8], &nan, 4); // in the last buffer
    ComPtr<IBaseFilter> filter = shufflerWithPreset();
    algorithmOf(filter.get())->SetThroughDelay(kDelay);
    const StreamRun run = streamThrough(filter.get(), wfx, in, {{1000 * 8}, {}});
    ASSERT_EQ(run.hr, S_OK);
    ASSERT_EQ(run.bytes.size(), in.size());
    const std::vector<uint8_t> tail = framesOf(run.bytes, 8, 3000 - kDelay, kDelay);
    EXPECT_EQ(tail, kernelReference(filter.get(), wfx, std::vector<uint8_t>(size_t(kDelay) * 8, 0)));
}

// A tail sample that downstream refuses ends the tail, and the stream fails
// with downstream's answer. (Whether end-of-stream still arrives races with
// the graph stopping on that failure, so it is not asked here.)
TEST_F(DelayCompensation, RefusedTailSampleEndsTheTail)
{
    const WAVEFORMATEX wfx = floatFormat(2);
    const long delay = 1500; // a tail of two samples
    const std::vector<uint8_t> in = randomFloats(2 * 3000, 41);
    ComPtr<IBaseFilter> filter = shufflerWithPreset();
    algorithmOf(filter.get())->SetThroughDelay(delay);
    StreamOptions options{{1000 * 8}, {}};
    options.failFrom = 3; // the first tail sample
    options.failWith = STG_E_MEDIUMFULL;
    const StreamRun run = streamThrough(filter.get(), wfx, in, options);
    EXPECT_EQ(run.hr, STG_E_MEDIUMFULL);
    EXPECT_EQ(run.lengths, (std::vector<long>{0, 500 * 8, 1000 * 8}));
}

// No buffer for the tail (downstream took its allocator away): the stream
// fails at once with that answer instead of leaving the graph waiting for an
// end that never comes; nothing is passed downstream after it.
TEST_F(DelayCompensation, NoBufferForTheTailFailsTheStream)
{
    const WAVEFORMATEX wfx = floatFormat(2);
    const std::vector<uint8_t> in = randomFloats(2 * 3000, 43);
    ComPtr<IBaseFilter> filter = shufflerWithPreset();
    algorithmOf(filter.get())->SetThroughDelay(kDelay);
    StreamOptions options{{1000 * 8}, {}};
    // The allocator the filter's output pin draws tails from, taken before the
    // stream runs: asking the pin for it inside Receive would take the pin's
    // lock in the opposite order to the streaming thread.
    ComPtr<IMemAllocator> allocator;
    options.onConnected = [&allocator](IPin* sinkPin) {
        ComPtr<IMemInputPin> pin = query<IMemInputPin>(sinkPin, IID_IMemInputPin);
        ASSERT_TRUE(pin);
        ASSERT_EQ(pin->GetAllocator(reinterpret_cast<IMemAllocator**>(allocator.out())), S_OK);
    };
    options.onSample = [&allocator](size_t index, IPin*) {
        if (index == 0 && allocator)
            allocator->Decommit();
    };
    const StreamRun run = streamThrough(filter.get(), wfx, in, options);
    EXPECT_EQ(run.hr, VFW_E_NOT_COMMITTED);
    EXPECT_EQ(run.endOfStream, 0);
    EXPECT_EQ(run.bytes.size(), in.size() - size_t(kDelay) * 8);
}

} // namespace
