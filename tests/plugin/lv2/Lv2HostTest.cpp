// Lv2HostTest.cpp - the k3.lv2 bundle in a small lilv host of our own: block
// sizes, state round trip, run() allocating nothing while parameters move,
// smoothing, the meters, the mode enumerations, and the module's registry.
#include "AllocationCounter.h"
#include "IGetPlugInCore.h"
#include "IZerlaAlgorithm.h"
#include "K3Lv2Instance.h"

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace {

constexpr double kRate = 44100.0;

struct UridMap {
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto& ids = static_cast<UridMap*>(h)->ids;
                         auto [it, added] = ids.emplace(uri, LV2_URID(ids.size() + 1));
                         return it->second;
                     }};
    LV2_Feature feature{LV2_URID__map, &map};
    const LV2_Feature* features[2] = {&feature, nullptr};
};

struct World {
    LilvWorld* world = lilv_world_new();
    World()
    {
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, K3_LV2_BUNDLE "/");
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
    }
    ~World() { lilv_world_free(world); }
};

World& world()
{
    static World w;
    return w;
}

// The bundle's plug-in of that URI, and its port of that symbol (null when
// there is none).
const LilvPlugin* pluginOf(const char* uri)
{
    LilvNode* u = lilv_new_uri(world().world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world().world), u);
    lilv_node_free(u);
    return plugin;
}

const LilvPort* portOf(const LilvPlugin* plugin, const char* symbol)
{
    LilvNode* s = lilv_new_string(world().world, symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, s);
    lilv_node_free(s);
    return port;
}

// A stereo test signal that moves both the mid and the side.
std::vector<float> signal(size_t frames, int channel)
{
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = float(0.5 * std::sin(0.031 * double(i) * (channel + 1)) + 0.2 * std::sin(0.0023 * double(i)));
    return out;
}

// One plug-in instance with its ports connected to buffers of this object.
class Host {
public:
    explicit Host(const char* uri, uint32_t maxBlock = 4096)
    {
        m_plugin = pluginOf(uri);
        if (m_plugin == nullptr)
            return;
        m_instance = lilv_plugin_instantiate(m_plugin, kRate, m_urid.features);
        if (m_instance == nullptr)
            return;
        const uint32_t n = lilv_plugin_get_num_ports(m_plugin);
        m_controls.assign(n, 0.0f);
        std::vector<float> mins(n), maxs(n), defs(n);
        lilv_plugin_get_port_ranges_float(m_plugin, mins.data(), maxs.data(), defs.data());
        for (uint32_t i = 0; i < n; ++i)
            if (!std::isnan(defs[i]))
                m_controls[i] = defs[i];
        for (auto& b : m_audio)
            b.assign(maxBlock, 0.0f);
        for (uint32_t i = 0; i < n; ++i)
            lilv_instance_connect_port(m_instance, i, i < 4 ? m_audio[i].data() : &m_controls[i]);
        lilv_instance_activate(m_instance);
    }
    ~Host()
    {
        if (m_instance) {
            lilv_instance_deactivate(m_instance);
            lilv_instance_free(m_instance);
        }
    }
    bool ok() const { return m_instance != nullptr; }
    void restart()
    {
        lilv_instance_deactivate(m_instance);
        lilv_instance_activate(m_instance);
    }
    LilvInstance* instance() const { return m_instance; }
    const LilvPlugin* plugin() const { return m_plugin; }
    const LV2_Feature* const* features() const { return m_urid.features; }
    LV2_URID_Map* map() { return &m_urid.map; }

    float& control(const char* symbol)
    {
        const LilvPort* p = portOf(m_plugin, symbol);
        static float none = 0;
        return p ? m_controls[lilv_port_get_index(m_plugin, p)] : none;
    }
    void setControl(uint32_t index, float v) { m_controls[index] = v; }

