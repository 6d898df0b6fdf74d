// The soft-synth adaptor (IMfxSoftSynth, IMfxNotify) against small stand-ins
// for the host's tempo map and time converter. The module's components
// listen neither to tempo nor to MIDI, so a filter never answers the
// adaptor; it is met here on a site of its own, as a filter object would
// give it: a real algorithm, a lock and the algorithm access it forwards to.
#include "HostInterfaces.h"
#include "K3Alg.h"
#include "K3ClassIds.h"
#include "NspShell.h"

#include "com/ComApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// 480 ticks a beat; 120 beats a minute up to tick 960, 90 from there on.
constexpr int32_t kTicksPerBeat = 480;
constexpr int32_t kTempoChange = 960;

struct HostTempoMap final : IMfxTempoMap, IMfxTimeConverter {
    std::atomic<ULONG> refs{1};
    bool withConverter = true;
    bool withTempoMap = true;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IMfxTempoMap && withTempoMap)
            *ppv = static_cast<IMfxTempoMap*>(this);
        else if (riid == IID_IMfxTimeConverter && withConverter)
            *ppv = static_cast<IMfxTimeConverter*>(this);
        else if (riid == IID_IUnknown)
            *ppv = static_cast<IMfxTempoMap*>(this);
        if (*ppv == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }

    // Milliseconds at 120 to the change, at 90 after it.
    int32_t TicksToMsecs(int32_t ticks) override
    {
        if (ticks <= kTempoChange)
            return ticks * 500 / kTicksPerBeat;
        return kTempoChange * 500 / kTicksPerBeat + (ticks - kTempoChange) * 2000 / 3 / kTicksPerBeat;
    }
    int32_t GetTempoAtTick(int32_t ticks) override { return ticks < kTempoChange ? 12000 : 9000; }
    // The converter answers in samples at 44.1 kHz, through the same map.
    int64_t TicksToSamples(int32_t ticks) override { return int64_t(TicksToMsecs(ticks)) * 441 / 10; }
    int32_t SamplesToTicks(int64_t samples) override
    {
        const int64_t change = TicksToSamples(kTempoChange);
        if (samples <= change)
            return int32_t(samples * kTicksPerBeat * 10 / 441 / 500);
        return kTempoChange + int32_t((samples - change) * kTicksPerBeat * 10 * 3 / 441 / 2000);
    }
};

// The adaptor on a site of its own.
class SynthSite final : public CZerlaSoftSynth, public ZerlaAlgorithmAccess {
public:
    explicit SynthSite(cALGORITHM* algorithm) : m_Algorithm(algorithm) {}

    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    cALGORITHM* SiteAlgorithm() override { return m_Algorithm.get(); }
    cNspShell& SiteNative() override { return m_Native; }
    CZerlaControls* SiteControls() override { return nullptr; }
    CZerlaTool* SiteTool() override { return nullptr; }
    CCritSec& SiteLock() override { return m_Lock; }
    IZerlaAlgorithm* SiteAlgorithmAccess() override { return this; }

private:
    std::unique_ptr<cALGORITHM> m_Algorithm;
    cNspShell m_Native;
    CCritSec m_Lock;
};

std::unique_ptr<SynthSite> makeSite()
{
    HRESULT hr = S_OK;
    cALGORITHM* alg = CreateK3Algorithm(k3::kCodeNIDS, kHostNative, nullptr, &hr);
    EXPECT_NE(alg, nullptr);
    return std::make_unique<SynthSite>(alg);
}

TEST(SoftSynthAdaptor, ConnectTakesTheTempoMapAndTheOptionalConverter)
{
    struct Case {
        bool tempoMap, converter;
        HRESULT connect;
        bool connected;
    };
    const Case cases[] = {{true, true, S_OK, true}, {true, false, S_OK, true}, {false, true, E_NOINTERFACE, false}};
    for (const Case& c : cases) {
        auto site = makeSite();
        HostTempoMap host;
        host.withTempoMap = c.tempoMap;
        host.withConverter = c.converter;
        host.AddRef(); // the reference Connect releases
        EXPECT_EQ(site->Connect(static_cast<IMfxTempoMap*>(&host)), c.connect);
        EXPECT_EQ(site->IsConnected(), c.connected);
        const ULONG held = (c.tempoMap ? 1 : 0) + (c.tempoMap && c.converter ? 1 : 0);
        EXPECT_EQ(host.refs.load(), 1 + held);
        if (c.connected) {
            host.AddRef();
            EXPECT_EQ(site->Connect(static_cast<IMfxTempoMap*>(&host)), E_UNEXPECTED);
            host.Release(); // not taken: the second Connect failed first
        }
        EXPECT_EQ(site->Disconnect(), S_OK);
        EXPECT_FALSE(site->IsConnected());
        EXPECT_EQ(host.refs.load(), 1u);
    }
}

