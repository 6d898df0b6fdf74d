// Every loop implementation this processor runs gives what the plain
// per-frame loop gives, bit for bit: samples, states, meters, and nothing
// written outside the output records' samples.
//
// Each library is copied once per path and the copy opened with
// K3_KERNEL_PATH naming that path (a library reads it when it is loaded), so
// the code compared is the shipped library's own. A test copy of a library,
// built from the same modules, reports which loop each kernel then ran, to
// show that the requested loop is the one under test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "K3KernelPath.h"
#include "KernelLibrary.h"

using namespace k3test;
namespace fs = std::filesystem;

namespace {

std::vector<k3::KernelPath> runnablePaths()
{
    const k3::KernelPath widest = k3::processorPath(sizeof(void*) == 8 ? k3::KernelPath::Avx512 : k3::KernelPath::Sse2);
    std::vector<k3::KernelPath> paths;
    for (int p = 0; p <= static_cast<int>(widest); ++p)
        paths.push_back(static_cast<k3::KernelPath>(p));
    return paths;
}

// Copies of one library, one per path, opened with that path forced.
class PathCopies {
public:
    explicit PathCopies(const std::string& name)
    {
        dir_ = fs::temp_directory_path() / ("k3-kernel-paths-" + std::to_string(getpid()) + "-" + name);
        fs::create_directories(dir_);
        for (k3::KernelPath p : runnablePaths()) {
            const fs::path copy = dir_ / (name + "." + k3::kernelPathName(p) + K3_KERNEL_LIBRARY_SUFFIX);
            fs::copy_file(libraryPath(name), copy, fs::copy_options::overwrite_existing);
            setenv("K3_KERNEL_PATH", k3::kernelPathName(p), 1);
            libs_.emplace_back(p, std::make_unique<KernelLibrary>(copy.string()));
            unsetenv("K3_KERNEL_PATH");
        }
    }
    ~PathCopies()
    {
        libs_.clear();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::vector<std::pair<k3::KernelPath, std::unique_ptr<KernelLibrary>>>& libs() const { return libs_; }

private:
    fs::path dir_;
    std::vector<std::pair<k3::KernelPath, std::unique_ptr<KernelLibrary>>> libs_;
};

// One interleaved buffer in and one out, then (Planar...) four records of
// stride 1 as plug-in hosts hand separate channels, then random strides.
enum class Layout {
    InPlace,
    Separate,
    TrailingFrames,
    TrailingSample,
    AheadSample,
    PlanarInPlace,
    PlanarApart,
    PlanarCrossed,
    PlanarTrailing,
    PlanarAhead,
    PlanarSharedOutput,
    Strided
};

const char* layoutName(Layout l)
{
    switch (l) {
    case Layout::InPlace: return "in place";
    case Layout::Separate: return "separate";
    case Layout::TrailingFrames: return "trailing by frames";
    case Layout::TrailingSample: return "trailing by a sample";
    case Layout::AheadSample: return "ahead by a sample";
    case Layout::PlanarInPlace: return "channels in place";
    case Layout::PlanarApart: return "channels apart";
    case Layout::PlanarCrossed: return "channels crossed in place";
    case Layout::PlanarTrailing: return "channels trailing by samples";
    case Layout::PlanarAhead: return "channels ahead by a sample";
    case Layout::PlanarSharedOutput: return "channels into one output";
    case Layout::Strided: return "random strides";
    }
    return "?";
}

// Where the four records point in one arena of samples, with guard space
// around everything.
struct Placement {
    ptrdiff_t start[4]; // in0, in1, out0, out1 (arena indices)
    int32_t stride[4];
    size_t arenaSize;
};

Placement place(Layout layout, int frames, std::mt19937& rng)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const ptrdiff_t guard = 16 + pick(0, 7); // also varies the alignment
    const ptrdiff_t span = 2 * static_cast<ptrdiff_t>(frames);
    Placement p{};
    auto interleaved = [&](ptrdiff_t in, ptrdiff_t out) {
        p.start[0] = in;
        p.start[1] = in + 1;
        p.start[2] = out;
        p.start[3] = out + 1;
        for (auto& s : p.stride)
            s = 2;
    };
    switch (layout) {
    case Layout::InPlace:
        interleaved(guard, guard);
        p.arenaSize = guard + span + 16;
        break;
    case Layout::Separate:
        if (pick(0, 1)) {
            interleaved(guard, guard + span + pick(0, 9));
        } else {
            interleaved(guard + span + pick(0, 9), guard);
        }
        p.arenaSize = guard + 2 * span + 32;
        break;
    case Layout::TrailingFrames: {
        const int lag = pick(1, 5);
        interleaved(guard + 2 * lag, guard);
        p.arenaSize = guard + span + 2 * lag + 16;
        break;
    }
    case Layout::TrailingSample:
        interleaved(guard + 1, guard);
        p.arenaSize = guard + span + 17;
        break;
    case Layout::AheadSample:
        interleaved(guard, guard + 1);
        p.arenaSize = guard + span + 17;
        break;
    case Layout::PlanarInPlace:
    case Layout::PlanarApart:
    case Layout::PlanarCrossed:
    case Layout::PlanarTrailing:
    case Layout::PlanarAhead:
    case Layout::PlanarSharedOutput: {
        // Each channel in its own stretch of the arena, with room after it.
        const ptrdiff_t room = static_cast<ptrdiff_t>(frames) + 8 + pick(0, 5);
        for (auto& st : p.stride)
            st = 1;
        p.start[0] = guard;
        p.start[1] = guard + room;
        const int lag = pick(1, 5);
        switch (layout) {
        case Layout::PlanarInPlace:
            p.start[2] = p.start[0];
            p.start[3] = p.start[1];
            break;
        case Layout::PlanarApart:
            p.start[2] = guard + 3 * room;
            p.start[3] = guard + 2 * room;
            break;
        case Layout::PlanarCrossed:
            p.start[2] = p.start[1];
            p.start[3] = p.start[0];
            break;
        case Layout::PlanarTrailing:
            p.start[0] += lag;
            p.start[1] += lag;
            p.start[2] = guard;
            p.start[3] = guard + room;
            break;
        case Layout::PlanarAhead:
            p.start[2] = p.start[0] + 1;
            p.start[3] = p.start[1] + 1;
            break;
        default: // both outputs into one stretch, the right one a sample on
            p.start[2] = guard + 2 * room;
            p.start[3] = p.start[2] + 1;
            break;
        }
        p.arenaSize = guard + 4 * room + 16;
        break;
    }
    case Layout::Strided: {
        ptrdiff_t at = guard;
        const int strides[] = {-3, -2, -1, 1, 2, 3, 4};
        for (int r = 0; r < 4; ++r) {
            const int s = strides[pick(0, 6)];
            const ptrdiff_t reach = frames > 0 ? static_cast<ptrdiff_t>(std::abs(s)) * (frames - 1) : 0;
            p.stride[r] = s;
            p.start[r] = s > 0 ? at : at + reach;
            at += reach + 1 + pick(0, 5);
        }
        p.arenaSize = at + 16;
        break;
    }
    }
    return p;
}

template <typename S>
S randomSample(std::mt19937& rng);

template <>
float randomSample<float>(std::mt19937& rng)
{
    // Mostly ordinary values, sometimes the edges: signed zeros, full scale,
    // just under it, denormals, large values.
    static const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.99999994f, 1e-39f, -3e-42f, 1e30f, 1.5f};
    if (std::uniform_int_distribution<int>(0, 19)(rng) == 0)
        return specials[std::uniform_int_distribution<int>(0, 8)(rng)];
    return std::uniform_real_distribution<float>(-1.3f, 1.3f)(rng);
}