    // [the test's audio thread] One block through run().
    void runBlock(const float* l, const float* r, uint32_t frames, float* outL, float* outR)
    {
        std::memcpy(m_audio[0].data(), l, frames * sizeof(float));
        std::memcpy(m_audio[1].data(), r, frames * sizeof(float));
        lilv_instance_run(m_instance, frames);
        std::memcpy(outL, m_audio[2].data(), frames * sizeof(float));
        std::memcpy(outR, m_audio[3].data(), frames * sizeof(float));
    }

    // The whole signal in blocks of `block` frames; left then right.
    std::vector<float> process(const std::vector<float>& l, const std::vector<float>& r, uint32_t block)
    {
        std::vector<float> out(l.size() * 2);
        for (size_t at = 0; at < l.size(); at += block) {
            const uint32_t n = uint32_t(std::min<size_t>(block, l.size() - at));
            runBlock(&l[at], &r[at], n, &out[at], &out[l.size() + at]);
        }
        return out;
    }

private:
    UridMap m_urid;
    const LilvPlugin* m_plugin = nullptr;
    LilvInstance* m_instance = nullptr;
    std::vector<float> m_controls;
    std::vector<float> m_audio[4];
};

// The host's saved state of an instance (its input ports' values and the
// plug-in's own state), and that state restored into an instance.
LilvState* saveState(Host& h)
{
    auto getValue = [](const char* symbol, void* data, uint32_t* size, uint32_t* type) -> const void* {
        Host* host = static_cast<Host*>(data);
        *size = sizeof(float);
        *type = host->map()->map(host->map()->handle, LV2_ATOM__Float);
        return &host->control(symbol);
    };
    return lilv_state_new_from_instance(h.plugin(), h.instance(), h.map(), nullptr, nullptr, nullptr, nullptr,
                                        getValue, &h, 0, h.features());
}

void restoreState(const LilvState* state, Host& h)
{
    auto setValue = [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
        if (size == sizeof(float))
            std::memcpy(&static_cast<Host*>(data)->control(symbol), value, sizeof(float));
    };
    lilv_state_restore(state, h.instance(), setValue, &h, 0, h.features());
}

// The first `count` words of the coefficient block the instance's kernel
// runs on, as the filter hands its processing core over.
std::vector<uint32_t> coefficientWords(Host& h, size_t count)
{
    auto* view = static_cast<k3lv2::InstanceView*>(lilv_instance_get_handle(h.instance()));
    void* p = nullptr;
    if (view == nullptr || FAILED(view->filter->QueryInterface(IID_IGetPlugInCore, &p)))
        return {};
    auto* core = static_cast<IGetPlugInCore*>(p);
    SPlugInCore c{};
    std::vector<uint32_t> words;
    if (SUCCEEDED(core->GetPlugInCore(&c)) && c.coefs != nullptr) {
        words.resize(count);
        std::memcpy(words.data(), c.coefs, count * sizeof(uint32_t));
    }
    core->Release();
    return words;
}

// The filter object behind an instance, as the bundle's UI reaches it.
IZerlaAlgorithm* algorithmOf(Host& h)
{
    auto* view = static_cast<k3lv2::InstanceView*>(lilv_instance_get_handle(h.instance()));
    void* p = nullptr;
    if (view == nullptr || FAILED(view->filter->QueryInterface(IID_IZerlaAlgorithm, &p)))
        return nullptr;
    return static_cast<IZerlaAlgorithm*>(p);
}

struct Setting {
    const char* uri;
    std::vector<std::pair<const char*, float>> controls;
};

const Setting kSettings[] = {
    {"urn:k3:shuffler", {{"width", 1.6f}, {"shuffle", 2.2f}, {"sf", 900.0f}, {"base_trim", 1.5f}, {"vol", -3.0f}}},
    {"urn:k3:imager", {{"width", 0.4f}, {"rotation", 20.0f}, {"asymmetry", -30.0f}}},
    {"urn:k3:ms", {}},
};

class Lv2Component : public ::testing::TestWithParam<Setting> {};