// The tempo in force at the stream position reaches the algorithm once per
// change, in beats per minute; without a time converter there is no
// position to look it up at.
TEST(SoftSynthAdaptor, FollowsTheHostTempoAtTheStreamPosition)
{
    auto site = makeSite();
    HostTempoMap host;
    host.AddRef();
    ASSERT_EQ(site->Connect(static_cast<IMfxTempoMap*>(&host)), S_OK);
    ASSERT_EQ(site->Start(0), S_OK);
    EXPECT_TRUE(site->IsActive());
    const int64_t change = host.TicksToSamples(kTempoChange);
    struct Step {
        int64_t frames;
        double tempo;
    };
    for (const Step& s : {Step{0, 120.0}, Step{change - 1, 120.0}, Step{change, 90.0}, Step{change * 2, 90.0}}) {
        site->FollowTempo(s.frames);
        EXPECT_EQ(site->GetHostTempo(), s.tempo) << s.frames;
    }
    site->Disconnect();

    // Started a beat in, the stream's frames lie that much further on.
    auto later = makeSite();
    host.AddRef();
    ASSERT_EQ(later->Connect(static_cast<IMfxTempoMap*>(&host)), S_OK);
    ASSERT_EQ(later->Start(kTempoChange - kTicksPerBeat), S_OK);
    later->FollowTempo(change / 2 - 1);
    EXPECT_EQ(later->GetHostTempo(), 120.0);
    later->FollowTempo(change / 2);
    EXPECT_EQ(later->GetHostTempo(), 90.0);
    later->Disconnect();

    // Only a tempo map: milliseconds, but no musical position.
    auto mapOnly = makeSite();
    HostTempoMap plain;
    plain.withConverter = false;
    plain.AddRef();
    ASSERT_EQ(mapOnly->Connect(static_cast<IMfxTempoMap*>(&plain)), S_OK);
    mapOnly->FollowTempo(0);
    EXPECT_EQ(mapOnly->GetHostTempo(), 0.0);
    mapOnly->Disconnect();
}

TEST(SoftSynthAdaptor, TransportEventsAndChannels)
{
    auto site = makeSite();
    const MfxEvent note{0, 10, 0x90, 60, 100};
    const MfxEventList events{1, &note};
    const MfxMidiBytes bytes{0, {0xB0, 7, 100}};
    const MfxBufferList buffers{1, &bytes};
    // These components do not listen to MIDI: the events are declined.
    EXPECT_EQ(site->AddEvents(0, 0, 1, &events), S_FALSE);
    EXPECT_EQ(site->AddMidiBytes(1, &buffers), S_FALSE);
    EXPECT_TRUE(site->GetPendingEvents().empty());

    HostTempoMap host;
    host.withConverter = false;
    host.AddRef();
    ASSERT_EQ(site->Connect(static_cast<IMfxTempoMap*>(&host)), S_OK);
    ASSERT_EQ(site->Start(kTicksPerBeat), S_OK); // half a second in: 22050 samples
    EXPECT_TRUE(site->IsActive());
    EXPECT_EQ(site->Reposition(0, kTicksPerBeat), S_OK);
    EXPECT_EQ(site->Stop(0), S_OK);
    EXPECT_FALSE(site->IsActive());

    int32_t* channels = nullptr;
    int32_t count = 0;
    ASSERT_EQ(site->GetChannels(&channels, &count), S_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(channels[0], 0);
    CoTaskMemFree(channels);
    EXPECT_EQ(site->GetChannels(nullptr, &count), E_POINTER);

    struct Patch {
        int32_t bank, patch;
        HRESULT hr;
    };
    for (const Patch& p : {Patch{-1, -1, S_OK}, Patch{0x3FFF, 127, S_OK}, Patch{-2, 0, E_INVALIDARG},
                           Patch{0x4000, 0, E_INVALIDARG}, Patch{0, 128, E_INVALIDARG}, Patch{0, -2, E_INVALIDARG}}) {
        EXPECT_EQ(site->CheckBankPatch(p.bank, p.patch), p.hr) << p.bank << " " << p.patch;
        EXPECT_EQ(site->CheckBankPatchNames(p.bank, p.patch), p.hr);
    }
    char name[64] = {};
    EXPECT_EQ(site->GetPatchName(0, 0, name), E_NOTIMPL);
    const MfxNotifyEvent notify{1, 0, 0x03, 0x0F};
    EXPECT_EQ(site->OnEvent(&notify), S_OK);
    EXPECT_EQ(site->OnEvent(nullptr), E_POINTER);
    site->Disconnect();
}

} // namespace
