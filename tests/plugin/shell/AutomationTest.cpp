// Host automation of a K3 filter: how values and envelopes become parameter
// states (the pure evaluation, as tables), and the media-parameter
// interfaces of a real filter object streamed through our graph.
#include "Envelope.h"
#include "IK3HostAccess.h"
#include "K3Params.h"
#include "ShellTestSupport.h"

#include "Algorithm.h"

#include "mediaparams/MediaParams.h"

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace shelltest;

namespace {

constexpr REFERENCE_TIME kSecond = 10000000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

MP_ENVELOPE_SEGMENT segment(REFERENCE_TIME start, REFERENCE_TIME end, float from, float to,
                            MP_CURVE_TYPE curve = MP_CURVE_LINEAR, MP_FLAGS flags = MPF_ENVLP_STANDARD)
{
    return MP_ENVELOPE_SEGMENT{start, end, from, to, curve, flags};
}

// --- values to states ----------------------------------------------------------------

struct ToStateCase {
    float value;
    int32_t toggleStates; // 0: continuous
    int32_t state;
};

TEST(MediaParamToState, TogglesRoundAndReadLargeValuesOnTheThousandScale)
{
    const ToStateCase cases[] = {
        {1.6f, 3, 2},     // rounded half up
        {1.5f, 3, 2},
        {1.4f, 3, 1},
        {600.0f, 3, 1},   // 600 / (1000 div 2) = 1.2
        {2.4f, 3, 0},     // above the top state: 2.4 / 500
        {1000.0f, 2, 1},  // a two-state toggle on the thousand scale
        {250.0f, 0, 250}, // continuous: truncated
        {249.9f, 0, 249},
        {-3.7f, 0, -3},   // the algorithm limits it; truncation is toward zero
        {1e30f, 0, 1000000000},
    };
    for (const ToStateCase& c : cases)
        EXPECT_EQ(k3::mediaParamToState(c.value, c.toggleStates), c.state)
            << c.value << " with " << c.toggleStates << " states";
}

// --- envelope evaluation -----------------------------------------------------------

struct EnvelopeCase {
    const char* what;
    std::vector<MP_ENVELOPE_SEGMENT> segments;
    REFERENCE_TIME t;
    k3::EnvelopeStatus status;
    float value; // for Value
};

TEST(EnvelopeEvaluation, Cases)
{
    using S = k3::EnvelopeStatus;
    const float neutral = 100.0f;
    const MP_ENVELOPE_SEGMENT ramp = segment(0, kSecond, 0, 1000);
    const EnvelopeCase cases[] = {
        {"linear at a quarter", {ramp}, kSecond / 4, S::Value, 250.0f},
        {"linear at its end", {ramp}, kSecond, S::Value, 1000.0f},
        {"past the end holds the end value", {ramp}, 3 * kSecond, S::Value, 1000.0f},
        {"square at the midpoint", {segment(0, kSecond, 0, 1, MP_CURVE_SQUARE)}, kSecond / 2, S::Value, 0.25f},
        {"inverse square at the midpoint", {segment(0, kSecond, 0, 1, MP_CURVE_INVSQUARE)}, kSecond / 2, S::Value,
         std::sqrt(0.5f)},
        {"sine at the midpoint", {segment(0, kSecond, 0, 1, MP_CURVE_SINE)}, kSecond / 2, S::Value, 0.5f},
        {"sine at a quarter", {segment(0, kSecond, 0, 1, MP_CURVE_SINE)}, kSecond / 4, S::Value,
         float((1 - std::sqrt(0.5)) / 2)},
        {"jump takes the end value at once", {segment(0, kSecond, 0, 700, MP_CURVE_JUMP)}, 1, S::Value, 700.0f},
        {"the later segment wins where both started",
         {ramp, segment(kSecond / 4, kSecond / 2, 5, 5, MP_CURVE_JUMP)}, kSecond / 3, S::Value, 5.0f},
        {"the earlier one plays before the later starts",
         {ramp, segment(kSecond / 4, kSecond / 2, 5, 5, MP_CURVE_JUMP)}, kSecond / 5, S::Value, 200.0f},
        {"start equal to end takes the end value", {segment(kSecond, kSecond, 0, 42)}, kSecond, S::Value, 42.0f},
        {"begin at neutral", {segment(0, kSecond, 0, 300, MP_CURVE_LINEAR, MPF_ENVLP_BEGIN_NEUTRALVAL)}, kSecond / 2,
         S::Value, 200.0f},
        {"begin where the previous segment ended",
         {segment(0, kSecond, 0, 400), segment(kSecond, 2 * kSecond, 900, 800, MP_CURVE_LINEAR,
                                               MPF_ENVLP_BEGIN_CURRENTVAL)},
         3 * kSecond / 2, S::Value, 600.0f},
        {"begin at current as the first segment keeps its own start",
         {segment(0, kSecond, 900, 800, MP_CURVE_LINEAR, MPF_ENVLP_BEGIN_CURRENTVAL)}, kSecond / 2, S::Value, 850.0f},
        {"not started yet", {segment(kSecond, 2 * kSecond, 0, 1000)}, kSecond / 2, S::NotYet, 0.0f},
        {"no segments", {}, 0, S::Silent, 0.0f},
        {"a NaN end value sets nothing", {segment(0, kSecond, 0, kNaN)}, kSecond / 2, S::NotYet, 0.0f},
        {"an infinite start value sets nothing", {segment(0, kSecond, -INFINITY, 1)}, kSecond / 2, S::NotYet, 0.0f},
    };
    for (const EnvelopeCase& c : cases) {
        float v = -1.0f;
        const S status = k3::evaluateEnvelope(c.segments.data(), c.segments.size(), c.t, neutral, &v);
        EXPECT_EQ(status, c.status) << c.what;
        if (c.status == S::Value && status == S::Value) {
            EXPECT_NEAR(v, c.value, 1e-5f * std::max(1.0f, std::fabs(c.value))) << c.what;
        }
    }
}

// --- the filter object's interfaces --------------------------------------------------

// The four interfaces of one filter object.
struct Automation {
    ComPtr<IBaseFilter> filter;
    ComPtr<IMediaParamInfo> info;
    ComPtr<IMediaParams> params;
    ComPtr<IMediaParamsCapture> capture;