// With nothing moving, how the host cuts the stream into blocks changes no
// sample; and the component really processed (its output is not its input).
TEST_P(Lv2Component, BlockSizesGiveIdenticalOutput)
{
    const Setting& s = GetParam();
    constexpr uint32_t kFrames = 9000;
    const std::vector<float> l = signal(kFrames, 0), r = signal(kFrames, 1);
    std::vector<std::vector<float>> outs;
    // One block of the whole signal first, then 1, 17, 4096 and random sizes
    // (0: sizes from 1 to 2048 drawn from a fixed seed).
    for (uint32_t block : {kFrames, 1u, 17u, 4096u, 0u}) {
        Host host(s.uri, kFrames);
        ASSERT_TRUE(host.ok()) << s.uri;
        for (const auto& [symbol, v] : s.controls)
            host.control(symbol) = v;
        if (block != 0) {
            outs.push_back(host.process(l, r, block));
            continue;
        }
        std::mt19937 draw(1234);
        std::vector<float> out(2 * kFrames);
        for (uint32_t at = 0; at < kFrames;) {
            const uint32_t n = std::min(kFrames - at, std::uniform_int_distribution<uint32_t>(1, 2048)(draw));
            host.runBlock(&l[at], &r[at], n, &out[at], &out[kFrames + at]);
            at += n;
        }
        outs.push_back(out);
    }
    for (size_t i = 1; i < outs.size(); ++i)
        EXPECT_EQ(outs[i], outs[0]) << i;
    std::vector<float> input(l);
    input.insert(input.end(), r.begin(), r.end());
    EXPECT_NE(outs[0], input);
}

// The saved state, restored into a new instance, sounds the same.
TEST_P(Lv2Component, StateRoundTrip)
{
    const Setting& s = GetParam();
    const std::vector<float> l = signal(4000, 0), r = signal(4000, 1);
    Host a(s.uri);
    ASSERT_TRUE(a.ok());
    for (const auto& [symbol, v] : s.controls)
        a.control(symbol) = v;
    a.process(l, r, 512); // the settings reach the module
    LilvState* state = saveState(a);
    ASSERT_NE(state, nullptr);
    EXPECT_GT(lilv_state_get_num_properties(state), 0u);

    Host b(s.uri);
    ASSERT_TRUE(b.ok());
    restoreState(state, b);
    lilv_state_free(state);
    a.restart(); // the filters' memory of what a heard is not state
    EXPECT_EQ(a.process(l, r, 512), b.process(l, r, 512));
}

// Both setups travel in the saved state, and which one is active: restored
// into a new instance, B sounds as it did, and switching both instances to A
// gives A's sound, which is not B's.
TEST(Lv2State, BothSetupsSurviveTheSavedState)
{
    const std::vector<float> l = signal(4000, 0), r = signal(4000, 1);
    Host a("urn:k3:shuffler");
    ASSERT_TRUE(a.ok());
    a.control("width") = 2.5f;
    a.process(l, r, 512);
    IZerlaAlgorithm* algA = algorithmOf(a);
    ASSERT_NE(algA, nullptr);
    ASSERT_EQ(algA->SetActiveSetup(1), S_OK);
    a.control("width") = 0.5f;
    a.control("vol") = -6.0f;
    a.process(l, r, 512);
    LilvState* state = saveState(a);
    ASSERT_NE(state, nullptr);

    Host b("urn:k3:shuffler");
    ASSERT_TRUE(b.ok());
    restoreState(state, b);
    lilv_state_free(state);
    IZerlaAlgorithm* algB = algorithmOf(b);
    ASSERT_NE(algB, nullptr);
    EXPECT_EQ(algB->GetActiveSetup(), 1);
    a.restart();
    const std::vector<float> soundB = a.process(l, r, 512);
    EXPECT_EQ(b.process(l, r, 512), soundB);

    ASSERT_EQ(algA->SetActiveSetup(0), S_OK);
    ASSERT_EQ(algB->SetActiveSetup(0), S_OK);
    a.restart();
    b.restart();
    const std::vector<float> soundA = a.process(l, r, 512);
    EXPECT_EQ(b.process(l, r, 512), soundA);
    EXPECT_NE(soundA, soundB);
    algA->Release();
    algB->Release();
}