template <>
int16_t randomSample<int16_t>(std::mt19937& rng)
{
    return static_cast<int16_t>(rng());
}

Words randomCoefs(const KernelInfo& k, std::mt19937& rng)
{
    Words c(k.coefs);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (int i = 0; i < k.coefs; ++i)
        c.setFloat(i, d(rng));
    if (k.id == Kernel::SH || k.id == Kernel::Req) {
        // Keep the shelves stable so long blocks stay finite.
        c.setFloat(6, d(rng) * 0.99f).setFloat(9, d(rng) * 0.99f);
    }
    if (k.id == Kernel::Req) {
        c.setInt(11, std::uniform_int_distribution<int32_t>(0, 4000)(rng));
        c.setInt(12, std::uniform_int_distribution<int>(0, 1)(rng) ? -1 : static_cast<int32_t>(0xFFFFFF00u));
        c.setFloat(17, std::uniform_real_distribution<float>(0.0f, 1.0f)(rng));
    }
    return c;
}

Words randomStates(const KernelInfo& k, std::mt19937& rng)
{
    Words s(k.states);
    std::uniform_real_distribution<float> d(0.0f, 0.5f);
    for (int i = 0; i < k.states; ++i)
        s.setFloat(i, d(rng));
    if (k.id == Kernel::Req)
        for (int i : {6, 7, 8, 9, 10, 11, 14})
            s.setInt(i, std::uniform_int_distribution<int32_t>(-300, 300)(rng));
    return s;
}