    explicit Automation(REFCLSID clsid) : filter(createFilter(clsid))
    {
        info = query<IMediaParamInfo>(filter.get(), IID_IMediaParamInfo);
        params = query<IMediaParams>(filter.get(), IID_IMediaParams);
        capture = query<IMediaParamsCapture>(filter.get(), IID_IMediaParamsCapture);
    }
    DWORD count()
    {
        DWORD n = 0;
        EXPECT_EQ(info->GetParamCount(&n), S_OK);
        return n;
    }
    // The index of the parameter whose control has this name.
    DWORD indexOf(const std::u16string& label)
    {
        for (DWORD i = 0, n = count(); i < n; ++i) {
            MP_PARAMINFO p{};
            if (info->GetParamInfo(i, &p) == S_OK && label == p.szLabel)
                return i;
        }
        ADD_FAILURE() << "no such parameter";
        return 0;
    }
    float value(DWORD index)
    {
        MP_DATA v = -1;
        EXPECT_EQ(params->GetParam(index, &v), S_OK);
        return v;
    }
    void add(DWORD index, std::vector<MP_ENVELOPE_SEGMENT> segments)
    {
        EXPECT_EQ(params->AddEnvelope(index, DWORD(segments.size()), segments.data()), S_OK);
    }
};

// One stream of float stereo silence in buffers of `frames`; the samples'
// start times are the frame positions at 44.1 kHz.
void stream(IBaseFilter* filter, size_t buffers, long frames)
{
    const std::vector<uint8_t> data(size_t(frames) * buffers * 8, 0);
    const StreamRun run = streamThrough(filter, floatFormat(2), data, {{frames * 8}, {}});
    ASSERT_EQ(run.hr, S_OK);
}

// 11025 frames at 44.1 kHz are a quarter of a second: the second buffer of
// such a stream starts at 2 500 000.
constexpr long kQuarter = 11025;

TEST(MediaParamsInterfaces, DescribeEveryAutomatableControl)
{
    Automation a(k3::CLSID_K3Shuffler);
    ASSERT_TRUE(a.info && a.params && a.capture);
    ASSERT_TRUE(query<IMediaParamsSetUICallback>(a.filter.get(), IID_IMediaParamsSetUICallback));
    EXPECT_EQ(a.count(), 10u);

    struct Expect {
        std::u16string label;
        std::u16string units;
        MP_CAPS caps;
        float max;
        size_t texts; // value texts after label and units
    };
    const Expect expected[] = {{u"Gain", u"dB", 0x1F, 1000, 1001}, {u"Swap", u"", 0x01, 1, 2}};
    for (const Expect& e : expected) {
        const DWORD i = a.indexOf(e.label);
        MP_PARAMINFO p{};
        ASSERT_EQ(a.info->GetParamInfo(i, &p), S_OK);
        EXPECT_EQ(p.mpType, MPT_ENUM);
        EXPECT_EQ(p.mopCaps, e.caps);
        EXPECT_EQ(p.mpdMinValue, 0.0f);
        EXPECT_EQ(p.mpdMaxValue, e.max);
        EXPECT_EQ(std::u16string(p.szUnitText), e.units);

        LPWSTR text = nullptr;
        ASSERT_EQ(a.info->GetParamText(i, &text), S_OK);
        std::vector<std::u16string> pieces;
        for (const char16_t* at = text; *at != u'\0' || pieces.size() < 2; at += pieces.back().size() + 1)
            pieces.emplace_back(at);
        CoTaskMemFree(text);
        ASSERT_EQ(pieces.size(), 2 + e.texts);
        EXPECT_EQ(pieces[0], e.label);
        EXPECT_EQ(pieces[1], e.units);
    }

    const DWORD n = a.count();
    MP_PARAMINFO p{};
    LPWSTR text = nullptr;
    MP_DATA v = 0;
    EXPECT_EQ(a.info->GetParamInfo(n, &p), S_FALSE);
    EXPECT_EQ(a.info->GetParamText(n, &text), S_FALSE);
    EXPECT_EQ(a.info->GetParamText(0, nullptr), E_POINTER);
    EXPECT_EQ(a.params->GetParam(n, &v), S_FALSE);
    EXPECT_EQ(a.params->SetParam(n, 1), S_FALSE);

    GUID format{};
    MP_TIMEDATA data = 7;
    EXPECT_EQ(a.info->GetSupportedTimeFormat(0, &format), S_OK);
    EXPECT_EQ(format, GUID_TIME_REFERENCE);
    EXPECT_EQ(a.info->GetSupportedTimeFormat(1, &format), E_INVALIDARG);
    EXPECT_EQ(a.params->SetTimeFormat(GUID_TIME_REFERENCE, 0), S_OK);
    EXPECT_EQ(a.params->SetTimeFormat(IID_IMediaParams, 0), E_INVALIDARG);
    EXPECT_EQ(a.info->GetCurrentTimeFormat(&format, &data), S_OK);
    EXPECT_EQ(format, GUID_TIME_REFERENCE);
    EXPECT_EQ(data, 0u);
}

TEST(MediaParamsInterfaces, SetParamConvertsAndRefusesNonNumbers)
{
    Automation a(k3::CLSID_K3Shuffler);
    const DWORD gain = a.indexOf(u"Gain");
    const DWORD swap = a.indexOf(u"Swap");
    const struct {
        DWORD index;
        float value;
        HRESULT hr;
        float state;
    } cases[] = {
        {gain, 250.7f, S_OK, 250},
        {gain, kNaN, E_INVALIDARG, 250},
        {gain, INFINITY, E_INVALIDARG, 250},
        {gain, 5000.0f, S_OK, 1000}, // the algorithm limits it
        {swap, 0.6f, S_OK, 1},
        {swap, 400.0f, S_OK, 0},     // above the top state: 400 of 1000
        {swap, 600.0f, S_OK, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(a.params->SetParam(c.index, c.value), c.hr) << c.value;
        EXPECT_EQ(a.value(c.index), c.state) << c.value;
    }
}

TEST(MediaParamsInterfaces, EnvelopeBeforeTheFirstCountIsIgnored)
{
    Automation a(k3::CLSID_K3Shuffler);
    MP_ENVELOPE_SEGMENT jump = segment(0, 0, 700, 700, MP_CURVE_JUMP);
    EXPECT_EQ(a.params->AddEnvelope(0, 1, &jump), S_OK);
    EXPECT_EQ(a.params->AddEnvelope(0, 1, nullptr), S_OK); // no record: nothing is read
    MP_DATA v = 0;
    EXPECT_EQ(a.params->GetParam(0, &v), S_FALSE); // no parameter before counting
    const DWORD gain = a.indexOf(u"Gain");
    const float initial = a.value(gain);
    stream(a.filter.get(), 2, 1000);
    EXPECT_EQ(a.value(gain), initial);
    EXPECT_EQ(a.params->AddEnvelope(gain, 1, nullptr), E_POINTER);
}

TEST(MediaParamsInterfaces, LinearEnvelopeSetsTheStateAtEachBufferStart)
{
    Automation a(k3::CLSID_K3Shuffler);
    const DWORD gain = a.indexOf(u"Gain");
    a.add(gain, {segment(0, kSecond, 0, 1000)});
    stream(a.filter.get(), 2, kQuarter); // the last buffer starts at 2 500 000
    EXPECT_EQ(a.value(gain), 250.0f);
    stream(a.filter.get(), 6, kQuarter * 9 / 5); // the last starts at 2.25 s, past the end
    EXPECT_EQ(a.value(gain), 1000.0f);
}

// An envelope whose first segment begins after the first buffer must still
// play when its time comes, however many buffers came before.
TEST(MediaParamsInterfaces, EnvelopeThatStartsLaterPlaysWhenItsTimeComes)
{
    Automation a(k3::CLSID_K3Shuffler);
    const DWORD gain = a.indexOf(u"Gain");
    const float initial = a.value(gain);
    a.add(gain, {segment(kSecond / 2, kSecond, 600, 600, MP_CURVE_JUMP)});
    stream(a.filter.get(), 2, kQuarter); // starts at 0 and 0.25 s: not yet
    EXPECT_EQ(a.value(gain), initial);
    stream(a.filter.get(), 3, kQuarter); // the third buffer starts at 0.5 s
    EXPECT_EQ(a.value(gain), 600.0f);
}

TEST(MediaParamsInterfaces, UserCaptureSilencesTheEnvelopeUntilTheNextOne)
{
    Automation a(k3::CLSID_K3Shuffler);
    const DWORD gain = a.indexOf(u"Gain");
    const float initial = a.value(gain);
    a.add(gain, {segment(0, 0, 700, 700, MP_CURVE_JUMP)});
    EXPECT_EQ(a.capture->BeginParamCapture(gain, 0, 1), S_OK);
    stream(a.filter.get(), 2, 1000);
    EXPECT_EQ(a.value(gain), initial);
    EXPECT_EQ(a.capture->EndParamCapture(gain, 0, 1), S_OK);
    stream(a.filter.get(), 2, 1000);
    EXPECT_EQ(a.value(gain), initial); // the release alone does not bring it back
    a.add(gain, {segment(0, 0, 300, 300, MP_CURVE_JUMP)});
    stream(a.filter.get(), 2, 1000);
    EXPECT_EQ(a.value(gain), 300.0f);

    EXPECT_EQ(a.capture->BeginParamCapture(gain, 0, 2), E_INVALIDARG);
    EXPECT_EQ(a.capture->EndParamCapture(gain, 0, 2), E_INVALIDARG);
    EXPECT_EQ(a.capture->BeginParamCapture(a.count(), 0, 2), S_OK); // no record: nothing to do
}

TEST(MediaParamsInterfaces, FlushRemovesOnlySegmentsWhollyInside)
{
    Automation a(k3::CLSID_K3Shuffler);
    const DWORD gain = a.indexOf(u"Gain");
    a.add(gain, {segment(0, kSecond, 100, 100, MP_CURVE_JUMP),
                 segment(kSecond / 10, kSecond / 5, 800, 800, MP_CURVE_JUMP)});
    EXPECT_EQ(a.params->FlushEnvelope(gain, kSecond / 20, kSecond / 2), S_OK);
    stream(a.filter.get(), 2, kQuarter);
    EXPECT_EQ(a.value(gain), 100.0f); // the overlapping first segment stays
}

// A jump streamed through the graph changes the sound exactly from the first
// buffer that starts at or after it: the change is made before that buffer is
// processed, never later.
TEST(MediaParamsInterfaces, StreamedJumpChangesTheOutputAtTheBufferThatStartsAfterIt)
{
    constexpr long kBlock = 1000;
    constexpr size_t kBuffers = 6;
    const std::vector<uint8_t> in = randomFloats(2 * kBlock * kBuffers, 11);
    const WAVEFORMATEX wfx = floatFormat(2);
    const StreamOptions blocks{{kBlock * 8}, {}};

    Automation plain(k3::CLSID_K3Imager);
    const StreamRun off = streamThrough(plain.filter.get(), wfx, in, blocks);
    Automation swapped(k3::CLSID_K3Imager);
    ASSERT_EQ(swapped.params->SetParam(swapped.indexOf(u"Swap"), 1), S_OK);
    const StreamRun on = streamThrough(swapped.filter.get(), wfx, in, blocks);
    ASSERT_EQ(off.hr, S_OK);
    ASSERT_EQ(on.hr, S_OK);

    // The jump lies inside buffer 2; buffer 3 is the first to start after it.
    const REFERENCE_TIME jump = REFERENCE_TIME(2.5 * kBlock) * kSecond / 44100;
    Automation automated(k3::CLSID_K3Imager);
    automated.add(automated.indexOf(u"Swap"), {segment(jump, jump, 1, 1, MP_CURVE_JUMP)});
    const StreamRun run = streamThrough(automated.filter.get(), wfx, in, blocks);
    ASSERT_EQ(run.hr, S_OK);
    ASSERT_EQ(run.bytes.size(), in.size());
    for (size_t b = 0; b < kBuffers; ++b) {
        const auto at = long(b * kBlock * 8);
        const std::vector<uint8_t> got(run.bytes.begin() + at, run.bytes.begin() + at + kBlock * 8);
        const std::vector<uint8_t> wantOff(off.bytes.begin() + at, off.bytes.begin() + at + kBlock * 8);
        const std::vector<uint8_t> wantOn(on.bytes.begin() + at, on.bytes.begin() + at + kBlock * 8);
        ASSERT_NE(wantOff, wantOn);
        EXPECT_EQ(got, b < 3 ? wantOff : wantOn) << "buffer " << b;
    }
}

// The live coefficient words of a filter.
std::vector<uint32_t> liveCoefs(IUnknown* filter)
{
    cALGORITHM* alg = algorithmOf(filter);
    auto core = query<IGetPlugInCore>(filter, IID_IGetPlugInCore);
    SPlugInCore c{};
    core->GetPlugInCore(&c);
    const auto* words = static_cast<const uint32_t*>(c.coefs);
    return words ? std::vector<uint32_t>(words, words + alg->GetCoefsNum()) : std::vector<uint32_t>{};
}

// The active setup's coefficient image, as words.
std::vector<uint32_t> activeImage(IUnknown* filter)
{
    cALGORITHM* alg = algorithmOf(filter);
    std::vector<uint32_t> words(size_t(alg->GetCoefsNum()));
    std::memcpy(words.data(), alg->GetPointerToCoef(alg->GetActiveSetup(), 0), words.size() * 4);
    return words;
}

// The streaming thread hands a buffer's envelope changes to the algorithm
// together, designing each coefficient group once: the words it leaves are
// those that setting the same states one at a time leaves, and the value
// texts a host reads follow the states.
TEST(MediaParamsInterfaces, GatheredEnvelopeChangesLeaveTheCoefficientsOfSingleChanges)
{
    Automation a(k3::CLSID_K3Shuffler);
    const DWORD n = a.count();
    for (DWORD i = 0; i < n; ++i) {
        MP_PARAMINFO p{};
        ASSERT_EQ(a.info->GetParamInfo(i, &p), S_OK);
        a.add(i, {segment(0, kSecond, 0, p.mpdMaxValue)});
    }
    stream(a.filter.get(), 3, kQuarter * 6 / 5); // the last buffer starts at 0.6 s

    Automation b(k3::CLSID_K3Shuffler);
    stream(b.filter.get(), 1, 64); // bound and streamed once, like the first
    ASSERT_EQ(b.count(), n);
    for (DWORD i = 0; i < n; ++i)
        ASSERT_EQ(b.params->SetParam(i, a.value(i)), S_OK);
    for (DWORD i = 0; i < n; ++i)
        ASSERT_EQ(b.value(i), a.value(i)) << i;
    // b's changes came after its stream: they stay in its image, and a's
    // changes reached the live block as well.
    EXPECT_EQ(activeImage(a.filter.get()), activeImage(b.filter.get()));
    EXPECT_EQ(liveCoefs(a.filter.get()), activeImage(a.filter.get()));

    auto access = query<IK3HostAccess>(a.filter.get(), IID_IK3HostAccess);
    cALGORITHM* alg = algorithmOf(a.filter.get());
    for (int param : {k3::PARAM_VOL, k3::PARAM_WIDTH, k3::PARAM_SF}) {
        SK3ParamValue v{};
        ASSERT_EQ(access->GetParam(uint32_t(param), &v), S_OK);
        std::string want;
        alg->GetParam(param)->TranslateValueString(v.state, want);
        EXPECT_EQ(want, v.text) << param;
    }
}

// A display text that blocks until told: it holds a host thread inside a
// parameter change, with the algorithm's parameter lock taken.
std::atomic<bool> g_TextEntered{false};
std::atomic<bool> g_TextRelease{false};
void blockingText(int32_t, double, std::string& text)
{
    g_TextEntered.store(true);
    while (!g_TextRelease.load())
        std::this_thread::yield();
    text = "held";
}

// Envelope changes take only the short transfer lock: the streaming
// thread's change goes through while a host thread sits in a parameter
// change (a stream's start and stop do take the parameter lock). So does
// IK3HostAccess's streaming setter, a plug-in audio thread's way in, which
// also limits a state to its range and skips a bad index; and its streaming
// display refresh declines meanwhile instead of waiting, and refreshes once
// the host's change is done.
TEST(MediaParamsInterfaces, EnvelopeChangesDoNotWaitForAParameterChangeOfAnotherThread)
{
    Automation a(k3::CLSID_K3Shuffler);
    const DWORD width = a.indexOf(u"Width");
    stream(a.filter.get(), 1, 64);
    cALGORITHM* alg = algorithmOf(a.filter.get());
    sCONTROL_PARAM* widthParam = alg->GetParam(k3::PARAM_WIDTH);
    ASSERT_TRUE(widthParam);
    const tDisplayFunction kept = widthParam->display;
    g_TextEntered.store(false);
    g_TextRelease.store(false);
    widthParam->display = blockingText;

    auto access = query<IK3HostAccess>(a.filter.get(), IID_IK3HostAccess);
    ASSERT_TRUE(access);
    std::thread host([&] { a.params->SetParam(width, 700); });
    while (!g_TextEntered.load())
        std::this_thread::yield();
    auto streamed = std::async(std::launch::async, [&] {
        const cALGORITHM::sStreamChange change{k3::PARAM_VOL, 400};
        const int changed = alg->SetParamStatesFromStream(&change, 1);
        const uint32_t indexes[] = {k3::PARAM_SHUFFLE, k3::PARAM_SF, uint32_t(alg->GetNumParams())};
        const int32_t states[] = {10, 1 << 20, 0};
        const bool declined = access->RefreshDisplayStreaming() == S_FALSE;
        return access->SetParamStatesStreaming(indexes, states, 3) == S_OK && declined ? changed + 1 : changed;
    });
    // Only a guard against hanging for ever if the change did wait.
    const bool ranThrough = streamed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    g_TextRelease.store(true);
    host.join();
    EXPECT_EQ(streamed.get(), 2);
    widthParam->display = kept;
    EXPECT_TRUE(ranThrough) << "the envelope change waited for the host's parameter change";
    EXPECT_EQ(alg->GetParamState(k3::PARAM_VOL), 400);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_SHUFFLE), 10);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_SF), alg->GetParamNumStates(k3::PARAM_SF) - 1);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), 700);
    EXPECT_EQ(access->RefreshDisplayStreaming(), S_OK);
    EXPECT_EQ(access->SetParamStatesStreaming(nullptr, nullptr, 1), E_POINTER);
    EXPECT_EQ(access->SetParamStatesStreaming(nullptr, nullptr, 0), S_OK);
}