// run() allocates nothing over 10 000 calls: with the parameters still (the
// meters refreshed on their period), and with a parameter moving at every
// call, switches flipping and ramps restarted before they end (their steps
// included).
long allocationsInRun(const Setting& s, bool moveParameters)
{
    Host host(s.uri, 256);
    if (!host.ok())
        return -1;
    const std::vector<float> l = signal(256, 0), r = signal(256, 1);
    std::vector<float> outL(256), outR(256);
    const uint32_t ports = lilv_plugin_get_num_ports(host.plugin());
    std::vector<float> mins(ports), maxs(ports), defs(ports);
    lilv_plugin_get_port_ranges_float(host.plugin(), mins.data(), maxs.data(), defs.data());
    LilvNode* input = lilv_new_uri(world().world, LV2_CORE__InputPort);
    LilvNode* control = lilv_new_uri(world().world, LV2_CORE__ControlPort);
    std::vector<uint32_t> moving;
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* p = lilv_plugin_get_port_by_index(host.plugin(), i);
        if (lilv_port_is_a(host.plugin(), p, input) && lilv_port_is_a(host.plugin(), p, control))
            moving.push_back(i);
    }
    lilv_node_free(input);
    lilv_node_free(control);
    host.runBlock(l.data(), r.data(), 256, outL.data(), outR.data()); // first use of everything

    k3test::startCountingAllocations();
    for (int block = 0; block < 10000; ++block) {
        if (moveParameters && !moving.empty()) {
            const uint32_t i = moving[size_t(block) % moving.size()];
            const float k = float((block / int(moving.size())) % 5) / 4.0f;
            host.setControl(i, mins[i] + (maxs[i] - mins[i]) * k);
        }
        host.runBlock(l.data(), r.data(), block % 3 == 0 ? 256 : 33, outL.data(), outR.data());
    }
    return k3test::stopCountingAllocations();
}

TEST_P(Lv2Component, RunAllocatesNothingWithParametersStill) { EXPECT_EQ(allocationsInRun(GetParam(), false), 0); }

TEST_P(Lv2Component, RunAllocatesNothingWhileParametersMove) { EXPECT_EQ(allocationsInRun(GetParam(), true), 0); }

// A moved control glides: after the gain jumps from its bottom to its top
// the output climbs through levels between the two over about 20 ms, and
// from then on is that of an instance that ran at the top all along; before
// the move it is that of one that stayed at the bottom.
TEST(Lv2Smoothing, GainMovesInStepsToTheNewValue)
{
    constexpr uint32_t kMove = 4096, kFrames = 8192, kBlock = 256;
    const std::vector<float> l = signal(kFrames, 0), r = signal(kFrames, 1);
    auto run = [&](float before, float after) {
        Host host("urn:k3:shuffler", kBlock);
        EXPECT_TRUE(host.ok());
        std::vector<float> out(kFrames);
        std::vector<float> right(kBlock);
        for (uint32_t at = 0; at < kFrames; at += kBlock) {
            host.control("vol") = at < kMove ? before : after;
            host.runBlock(&l[at], &r[at], kBlock, &out[at], right.data());
        }
        return out;
    };
    const std::vector<float> low = run(-24.0f, -24.0f), high = run(0.0f, 0.0f), moved = run(-24.0f, 0.0f);
    const auto slice = [](const std::vector<float>& v, uint32_t from, uint32_t to) {
        return std::vector<float>(v.begin() + from, v.begin() + to);
    };
    EXPECT_EQ(slice(moved, 0, kMove), slice(low, 0, kMove));
    // 20 ms at 44.1 kHz is 882 frames; the steps come every 32.
    EXPECT_EQ(slice(moved, kMove + 1024, kFrames), slice(high, kMove + 1024, kFrames));
    // Within the glide the gain lies strictly between, and rises.
    double lastRatio = 0.0;
    int rises = 0;
    for (uint32_t at = kMove; at < kMove + 896; at += 64) {
        double m = 0.0, h = 0.0;
        for (uint32_t i = at; i < at + 64; ++i) {
            m += std::fabs(moved[i]);
            h += std::fabs(high[i]);
        }
        const double ratio = m / h;
        EXPECT_GT(ratio, 0.06) << at;
        EXPECT_LT(ratio, 0.999) << at;
        rises += ratio > lastRatio ? 1 : 0;
        lastRatio = ratio;
    }
    EXPECT_EQ(rises, 14);
}