template <typename S>
void call(K3ProcessFunc f, std::vector<S>& arena, const Placement& p, int frames, const Words& coefs, Words& states)
{
    ZerlaSoundBuf in[2], out[2];
    for (int r = 0; r < 2; ++r) {
        in[r] = {arena.data() + p.start[r], p.stride[r], formatOf<S>(), 0xDEAD, 0xBEEF};
        out[r] = {arena.data() + p.start[2 + r], p.stride[2 + r], 0x77, 0, 0};
    }
    int32_t produced = frames;
    f(in, 2, frames, out, 2, &produced, coefs.data(), states.data(), nullptr, 0);
    ASSERT_EQ(produced, frames);
}

int randomFrames(std::mt19937& rng)
{
    static const int fixed[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 63, 64, 65, 999};
    const int i = std::uniform_int_distribution<int>(0, 20)(rng);
    return i < 20 ? fixed[i] : std::uniform_int_distribution<int>(16, 3000)(rng);
}

struct PathCase {
    const char* library;
};

class FastPaths : public testing::TestWithParam<PathCase> {};

template <typename S>
void compareAllPaths(const PathCopies& copies, const KernelInfo& kernel, std::mt19937& rng, int rounds)
{
    const auto& libs = copies.libs();
    const KernelLibrary& plain = *libs.front().second;
    ASSERT_EQ(libs.front().first, k3::KernelPath::Scalar);
    const Layout layouts[] = {Layout::InPlace,        Layout::Separate,          Layout::TrailingFrames,
                              Layout::TrailingSample, Layout::AheadSample,       Layout::PlanarInPlace,
                              Layout::PlanarApart,    Layout::PlanarCrossed,     Layout::PlanarTrailing,
                              Layout::PlanarAhead,    Layout::PlanarSharedOutput, Layout::Strided};
    for (int round = 0; round < rounds; ++round) {
        const Layout layout = layouts[round % std::size(layouts)];
        const Words coefs = randomCoefs(kernel, rng);
        Words plainStates = randomStates(kernel, rng);
        std::vector<Words> pathStates(libs.size(), plainStates);
        // Three blocks in a row, so that states carry across calls.
        for (int block = 0; block < 3; ++block) {
            const int frames = randomFrames(rng);
            const Placement p = place(layout, frames, rng);
            std::vector<S> arena(p.arenaSize);
            for (auto& v : arena)
                v = randomSample<S>(rng);
            SCOPED_TRACE(std::string(kernel.symbol) + (sizeof(S) == 2 ? " int16, " : " float, ") +
                         layoutName(layout) + ", " + std::to_string(frames) + " frames, round " +
                         std::to_string(round) + ", block " + std::to_string(block));

            std::vector<S> expected = arena;
            call(plain[kernel.id], expected, p, frames, coefs, plainStates);
            // The plain loop writes nothing but the output records' samples.
            std::vector<bool> written(arena.size(), false);
            for (int n = 0; n < frames; ++n)
                for (int r = 2; r < 4; ++r)
                    written[p.start[r] + static_cast<ptrdiff_t>(n) * p.stride[r]] = true;
            for (size_t i = 0; i < arena.size(); ++i) {
                if (!written[i]) {
                    ASSERT_EQ(0, std::memcmp(&expected[i], &arena[i], sizeof(S))) << "sample " << i << " was touched";
                }
            }

            for (size_t l = 1; l < libs.size(); ++l) {
                SCOPED_TRACE(k3::kernelPathName(libs[l].first));
                std::vector<S> got = arena;
                call((*libs[l].second)[kernel.id], got, p, frames, coefs, pathStates[l]);
                for (size_t i = 0; i < got.size(); ++i) {
                    ASSERT_EQ(0, std::memcmp(&got[i], &expected[i], sizeof(S)))
                        << "sample " << i << ": " << +got[i] << " where the plain loop gives " << +expected[i]
                        << " (records start at " << p.start[0] << ", " << p.start[1] << ", " << p.start[2] << ", "
                        << p.start[3] << ")";
                }
                ASSERT_EQ(pathStates[l].w, plainStates.w);
            }
        }
    }
}