// IK3HostAccess names, for every parameter, the media parameter that
// automates it: the inverse of the media parameters' lead parameters.
TEST(MediaParamsInterfaces, HostAccessNamesTheMediaParameterOfEachParameter)
{
    Automation a(k3::CLSID_K3Shuffler);
    auto access = query<IK3HostAccess>(a.filter.get(), IID_IK3HostAccess);
    cALGORITHM* alg = algorithmOf(a.filter.get());
    const DWORD n = a.count();
    int automated = 0;
    for (int param = 0; param < alg->GetNumParams(); ++param) {
        int32_t index = -2;
        ASSERT_EQ(access->GetMediaParamIndex(uint32_t(param), &index), S_OK);
        if (index < 0) {
            EXPECT_EQ(index, -1);
            continue;
        }
        ++automated;
        ASSERT_LT(DWORD(index), n);
        // Setting the media parameter moves this parameter.
        const int32_t before = alg->GetParamState(param);
        const int32_t top = alg->GetParamNumStates(param) - 1;
        const float other = before == 0 ? float(top == 1 ? 1 : 1000) : 0.0f;
        ASSERT_EQ(a.params->SetParam(DWORD(index), other), S_OK);
        EXPECT_NE(alg->GetParamState(param), before) << param;
    }
    EXPECT_EQ(DWORD(automated), n);
    int32_t index = 0;
    EXPECT_EQ(access->GetMediaParamIndex(uint32_t(alg->GetNumParams()), &index), S_FALSE);
    EXPECT_EQ(access->GetMediaParamIndex(0, nullptr), E_POINTER);
}