// A Width step from 0 to 3 in the middle of a sine does not click. The glide
// goes in 28 steps (20 ms in 32-frame sub-blocks at 44.1 kHz), and each step
// leaves a small edge of its own, at most its share of the whole change: so
// no sample-to-sample jump of the output exceeds the sine's own at either
// setting by more than one step's share (a step straight from 0 to 3 jumps
// by the whole change, six times the sine's own here). And the glide ends on
// the static setting's coefficients: the live coefficient block the kernel
// runs on is, word for word, that of an instance set to 3 all along.
TEST(Lv2Smoothing, WidthStepGlidesWithoutAClickAndEndsOnTheStaticCoefficients)
{
    constexpr uint32_t kMove = 4096, kFrames = 8192, kBlock = 256;
    std::vector<float> l(kFrames), r(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) {
        const double phase = 2.0 * M_PI * 1000.0 * double(i) / kRate;
        l[i] = float(0.25 * std::sin(phase));
        r[i] = float(0.25 * std::sin(phase + 1.0)); // a side for Width to act on
    }
    const auto largestJump = [](const std::vector<float>& v, uint32_t from, uint32_t to) {
        double most = 0.0;
        for (uint32_t i = from + 1; i < to; ++i)
            most = std::max(most, std::fabs(double(v[i]) - double(v[i - 1])));
        return most;
    };
    struct Run {
        std::unique_ptr<Host> host;
        std::vector<float> left, right;
    };
    const auto run = [&](float before, float after) {
        Run out{std::make_unique<Host>("urn:k3:shuffler", kBlock), std::vector<float>(kFrames),
                std::vector<float>(kFrames)};
        EXPECT_TRUE(out.host->ok());
        for (uint32_t at = 0; at < kFrames; at += kBlock) {
            out.host->control("width") = at < kMove ? before : after;
            out.host->runBlock(&l[at], &r[at], kBlock, &out.left[at], &out.right[at]);
        }
        return out;
    };
    Run narrow = run(0.0f, 0.0f), wide = run(3.0f, 3.0f), moved = run(0.0f, 3.0f);
    constexpr double kSteps = 28;
    for (const auto& [channel, still0, still3] :
         {std::tuple{&moved.left, &narrow.left, &wide.left}, std::tuple{&moved.right, &narrow.right, &wide.right}}) {
        const double own = std::max(largestJump(*still0, 64, kFrames), largestJump(*still3, 64, kFrames));
        double change = 0.0;
        for (uint32_t i = kMove; i < kFrames; ++i)
            change = std::max(change, std::fabs(double((*still3)[i]) - double((*still0)[i])));
        EXPECT_LE(largestJump(*channel, kMove - 1, kFrames), own + change / kSteps);
        EXPECT_NE(*channel, *still3); // it glided rather than jumped
    }

    const std::vector<uint32_t> movedWords = coefficientWords(*moved.host, K3SH_COEFS);
    ASSERT_EQ(movedWords.size(), size_t(K3SH_COEFS));
    EXPECT_EQ(movedWords, coefficientWords(*wide.host, K3SH_COEFS));
    EXPECT_NE(movedWords, coefficientWords(*narrow.host, K3SH_COEFS));
}