TEST_P(FastPaths, MatchThePlainLoopBitForBit)
{
    PathCopies copies(GetParam().library);
    if (copies.libs().size() < 2)
        GTEST_SKIP() << "this processor runs only the plain loop";
    std::mt19937 rng(20240601);
    for (const auto& kernel : kernels()) {
        // Six rounds of every layout.
        compareAllPaths<float>(copies, kernel, rng, 72);
        compareAllPaths<int16_t>(copies, kernel, rng, 72);
    }
}

// Infinities, NaNs and values whose products overflow, in one channel or
// both, beside overs; and held peaks below zero. The vector paths drop NaN
// readings from the peaks and overs, and start their peaks, with other
// instructions than the plain loop, and must still agree with it bit for
// bit, histories and outputs included.
TEST_P(FastPaths, EdgeSamplesAndStatesMatchThePlainLoop)
{
    PathCopies copies(GetParam().library);
    if (copies.libs().size() < 2)
        GTEST_SKIP() << "this processor runs only the plain loop";
    const auto& libs = copies.libs();
    const KernelLibrary& plain = *libs.front().second;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {nan, inf, -inf, 3e38f, -3e38f, 1.5f, -1.0f};
    std::mt19937 rng(7);
    for (const auto& kernel : kernels()) {
        for (int frames : {64, 1003}) {
            const Words coefs = randomCoefs(kernel, rng);
            Words startStates = randomStates(kernel, rng);
            const bool ordinary = frames == 64;
            if (ordinary) {
                // Held peaks below zero (a caller's odd state) give way to
                // any reading, whatever the reading's path.
                const std::map<Kernel, std::vector<int>> peakWords = {{Kernel::NSH, {2, 3}}, {Kernel::SH, {8, 9}}};
                if (auto it = peakWords.find(kernel.id); it != peakWords.end())
                    for (int i : it->second)
                        startStates.setFloat(i, -startStates.f(i) - 1e6f);
            }
            std::vector<float> input(2 * static_cast<size_t>(frames));
            for (auto& v : input)
                v = std::uniform_real_distribution<float>(-0.9f, 0.9f)(rng);
            // A few frames with one special sample, a few with two.
            for (int i = 0; i < (ordinary ? 0 : frames / 16); ++i) {
                const size_t at = std::uniform_int_distribution<size_t>(0, input.size() - 1)(rng);
                input[at] = specials[std::uniform_int_distribution<int>(0, 6)(rng)];
                if (i % 3 == 0)
                    input[at ^ 1] = specials[std::uniform_int_distribution<int>(0, 6)(rng)];
            }
            SCOPED_TRACE(std::string(kernel.symbol) + ", " + std::to_string(frames) + " frames");
            std::vector<float> expected = input;
            Words plainStates = startStates;
            runInPlace(plain[kernel.id], expected, coefs, plainStates);
            for (size_t l = 1; l < libs.size(); ++l) {
                SCOPED_TRACE(k3::kernelPathName(libs[l].first));
                std::vector<float> got = input;
                Words states = startStates;
                runInPlace((*libs[l].second)[kernel.id], got, coefs, states);
                ASSERT_EQ(0, std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)));
                ASSERT_EQ(states.w, plainStates.w);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Linux, FastPaths,
                         testing::Values(PathCase{"k3dsp_linux_generic_mc"}, PathCase{"k3dsp_linux_generic"},
                                         PathCase{"k3dsp_linux_athlon4"}, PathCase{"k3dsp_linux_p4a"}),
                         [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.library); });