// Envelopes evaluated on the streaming thread while a host thread sets
// parameters, adds, flushes and captures: a run for the thread sanitizer.
TEST(MediaParamsInterfaces, EnvelopesAndHostCallsFromAnotherThread)
{
    Automation a(k3::CLSID_K3Shuffler);
    const DWORD n = a.count();
    for (DWORD i = 0; i < n; ++i)
        a.add(i, {segment(0, kSecond, 0, 1000)});

    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int round = 0; !done.load(); ++round) {
            const DWORD i = DWORD(round) % n;
            MP_ENVELOPE_SEGMENT s = segment(REFERENCE_TIME(round) * 1000, kSecond, float(round % 1000), 500);
            a.params->AddEnvelope(i, 1, &s);
            a.params->SetParam((i + 1) % n, float(round % 1000));
            MP_DATA v = 0;
            a.params->GetParam(i, &v);
            a.capture->BeginParamCapture(i, 0, round % 2);
            a.capture->EndParamCapture(i, 0, round % 2);
            if (round % 50 == 0)
                a.params->FlushEnvelope(i, 0, kSecond / 2);
            std::this_thread::yield();
        }
    });
    const std::vector<uint8_t> in = randomFloats(2 * 64 * 400, 3);
    const StreamRun run = streamThrough(a.filter.get(), floatFormat(2), in, {{64 * 8}, {}});
    done.store(true);
    host.join();
    EXPECT_EQ(run.hr, S_OK);
    EXPECT_EQ(run.bytes.size(), in.size());
}

} // namespace