// The module keeps its registry in memory by a setting of its own: the
// host's K3_REGISTRY is left as it was and the file it names is never made.
TEST(Lv2Module, LeavesTheHostsRegistryAndEnvironmentAlone)
{
    char dir[] = "/tmp/k3-lv2-registry.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/registry.sqlite3";
    const char* before = std::getenv("K3_REGISTRY");
    const std::string saved = before ? before : "";
    setenv("K3_REGISTRY", file.c_str(), 1);
    for (const Setting& s : kSettings) {
        Host host(s.uri);
        EXPECT_TRUE(host.ok()) << s.uri;
        host.process(signal(64, 0), signal(64, 1), 64);
    }
    const char* after = std::getenv("K3_REGISTRY");
    EXPECT_EQ(after ? std::string(after) : "", file);
    EXPECT_NE(access(file.c_str(), F_OK), 0) << file << " was created";
    if (before)
        setenv("K3_REGISTRY", saved.c_str(), 1);
    else
        unsetenv("K3_REGISTRY");
    rmdir(dir);
}

// The held peaks and over lights do not depend on how the host cuts the
// stream: one loud sample among quiet ones shows on the meters whether it
// falls in a block right before a refresh or long after one.
TEST(Lv2Meters, HeldPeaksIndependentOfBlockSize)
{
    std::vector<float> l(20000, 0.001f), r(20000, -0.001f);
    l[5003] = 1.5f;
    r[5003] = 0.25f;
    std::vector<std::vector<float>> meters;
    for (uint32_t block : {1u, 61u, 4096u}) {
        Host host("urn:k3:shuffler");
        ASSERT_TRUE(host.ok());
        host.process(l, r, block);
        meters.push_back({host.control("peak_l"), host.control("peak_r"), host.control("over_l"),
                          host.control("over_r")});
    }
    EXPECT_GT(meters[0][0], -1.0f);
    EXPECT_EQ(meters[0][2], 1.0f);
    EXPECT_EQ(meters[0], meters[1]);
    EXPECT_EQ(meters[0], meters[2]);
}

// The input and meter modes are enumerations whose scale points carry the
// module's display texts; the MS matrix, whose sound no parameter changes,
// has neither.
TEST(Lv2Modes, EnumerationsLabelledWithDisplayTexts)
{
    struct Case {
        const char* uri;
        const char* symbol;
        std::vector<std::string> labels; // by state; empty: no such port
    };
    const Case cases[] = {
        {"urn:k3:shuffler", "ms_mode", {"L-input-R", "M-input-S"}},
        {"urn:k3:shuffler", "vu_mode", {"L  out  R", "M  out  S"}},
        {"urn:k3:imager", "vu_mode", {"L  out  R", "M  out  S"}},
        {"urn:k3:ms", "ms_mode", {}},
        {"urn:k3:ms", "vu_mode", {}},
    };
    LilvWorld* w = world().world;
    LilvNode* enumeration = lilv_new_uri(w, LV2_CORE__enumeration);
    for (const Case& c : cases) {
        const LilvPlugin* plugin = pluginOf(c.uri);
        ASSERT_NE(plugin, nullptr) << c.uri;
        const LilvPort* port = portOf(plugin, c.symbol);
        if (c.labels.empty()) {
            EXPECT_EQ(port, nullptr) << c.uri << " " << c.symbol;
            continue;
        }
        ASSERT_NE(port, nullptr) << c.uri << " " << c.symbol;
        EXPECT_TRUE(lilv_port_has_property(plugin, port, enumeration)) << c.uri << " " << c.symbol;
        std::vector<std::string> labels(c.labels.size());
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        LILV_FOREACH (scale_points, i, points) {
            const LilvScalePoint* p = lilv_scale_points_get(points, i);
            const long state = std::lround(lilv_node_as_float(lilv_scale_point_get_value(p)));
            ASSERT_TRUE(state >= 0 && size_t(state) < labels.size()) << c.symbol << " " << state;
            labels[size_t(state)] = lilv_node_as_string(lilv_scale_point_get_label(p));
        }
        lilv_scale_points_free(points);
        EXPECT_EQ(labels, c.labels) << c.uri << " " << c.symbol;
    }
    lilv_node_free(enumeration);
}