// The loop a kernel has for a requested path: the requantiser has only the
// plain loop, and the shuffler's widest is its AVX2 build (K3SHProcess.cpp).
k3::KernelPath loopFor(Kernel kernel, k3::KernelPath requested)
{
    switch (kernel) {
    case Kernel::Req: return k3::KernelPath::Scalar;
    case Kernel::SH: return std::min(requested, k3::KernelPath::Avx2);
    case Kernel::NSH:
    case Kernel::MS: break;
    }
    return requested;
}

k3::KernelId probeId(Kernel kernel)
{
    switch (kernel) {
    case Kernel::Req: return k3::KernelId::Req;
    case Kernel::SH: return k3::KernelId::Sh;
    case Kernel::NSH: return k3::KernelId::Nsh;
    case Kernel::MS: break;
    }
    return k3::KernelId::Ms;
}

// The copies the comparisons open really run the loop they ask for: the test
// copy of a library, built from the same modules, reports the path it chose
// at load and the loop each kernel's block then ran on, for every path this
// processor runs, for both sample formats.
TEST(KernelPathChoice, EachKernelRunsTheRequestedLoop)
{
    PathCopies copies("k3dsp_test_path_probe");
    ASSERT_EQ(copies.libs().size(), runnablePaths().size());
    for (const auto& [requested, lib] : copies.libs()) {
        SCOPED_TRACE(k3::kernelPathName(requested));
        auto chosen = reinterpret_cast<int (*)()>(lib->symbol("K3KernelPathChosen"));
        auto loopRan = reinterpret_cast<int (*)(int)>(lib->symbol("K3KernelLoopRan"));
        ASSERT_NE(chosen, nullptr);
        ASSERT_NE(loopRan, nullptr);
        EXPECT_EQ(chosen(), static_cast<int>(requested));
        for (const auto& kernel : kernels()) {
            SCOPED_TRACE(kernel.symbol);
            const int id = static_cast<int>(probeId(kernel.id));
            const int expected = static_cast<int>(loopFor(kernel.id, requested));
            EXPECT_EQ(loopRan(id), -1); // nothing ran yet
            const Words coefs(static_cast<size_t>(kernel.coefs));
            Words states(static_cast<size_t>(kernel.states));
            std::vector<float> floats(2 * 1024, 0.25f);
            runInPlace((*lib)[kernel.id], floats, coefs, states);
            EXPECT_EQ(loopRan(id), expected) << "float";
            std::vector<int16_t> shorts(2 * 1024, 1000);
            runInPlace((*lib)[kernel.id], shorts, coefs, states);
            EXPECT_EQ(loopRan(id), expected) << "int16";
        }
    }
}

// The copies really run different code: the path a library picks follows
// K3_KERNEL_PATH, and never goes beyond what the processor runs.
TEST(KernelPathChoice, FollowsTheRequestWithinTheProcessor)
{
    const k3::KernelPath best = k3::processorPath(k3::KernelPath::Avx512);
    EXPECT_EQ(k3::choosePath(nullptr, k3::KernelPath::Avx512), best);
    EXPECT_EQ(k3::choosePath("scalar", k3::KernelPath::Avx512), k3::KernelPath::Scalar);
    EXPECT_EQ(k3::choosePath("no-such-path", k3::KernelPath::Avx512), best);
    EXPECT_EQ(k3::choosePath("avx512", k3::KernelPath::Sse2),
              best >= k3::KernelPath::Sse2 ? k3::KernelPath::Sse2 : best);
    if (best >= k3::KernelPath::Sse2) {
        EXPECT_EQ(k3::choosePath("sse2", k3::KernelPath::Avx512), k3::KernelPath::Sse2);
    }
}

} // namespace