// The meter mode reaches the module from its port: a signal with no side
// shows silence on the right meter once the meters measure mid and side,
// and the same level on both in left/right mode.
TEST(Lv2Modes, MeterModeMovesTheMeters)
{
    const std::vector<float> mono = signal(8192, 0);
    for (const float mode : {0.0f, 1.0f}) {
        Host host("urn:k3:shuffler");
        ASSERT_TRUE(host.ok());
        host.control("vu_mode") = mode;
        host.process(mono, mono, 512);
        const float left = host.control("peak_l"), right = host.control("peak_r");
        EXPECT_GT(left, -20.0f) << mode;
        if (mode == 0.0f)
            EXPECT_FLOAT_EQ(right, left);
        else
            EXPECT_LE(right, -144.0f);
    }
}

// A stereo 32-bit float WAV of the two channels, as k3 reads it.
void writeFloatWav(const std::string& path, const std::vector<float>& l, const std::vector<float>& r)
{
    const auto u32 = [](std::ofstream& f, uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [](std::ofstream& f, uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(l.size() * 8);
    std::ofstream f(path, std::ios::binary);
    f.write("RIFF", 4);
    u32(f, 36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(f, 16);
    u16(f, 3); // IEEE float
    u16(f, 2);
    u32(f, uint32_t(kRate));
    u32(f, uint32_t(kRate) * 8);
    u16(f, 8);
    u16(f, 32);
    f.write("data", 4);
    u32(f, bytes);
    for (size_t i = 0; i < l.size(); ++i) {
        f.write(reinterpret_cast<const char*>(&l[i]), 4);
        f.write(reinterpret_cast<const char*>(&r[i]), 4);
    }
}

// The interleaved float samples of a WAV file's data chunk.
std::vector<float> readFloatWavSamples(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("data");
    if (at == std::string::npos || at + 8 > bytes.size())
        return {};
    std::vector<float> out((bytes.size() - at - 8) / 4);
    std::memcpy(out.data(), bytes.data() + at + 8, out.size() * 4);
    return out;
}

// Every factory preset is an LV2 preset that lilv finds, and a host that
// applies it (restoring its port values, as hosts do) hears what
// `k3 process --preset` writes, sample for sample.
TEST(Lv2Presets, EveryPresetSoundsAsK3ProcessWithIt)
{
    char dir[] = "/tmp/k3-lv2-presets.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string work = dir;
    const std::vector<float> l = signal(6000, 0), r = signal(6000, 1);
    writeFloatWav(work + "/in.wav", l, r);

    LilvWorld* w = world().world;
    LilvNode* presetClass = lilv_new_uri(w, LV2_PRESETS__Preset);
    const struct {
        const char* uri;
        const char* component;
        size_t presets;
    } plugins[] = {{"urn:k3:shuffler", "shuffler", 7}, {"urn:k3:imager", "imager", 5}, {"urn:k3:ms", "ms", 5}};
    for (const auto& p : plugins) {
        const LilvPlugin* plugin = pluginOf(p.uri);
        ASSERT_NE(plugin, nullptr) << p.uri;
        LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
        EXPECT_EQ(lilv_nodes_size(presets), p.presets) << p.uri;
        LILV_FOREACH (nodes, i, presets) {
            const LilvNode* preset = lilv_nodes_get(presets, i);
            lilv_world_load_resource(w, preset);
            Host host(p.uri);
            ASSERT_TRUE(host.ok());
            LilvState* state = lilv_state_new_from_world(w, host.map(), preset);
            ASSERT_NE(state, nullptr) << lilv_node_as_uri(preset);
            const std::string label = lilv_state_get_label(state);
            restoreState(state, host);
            lilv_state_free(state);
            const std::vector<float> planar = host.process(l, r, 1024);

            const std::string out = work + "/" + p.component + ".wav";
            const std::string command = "K3_REGISTRY='" + work + "/registry.sqlite3' '" K3_BINARY "' process '" +
                                        work + "/in.wav' '" + out + "' --component " + p.component + " --preset '" +
                                        label + "' --format float --quiet";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            const std::vector<float> k3 = readFloatWavSamples(out);
            ASSERT_EQ(k3.size(), l.size() * 2) << label;
            std::vector<float> interleaved(l.size() * 2);
            for (size_t f = 0; f < l.size(); ++f) {
                interleaved[2 * f] = planar[f];
                interleaved[2 * f + 1] = planar[l.size() + f];
            }
            EXPECT_EQ(std::memcmp(interleaved.data(), k3.data(), k3.size() * 4), 0) << p.uri << ": " << label;
        }
        lilv_nodes_free(presets);
    }
    lilv_node_free(presetClass);
    std::filesystem::remove_all(work);
}

// What a host reads of the ports: units, ranges and properties, as a table
// over the three plug-ins (the MS matrix has no controls: audio and latency).
TEST(Lv2Ports, UnitsRangesAndPropertiesAsHostsReadThem)
{
    struct Expected {
        const char* uri;
        const char* symbol;
        const char* unit; // units:..., "" for none
        float minimum, maximum;
        const char* property; // a port property URI, "" for none
    };
    const std::string units = "http://lv2plug.in/ns/extensions/units#";
    const Expected table[] = {
        {"urn:k3:shuffler", "vol", "db", -24.0f, 0.0f, ""},
        {"urn:k3:shuffler", "width", "coef", 0.0f, 3.0f, ""},
        {"urn:k3:shuffler", "sf", "hz", 350.0f, 1400.0f, "http://lv2plug.in/ns/ext/port-props#logarithmic"},
        {"urn:k3:shuffler", "rotation", "degree", -45.0f, 45.0f, ""},
        {"urn:k3:shuffler", "swap", "", 0.0f, 1.0f, "http://lv2plug.in/ns/lv2core#toggled"},
        {"urn:k3:shuffler", "ms_mode", "", 0.0f, 1.0f, "http://lv2plug.in/ns/lv2core#enumeration"},
        {"urn:k3:shuffler", "peak_l", "db", -144.0f, 24.0f, ""},
        {"urn:k3:shuffler", "over_r", "", 0.0f, 1.0f, "http://lv2plug.in/ns/lv2core#toggled"},
        {"urn:k3:shuffler", "latency", "frame", 0.0f, 65536.0f, "http://lv2plug.in/ns/lv2core#reportsLatency"},
        {"urn:k3:imager", "asymmetry", "degree", -90.0f, 90.0f, ""},
        {"urn:k3:imager", "vu_mode", "", 0.0f, 1.0f, "http://lv2plug.in/ns/lv2core#enumeration"},
        {"urn:k3:ms", "latency", "frame", 0.0f, 65536.0f, "http://lv2plug.in/ns/lv2core#reportsLatency"},
    };
    LilvWorld* w = world().world;
    LilvNode* unitKey = lilv_new_uri(w, (units + "unit").c_str());
    for (const Expected& e : table) {
        const LilvPlugin* plugin = pluginOf(e.uri);
        ASSERT_NE(plugin, nullptr) << e.uri;
        const LilvPort* port = portOf(plugin, e.symbol);
        ASSERT_NE(port, nullptr) << e.uri << " " << e.symbol;
        LilvNodes* unit = lilv_port_get_value(plugin, port, unitKey);
        const std::string got = unit && lilv_nodes_size(unit) ? lilv_node_as_uri(lilv_nodes_get_first(unit)) : "";
        lilv_nodes_free(unit);
        EXPECT_EQ(got, *e.unit ? units + e.unit : "") << e.symbol;
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        EXPECT_TRUE(min && max) << e.symbol; // outputs have no default
        if (min && max) {
            EXPECT_FLOAT_EQ(lilv_node_as_float(min), e.minimum) << e.symbol;
            EXPECT_FLOAT_EQ(lilv_node_as_float(max), e.maximum) << e.symbol;
        }
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
        if (*e.property) {
            LilvNode* property = lilv_new_uri(w, e.property);
            EXPECT_TRUE(lilv_port_has_property(plugin, port, property)) << e.symbol << " " << e.property;
            lilv_node_free(property);
        }
    }
    lilv_node_free(unitKey);
}

INSTANTIATE_TEST_SUITE_P(Components, Lv2Component, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                             std::string n = std::strrchr(info.param.uri, ':') + 1;
                             return n;
                         });

} // namespace
