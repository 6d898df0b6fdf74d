// K3EndToEndTest.cpp - k3 as its users run it: the built binary, files
// written here with libsndfile, a registry file of the test's own.
#include "K3Design.h"
#include "K3Spawn.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using k3test::K3Run;
using k3test::slurp;
using Stdio = k3test::K3Stdio;

// Audio as the tests hand it around: the samples together with the layout and container they are
// written in or were read from. Channel c of frame f sits at f * channels + c. The defaults
// describe a 48 kHz stereo float WAV, so a test that sets just `samples` gets a valid file.
struct Audio {
    int channels = 2;
    int rate = 48000;
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::vector<float> samples; // interleaved
    size_t frames() const { return samples.size() / size_t(channels); }
};

// ASSERT returns from this helper alone: after a failed write the caller goes on, with the failure
// recorded. The frame count libsndfile returns is compared too, so a short write does not pass for
// a valid input file.
void writeAudio(const fs::path& path, const Audio& a)
{
    SF_INFO info{};
    info.channels = a.channels;
    info.samplerate = a.rate;
    info.format = a.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(f, a.samples.data(), sf_count_t(a.frames())), sf_count_t(a.frames()));
    sf_close(f);
}

// ASSERT needs a void function, so a file that does not open is recorded with ADD_FAILURE and
// gives the default Audio, stereo with no samples. A caller that indexes the result should compare
// its sample count first.
Audio readAudio(const fs::path& path)
{
    Audio a;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return a;
    }
    a.channels = info.channels;
    a.rate = info.samplerate;
    a.format = info.format;
    a.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, a.samples.data(), info.frames);
    sf_close(f);
    return a;
}

// A stereo test signal: two unrelated sines below full scale, so every
// sample differs and any matrix change shows.
Audio stereoSignal(size_t frames, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT, int channels = 2)
{
    // Channel c runs at 0.013 * (c + 1) radians per frame from phase c, and adds a five-step
    // pattern from -0.1 to 0.1, so the sum stays within -0.7 to 0.7. The first stereo frame is
    // -0.1 and about 0.455. Nothing is random: the same arguments give the same samples.
    Audio a;
    a.channels = channels;
    a.format = format;
    a.samples.resize(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            a.samples[i * size_t(channels) + size_t(c)] =
                float(0.6 * std::sin(0.013 * double(i) * (c + 1) + c) + 0.05 * ((i * 7 + size_t(c)) % 5) - 0.1);
    return a;
}

// Where k3's standard streams lead besides the defaults (stdin inherited,
// stdout and stderr into files read back into K3Run).
class K3Host : public ::testing::Test {
protected:
    // Gives each test an empty folder and, through K3_REGISTRY, a registry file that does not
    // exist yet, so no test depends on what another one registered. The variable must be set
    // before the first k3() call.
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/k3-host-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        registry = dir / "registry.sqlite3";
        ::setenv("K3_REGISTRY", registry.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the built k3 with args; stdout and stderr go through files so
    // that neither pipe can fill up.
    K3Run k3(const std::vector<std::string>& args, Stdio io = Stdio())
    {
        // Taken before io.out is filled in: it tells finishK3 whether stdout goes to the fixture's
        // own file or to one the caller chose, such as redirected.wav. stderr has no such choice
        // and goes to stderr.txt on each run.
        const bool ownOut = io.out.empty();
        if (ownOut)
            io.out = dir / "stdout.txt";
        io.err = dir / "stderr.txt";
        return k3test::finishK3(k3test::startK3(K3_BINARY, args, io), ownOut);
    }

    // What every failure of k3 looks like: the exit code, one line on
    // stderr that says `message`, and no temporary file left in the folder.
    void expectOneLineError(const K3Run& r, int exit, const std::string& message)
    {
        EXPECT_EQ(r.exit, exit) << r.err;
        EXPECT_EQ(r.err.rfind("k3: error: ", 0), 0u) << r.err;
        // One newline means one line and nothing before or after it. A first-use note on stderr
        // would break this, so the module has to be registered before a test provokes an error.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".k3tmp-"), std::string::npos) << e.path();
    }

    // k3 process IN OUT args..., with `in` written as IN.
    K3Run processRun(const Audio& in, const std::vector<std::string>& args, const std::string& outName = "out.wav")
    {
        // IN is rewritten on each call, so a test may run k3 several times with the same or
        // different signals. Give outName when an earlier result must stay on disk; otherwise
        // out.wav is replaced.
        writeAudio(dir / "in.wav", in);
        std::vector<std::string> all = {"process", (dir / "in.wav").string(), (dir / outName).string()};
        all.insert(all.end(), args.begin(), args.end());
        return k3(all);
    }

    // The same, quiet and expecting success: what OUT holds.
    Audio process(const Audio& in, std::vector<std::string> args, const std::string& outName = "out.wav")
    {
        args.insert(args.begin(), "--quiet");
        const K3Run r = processRun(in, args, outName);
        // EXPECT lets the function go on after a failed run: it still tries to read OUT, and a
        // missing file is then reported as a second failure.
        EXPECT_EQ(r.exit, 0) << r.err;
        return readAudio(dir / outName);
    }

    fs::path dir, registry;
};

// --- sound --------------------------------------------------------------------

struct BitExactCase {
    const char* what;
    std::vector<std::string> args;
};

class NeutralSettings : public K3Host, public ::testing::WithParamInterface<BitExactCase> {};

// Compares with == rather than within a tolerance: under these settings k3 must return the same
// values, not nearly the same. The size check comes first because the loop indexes both vectors.
TEST_P(NeutralSettings, KeepAFloatFileBitExact)
{
    const Audio in = stereoSignal(20000);
    const Audio out = process(in, GetParam().args);
    ASSERT_EQ(out.samples.size(), in.samples.size());
    EXPECT_EQ(out.format, in.format);
    for (size_t i = 0; i < in.samples.size(); ++i)
        ASSERT_EQ(out.samples[i], in.samples[i]) << "sample " << i;
}

// "bypassed" sets a width of 2.5 that would change the sound if --bypass were ignored. "odd_block"
// cuts 20000 frames into 60 blocks of 333 and a last one of 20, so a short final block is covered.
// The imager is absent because its neutral matrix is not exactly the identity.
INSTANTIATE_TEST_SUITE_P(Components, NeutralSettings,
                         ::testing::Values(BitExactCase{"shuffler", {"--component", "NIDS"}},
                                           BitExactCase{"bypassed", {"--bypass", "--set", "Width=2.5"}},
                                           BitExactCase{"odd_block", {"--block", "333"}}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(K3Host, MsMatrixTurnsLeftRightIntoMidSide)
{
    Audio in;
    in.samples = {0.5f, 0.5f, 0.5f, -0.5f, 1.0f, 0.0f, -0.25f, 0.75f};
    const Audio out = process(in, {"--component", "MSXS"});
    ASSERT_EQ(out.samples.size(), in.samples.size());
    // Left becomes (L + R) / 2 and right (L - R) / 2. The last frame, -0.25 and 0.75, gives 0.25
    // and -0.5, which also pins the sign: R - L would give 0.5.
    const float expected[] = {0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.25f, -0.5f};
    for (size_t i = 0; i < in.samples.size(); ++i)
        EXPECT_FLOAT_EQ(out.samples[i], expected[i]) << "sample " << i;
}

// The imager is a plain 2x2 matrix, so what a preset or a setting does is
// exactly the matrix design's answer for the resulting real-world values.
struct DesignCase {
    const char* what;
    std::vector<std::string> args;
    k3::MatrixInputs design;
};

class ImagerSettings : public K3Host, public ::testing::WithParamInterface<DesignCase> {};

TEST_P(ImagerSettings, ChangeTheOutputAsTheMatrixDesignPredicts)
{
    const Audio in = stereoSignal(5000);
    std::vector<std::string> args = {"--component", "NSHS"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const Audio out = process(in, args);
    ASSERT_EQ(out.samples.size(), in.samples.size());

    // The expected matrix comes from the design function itself, so this test checks that names,
    // presets and states reach the right inputs, not that the design formula is right.
    const k3::MatrixDesign m = k3::designMatrix(GetParam().design, 1.0, true, true);
    // Mind the order: M[0] and M[1] feed the left output from left and right, but M[2] is right to
    // right and M[3] left to right.
    const float c0 = float(m.M[0]), c1 = float(m.M[1]), c2 = float(m.M[2]), c3 = float(m.M[3]);
    bool changed = false;
    for (size_t f = 0; f < in.frames(); ++f) {
        const float l = in.samples[2 * f], r = in.samples[2 * f + 1];
        // The products are float, their sum is double and the result is narrowed again. Keep this
        // order of rounding: the tolerance of 2e-7 is less than two float steps at 1.0 (about
        // 1.2e-7 each).
        const float el = float(double(c0 * l) + double(c1 * r));
        const float er = float(double(c3 * l) + double(c2 * r));
        ASSERT_NEAR(out.samples[2 * f], el, 2e-7) << "frame " << f;
        ASSERT_NEAR(out.samples[2 * f + 1], er, 2e-7) << "frame " << f;
        changed = changed || out.samples[2 * f] != l || out.samples[2 * f + 1] != r;
    }
    // A setting that is silently ignored could leave the sound as it was, so the cases with
    // settings must change at least one sample. The neutral case, with empty args, is let off.
    EXPECT_TRUE(changed || GetParam().args.empty());
}

k3::MatrixInputs leftAtMinus3()
{
    // "K3 Left at -3dB": width state 378, rotation 502, asymmetry 644; its
    // MS-mode state 2 loads as off.
    k3::MatrixInputs in;
    in.width = k3::widthStateToReal(378, 0.01);
    // A state counts thousandths of the range: 502 gives -45 + 90 * 0.502 = 0.18 degrees, and 644
    // below gives 25.92 degrees.
    in.rotationDeg = -45.0 + 90.0 * 0.502;
    in.asymmetryDeg = -90.0 + 180.0 * 0.644;
    return in;
}

k3::MatrixInputs withSet()
{
    k3::MatrixInputs in;
    in.volumeDb = -6.0;
    // Through the state and back: k3 keeps a parameter as a whole-number state, so the width to
    // expect is the one that the state for 1.5 stands for, which need not be exactly 1.5.
    in.width = k3::widthStateToReal(k3::widthRealToState(1.5), 0.01);
    in.swap = true;
    return in;
}

k3::MatrixInputs presetThenSet()
{
    // Starts from the preset, then changes the rotation and the inversion. The preset's width and
    // asymmetry must survive the later settings, which they would not if a setting began from
    // neutral. Ten degrees lie at (10 + 45) / 90 * 1000 = 611.1, hence state 611.
    k3::MatrixInputs in = leftAtMinus3();
    in.invertRight = true;
    in.rotationDeg = -45.0 + 90.0 * 0.611; // the nearest state to 10 degrees: 611 -> 9.99
    return in;
}

// Parameters are named by label ("gain"), by resource name ("PARAM_WIDTH") and by that name in
// lower case ("param_inv_r"). Index 1 and the name "K3 Left at -3dB" must pick the same preset, as
// presets count from 0.
INSTANTIATE_TEST_SUITE_P(
    PresetsAndSets, ImagerSettings,
    // The imager's neutral matrix is only nearly the identity: its design
    // uses a degrees factor a little off pi/180.
    ::testing::Values(DesignCase{"neutral", {}, k3::MatrixInputs{}},
                      DesignCase{"preset_by_name", {"--preset", "K3 Left at -3dB"}, leftAtMinus3()},
                      DesignCase{"set_by_label_and_name",
                                 {"--set", "gain=-6", "--set", "PARAM_WIDTH=1.5", "--state", "PARAM_SWAP=1"},
                                 withSet()},
                      DesignCase{"preset_by_index_then_set",
                                 {"--preset", "1", "--set", "Rotation=10", "--state", "param_inv_r=1"},
                                 presetThenSet()}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(K3Host, SavedStateReproducesTheSameOutput)
{
    const Audio in = stereoSignal(8000);
    const std::string state = (dir / "k3.state").string();
    // None of the three runs names a component, so the state is loaded by the same one that saved
    // it. The preset and the width are given to the first run alone; the second has to get them
    // from the file.
    const Audio first = process(in, {"--preset", "K3 spatial enhancer", "--set", "Width=0.5", "--save-state", state},
                                "first.wav");
    ASSERT_TRUE(fs::exists(state));
    const Audio second = process(in, {"--load-state", state}, "second.wav");
    const Audio neutral = process(in, {}, "neutral.wav");
    EXPECT_EQ(first.samples, second.samples);
    // Rules out an empty success, where settings and state were both ignored and the three outputs
    // agree.
    EXPECT_NE(first.samples, neutral.samples);
}

TEST_F(K3Host, SixteenBitInputStreamsSixteenBitAndManyChannelsKeepTheirExtras)
{
    // Four channels through the MS matrix: 1 and 2 become M and S, 3 and 4
    // pass untouched; a 16-bit file stays 16-bit.
    Audio in = stereoSignal(3000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4);
    // processRun rather than process(), as the warning on stderr is needed. IN is read again after
    // the run, since the file holds rounded 16-bit values and not the floats of stereoSignal.
    const K3Run r = processRun(in, {"--component", "ms"});
    ASSERT_EQ(r.exit, 0) << r.err;
    in = readAudio(dir / "in.wav"); // the 16-bit values as the file holds them
    EXPECT_NE(r.err.find("warning: IN has 4 channels"), std::string::npos) << r.err;
    const Audio out = readAudio(dir / "out.wav");
    EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(out.samples.size(), in.samples.size());
    for (size_t f = 0; f < in.frames(); ++f) {
        const float* i = &in.samples[4 * f];
        const float* o = &out.samples[4 * f];
        // Half the sum of two 16-bit values can fall between two steps, so M and S get a tolerance
        // of one and a half steps. The extra channels below must match exactly.
        EXPECT_NEAR(o[0], 0.5f * (i[0] + i[1]), 1.5 / 32768) << f;
        EXPECT_NEAR(o[1], 0.5f * (i[0] - i[1]), 1.5 / 32768) << f;
        EXPECT_EQ(o[2], i[2]) << f;
        EXPECT_EQ(o[3], i[3]) << f;
    }
}

TEST_F(K3Host, MonoPassesThroughUnchangedWithAWarning)
{
    // One channel, so frames and samples are the same count. Width=2 is set on purpose in the run:
    // without it, unchanged output would not show that mono is left alone.
    const Audio in = stereoSignal(2000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1);
    const K3Run r = processRun(in, {"--set", "Width=2"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.err.find("warning: IN is mono"), std::string::npos) << r.err;
    EXPECT_EQ(readAudio(dir / "out.wav").samples, in.samples);
}

// --- reports and listings ---------------------------------------------------

TEST_F(K3Host, FirstUseRegistersTheModuleOnceAndSaysSo)
{
    const Audio in = stereoSignal(100);
    // The fixture's registry is new, so this run has to register. The second one uses the same
    // file and must leave stderr quite empty.
    const K3Run first = processRun(in, {});
    ASSERT_EQ(first.exit, 0) << first.err;
    EXPECT_NE(first.err.find("registered the K3 module"), std::string::npos) << first.err;
    const K3Run second = processRun(in, {});
    ASSERT_EQ(second.exit, 0) << second.err;
    EXPECT_EQ(second.err, "");
}

TEST_F(K3Host, ReportNamesComponentPresetPeaksAndEveryParameter)
{
    Audio in;
    // Left reaches 1.0 and -1.0, so its over flag is expected. Right peaks at 0.25, and 20 *
    // log10(0.25) = -12.04 dB.
    in.samples = {1.0f, 0.25f, -1.0f, -0.25f};
    const K3Run r = processRun(in, {"--component", "imager", "--preset", "K3 Full Reset", "--report", "json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    for (const char* key : {"\"code\": \"NSHS\"", "\"preset\": \"K3 Full Reset\"", "\"source\": \"meters\"",
                            "\"over\": true", "\"name\": \"PARAM_BASE_TRIM\"", "\"text\": \"L  out  R\""})
        EXPECT_NE(r.out.find(key), std::string::npos) << key << "\n" << r.out;
    // Left hit full scale, right stayed at -12 dB.
    EXPECT_NE(r.out.find("\"held_db\": -12.04"), std::string::npos) << r.out;
}

TEST_F(K3Host, ParamsAndPresetsListWhatTheResourcesHold)
{
    const K3Run params = k3({"params", "--component", "NIDS"});
    ASSERT_EQ(params.exit, 0) << params.err;
    size_t at = 0;
    for (const char* name : {"PARAM_VOL", "PARAM_WIDTH", "PARAM_SHUFFLE", "PARAM_SF", "PARAM_ROTATION",
                             "PARAM_ASYMMETRY", "PARAM_GRAPH", "PARAM_CLIP_L", "PARAM_OUT_VU_L", "PARAM_CLIP_R",
                             "PARAM_OUT_VU_R", "PARAM_QUANTIZE", "PARAM_VU_MODE", "PARAM_SWAP", "PARAM_INV_L",
                             "PARAM_INV_R", "PARAM_MS_MODE", "PARAM_BASE_TRIM"}) {
        // The search starts where the last name was found, so the names must appear in this order;
        // one that stands too early is reported as missing.
        const size_t found = params.out.find(name, at);
        ASSERT_NE(found, std::string::npos) << name << " missing or out of order\n" << params.out;
        at = found;
    }
    for (const char* shown : {"Width", "1.00", "Shuffling", "-24 .. 0", "L-input-R"})
        EXPECT_NE(params.out.find(shown), std::string::npos) << shown;

    struct {
        const char* component;
        size_t count;
        bool shufflerPresets;
    } cases[] = {{"NIDS", 7, true}, {"NSHS", 5, false}, {"MSXS", 5, false}};
    for (const auto& c : cases) {
        const K3Run presets = k3({"presets", "--component", c.component});
        ASSERT_EQ(presets.exit, 0) << presets.err;
        EXPECT_NE(presets.out.find(std::to_string(c.count) + " factory presets"), std::string::npos) << presets.out;
        EXPECT_NE(presets.out.find("0  K3 Full Reset"), std::string::npos) << presets.out;
        // Fails either way round: the shuffler must list the enhancer preset, and the other two
        // must not.
        EXPECT_EQ(presets.out.find("K3 spatial enhancer") != std::string::npos, c.shufflerPresets) << presets.out;
        EXPECT_NE(presets.out.find("K3 Right at + 3dB"), std::string::npos) << presets.out;
    }
}

TEST_F(K3Host, GraphIsWrittenInTheFormatItsNameGives)
{
    const Audio in = stereoSignal(1000);
    struct {
        const char* name;
        bool svg;
    } cases[] = {{"g.png", false}, {"g.svg", true}, {"G.PNG", false}, {"g.Svg", true}};
    for (const auto& c : cases) {
        process(in, {"--graph", (dir / c.name).string(), "--preset", "K3 Left at +3dB"});
        // A PNG file starts with a byte outside ASCII followed by the letters PNG, so that check
        // looks at positions 1 to 3. An SVG may begin with an XML header, so "<svg" is searched
        // for anywhere.
        const std::string picture = slurp(dir / c.name);
        if (c.svg)
            EXPECT_NE(picture.find("<svg"), std::string::npos) << c.name;
        else
            EXPECT_EQ(picture.substr(1, 3), "PNG") << c.name;
    }
}

// --- errors -----------------------------------------------------------------

struct ErrorCase {
    const char* what;
    int exit;
    const char* message;
    // Arguments after "process"; IN, OUT and DIR stand for the test's files.
    std::vector<std::string> args;
};

class Errors : public K3Host, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, GiveOneLineAnExitCodeAndLeaveOutUntouched)
{
    writeAudio(dir / "in.wav", stereoSignal(500));
    Audio fast = stereoSignal(500);
    fast.rate = 384000;
    writeAudio(dir / "fast.wav", fast);
    {
        std::ofstream(dir / "text.wav") << "not audio at all";
        // OUT exists before the run with a known text. If k3 opened it for writing before it found
        // the error, the text would be emptied or replaced, and the comparison at the end would
        // show it.
        std::ofstream(dir / "out.wav") << "the old OUT";
        std::ofstream(dir / "bad.state") << "no state here";
    }
    const std::string inBefore = slurp(dir / "in.wav");
    // Registered beforehand, so that the first-use note does not come first.
    ASSERT_EQ(k3({"register"}).exit, 0);
    std::vector<std::string> args = {"process"};
    for (std::string a : GetParam().args) {
        // A placeholder counts just at the start of an argument: "DIR/none.wav" becomes the
        // folder's path plus "/none.wav". Once replaced, the argument starts with "/", so a later
        // pair cannot match it again. An argument that begins with IN, OUT or DIR for another
        // reason cannot be used in the table.
        for (const auto& [from, to] : {std::pair<std::string, fs::path>{"IN", dir / "in.wav"},
                                       {"OUT", dir / "out.wav"},
                                       {"DIR", dir}}) {
            if (a.rfind(from, 0) == 0)
                a = to.string() + a.substr(from.size());
        }
        args.push_back(a);
    }
    const K3Run r = k3(args);
    EXPECT_EQ(r.exit, GetParam().exit) << r.err;
    EXPECT_EQ(r.err.rfind("k3: error: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "out.wav"), "the old OUT");
    EXPECT_EQ(slurp(dir / "in.wav"), inBefore);
    // No temporary file is left behind either.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".k3tmp-"), std::string::npos) << e.path();
}

// The exit code tells the kind of error: 2 for options that make no sense as given, 3 for files
// and formats k3 cannot take, 4 for output it cannot write, 5 for unknown names and values out of
// range. So Gain=loud gives 2, while Width=3.5, a proper number, gives 5. out_is_in spells IN as
// "DIR/./in.wav", which comparing the two paths as text would miss.
INSTANTIATE_TEST_SUITE_P(
    Table, Errors,
    ::testing::Values(
        ErrorCase{"missing_input", 3, "cannot read IN", {"DIR/none.wav", "OUT"}},
        ErrorCase{"directory_input", 3, "it is a directory", {"DIR", "OUT"}},
        ErrorCase{"not_audio", 3, "unsupported file format", {"DIR/text.wav", "OUT"}},
        ErrorCase{"container_cannot_hold_format", 3, "unsupported sample format",
                  {"IN", "DIR/out.flac", "--format", "float"}},
        ErrorCase{"lossy_out", 3, "unsupported file format", {"IN", "DIR/out.ogg"}},
        ErrorCase{"bad_format_option", 2, "unsupported sample format", {"IN", "OUT", "--format", "pcm24"}},
        ErrorCase{"unknown_component", 5, "unknown component", {"IN", "OUT", "--component", "K348"}},
        ErrorCase{"unknown_preset", 5, "unknown preset", {"IN", "OUT", "--preset", "Loud"}},
        ErrorCase{"shuffler_preset_on_imager", 5, "unknown preset",
                  {"IN", "OUT", "--component", "NSHS", "--preset", "K3 spatial enhancer"}},
        ErrorCase{"unknown_parameter", 5, "unknown parameter", {"IN", "OUT", "--set", "Loudness=3"}},
        ErrorCase{"value_out_of_range", 5, "out of range", {"IN", "OUT", "--set", "Width=3.5"}},
        ErrorCase{"state_out_of_range", 5, "out of range", {"IN", "OUT", "--state", "PARAM_SWAP=2"}},
        ErrorCase{"not_a_number", 2, "expects a number", {"IN", "OUT", "--set", "Gain=loud"}},
        ErrorCase{"out_is_in", 4, "same file as IN", {"IN", "DIR/./in.wav"}},
        ErrorCase{"unwritable_out", 4, "cannot write OUT", {"IN", "DIR/missing/out.wav"}},
        ErrorCase{"unwritable_state", 4, "cannot write state file", {"IN", "OUT", "--save-state", "DIR/no/s"}},
        ErrorCase{"bad_state_file", 3, "not a K3 state file", {"IN", "OUT", "--load-state", "DIR/bad.state"}},
        ErrorCase{"rate_above_maximum", 3,
                  "refuses 2-channel float at 384000 Hz (VFW_E_TYPE_NOT_ACCEPTED (0x8004022A)); it takes at most "
                  "192000 Hz",
                  {"DIR/fast.wav", "OUT"}},
        ErrorCase{"graph_of_ms_matrix", 2, "no stereo graph", {"IN", "OUT", "--component", "ms", "--graph", "DIR/g.png"}},
        ErrorCase{"unknown_option", 2, "unknown option", {"IN", "OUT", "--loud"}}),
    [](const auto& info) { return std::string(info.param.what); });

// --- saved states -----------------------------------------------------------

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const fs::path& p)
{
    const std::string s = slurp(p);
    return Bytes(s.begin(), s.end());
}

void writeBytes(const fs::path& p, const Bytes& b)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The stream's layout: a 24-byte version header, the chunk size, then the
// chunk (component code at 12, active setup at 16, the text at 28).
constexpr size_t kChunk = 28;

// Lowest byte first, whatever the machine: the bytes 14 00 00 00 give 20. The caller must make
// sure that at + 4 does not exceed b.size().
uint32_t wordAt(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The inverse of wordAt. It overwrites four bytes that must already be there, so a caller that
// appends has to enlarge the vector first, as the version 0 case does.
void putWord(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Eleven digits with leading zeros and a space make 12 characters, each stored as a 16-bit unit
// with a zero high byte: 24 bytes in all. Version 0 is "00000000000 ".
Bytes versionHeader(int version)
{
    char text[16];
    std::snprintf(text, sizeof text, "%011d ", version);
    Bytes out;
    for (int i = 0; i < 12; ++i) {
        out.push_back(uint8_t(text[i]));
        out.push_back(0);
    }
    return out;
}

// The chunk's settings text, up to its NUL.
std::string stateText(const Bytes& s)
{
    std::string text;
    // The text starts 28 bytes into the chunk, at byte 56 of the stream. A shorter stream, such as
    // the empty one of a run that saved nothing, gives an empty text.
    for (size_t i = kChunk + 28; i < s.size() && s[i] != 0; ++i)
        text += char(s[i]);
    return text;
}

// Replaces text of the same length inside the stream.
void replaceText(Bytes& s, const std::string& from, const std::string& to)
{
    // Equal lengths keep the chunk size and the text length in the stream true, so the loader gets
    // as far as the changed words instead of stopping at a length that no longer fits.
    ASSERT_EQ(from.size(), to.size());
    const auto at = std::search(s.begin(), s.end(), from.begin(), from.end());
    ASSERT_NE(at, s.end()) << from;
    std::copy(to.begin(), to.end(), at);
}

// What a settings text means: its words, whole numbers as numbers (so "-00"
// is 0), and the states the module does not store (-1 in `stored`) left out.
std::vector<std::string> meaning(const std::string& text, const std::string& stored)
{
    std::istringstream a(text), b(stored);
    std::vector<std::string> out;
    std::string w, ref;
    while (a >> w) {
        // Both texts are read in step, so a -1 in `stored` drops the word at the same position of
        // `text`.
        b >> ref;
        if (ref == "-1")
            continue;
        // A minus sign alone is no number, and the limit of 12 characters keeps std::stoll within
        // its range. "007" becomes "7", while a word such as "nan" is kept as it stands.
        const size_t digits = !w.empty() && w[0] == '-' ? 1 : 0;
        const bool number =
            digits < w.size() && w.size() <= 12 && w.find_first_not_of("0123456789", digits) == std::string::npos;
        out.push_back(number ? std::to_string(std::stoll(w)) : w);
    }
    return out;
}

class SavedStates : public K3Host {
protected:
    // Registering first keeps the first-use note out of the runs that expect a single error line.
    // Then a run with a preset and a setting makes the state the tests copy and damage, so they
    // start from a stream k3 wrote itself.
    void SetUp() override
    {
        K3Host::SetUp();
        writeAudio(dir / "in.wav", stereoSignal(64));
        ASSERT_EQ(k3({"register"}).exit, 0);
        const K3Run r = k3({"process", (dir / "in.wav").string(), (dir / "first.wav").string(), "--quiet",
                            "--preset", "K3 spatial enhancer", "--set", "Width=0.5", "--save-state",
                            (dir / "good.state").string()});
        ASSERT_EQ(r.exit, 0) << r.err;
        good = bytesOf(dir / "good.state");
        ASSERT_GT(good.size(), kChunk + 28);
    }

    // Loads `state` and saves again: the run and what it saved ("" when
    // nothing was saved).
    K3Run loadAndSave(const Bytes& state, Bytes* saved)
    {
        writeBytes(dir / "load.state", state);
        // A saved.state left by an earlier call would look like the result of this one, so it goes
        // first.
        fs::remove(dir / "saved.state");
        const K3Run r = k3({"process", (dir / "in.wav").string(), (dir / "out.wav").string(), "--quiet",
                            "--load-state", (dir / "load.state").string(), "--save-state",
                            (dir / "saved.state").string()});
        *saved = fs::exists(dir / "saved.state") ? bytesOf(dir / "saved.state") : Bytes();
        return r;
    }

    Bytes good;
};

struct StateDamage {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;
};

class DamagedStates : public SavedStates, public ::testing::WithParamInterface<StateDamage> {};

TEST_P(DamagedStates, AreRefusedWithTheirReasonAndNothingIsWritten)
{
    Bytes state = good;
    GetParam().damage(state);
    std::ofstream(dir / "out.wav") << "the old OUT";
    Bytes saved;
    const K3Run r = loadAndSave(state, &saved);
    expectOneLineError(r, 3, GetParam().message);
    EXPECT_EQ(slurp(dir / "out.wav"), "the old OUT");
    EXPECT_FALSE(fs::exists(dir / "saved.state"));
}

// The sizes are chosen by the layout: 100 bytes keep the headers but cut the chunk, 26 end inside
// the size word at byte 24, and a chunk size of 20 is less than the 28 bytes in front of the text.
// "nan  " is padded to keep the length. setups_disagree makes B active in the chunk while the text
// still says A. unknown_version changes byte 20, the last digit of the version.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedStates,
    ::testing::Values(
        StateDamage{"truncated", [](Bytes& s) { s.resize(100); }, "is truncated: its chunk claims"},
        StateDamage{"cut_before_the_chunk", [](Bytes& s) { s.resize(26); }, "is truncated"},
        StateDamage{"state_out_of_range", [](Bytes& s) { replaceText(s, "A 1000 ", "A 5000 "); },
                    "the state 5000 of PARAM_VOL in setup A is out of range (0..1000, or -1)"},
        StateDamage{"nan_state", [](Bytes& s) { replaceText(s, "A 1000 ", "A nan  "); },
                    "the state 'nan' of PARAM_VOL in setup A is not a whole number"},
        StateDamage{"wrong_parameter_count", [](Bytes& s) { replaceText(s, "ZerlaChunk 1 18", "ZerlaChunk 1 17"); },
                    "it holds 17 parameters, the component has 18"},
        StateDamage{"setup_c", [](Bytes& s) { replaceText(s, "\nB ", "\nC "); }, "states of setup 'C'"},
        StateDamage{"size_beyond_the_data", [](Bytes& s) { putWord(s, 24, 0x7FFFFFF0u); }, "is truncated"},
        StateDamage{"size_below_a_chunk_header", [](Bytes& s) { putWord(s, 24, 20); }, "is damaged"},
        StateDamage{"text_length_cut", [](Bytes& s) { putWord(s, kChunk + 20, wordAt(s, kChunk + 20) - 2); },
                    "does not end where its length"},
        StateDamage{"setups_disagree", [](Bytes& s) { putWord(s, kChunk + 16, 1); },
                    "its chunk makes setup B active, its text setup A"},
        StateDamage{"other_component", [](Bytes& s) { putWord(s, kChunk + 12, 0x4E534853u); },
                    "was saved by the imager (NSHS), not the shuffler (NIDS)"},
        StateDamage{"unknown_version", [](Bytes& s) { s[20] = '3'; }, "not a K3 state file"}),
    [](const auto& info) { return std::string(info.param.what); });

// Every form a valid state comes in loads, and what it sets arrives.
TEST_F(SavedStates, EveryValidFormLoadsAndApplies)
{
    const std::string text = stateText(good);
    // Takes setup A's line without the newline before it but with the one after it: with "\nA " at
    // 10 and "\nB " at 40, the 30 characters from 11 to 40. The check below puts a newline in
    // front again, so the match starts at the beginning of a line.
    const std::string setupA = text.substr(text.find("\nA ") + 1, text.find("\nB ") - text.find("\nA "));
    // Version 0 has no chunk: three numbers follow the header directly and must come back as the
    // first three states of setup A.
    Bytes versionZero = versionHeader(0);
    for (int32_t v : {800, 400, 100}) {
        versionZero.resize(versionZero.size() + 4);
        putWord(versionZero, versionZero.size() - 4, uint32_t(v));
    }
    // Each row gives a state and the text setup A has to come back as. The byte that fill_damaged
    // changes is the stream's last and lies behind the text's NUL, so the settings must be those
    // of the undamaged state.
    struct {
        const char* what;
        Bytes state;
        std::string setupA; // how setup A's line begins after the load
    } cases[] = {
        {"as_saved", good, setupA},
        {"chunk_format_3", [&] { Bytes s = good; putWord(s, kChunk + 4, 3); return s; }(), setupA},
        {"fill_damaged", [&] { Bytes s = good; s.back() = 0x55; return s; }(), setupA},
        {"version_0", versionZero, "A 800 400 100 "},
    };
    for (const auto& c : cases) {
        Bytes saved;
        const K3Run r = loadAndSave(c.state, &saved);
        ASSERT_EQ(r.exit, 0) << c.what << ": " << r.err;
        const std::string after = stateText(saved);
        EXPECT_NE(after.find("\n" + c.setupA), std::string::npos) << c.what << "\n" << after;
    }
}

// Single-byte damage anywhere in a real state: whatever k3 accepts must
// have arrived whole (the module's stream, saved again, means what the
// file means); everything else is a one-line error. Every byte of the
// header and the chunk's fields, every third byte of the text and a few of
// the fill, each flipped in its lowest bit.
TEST_F(SavedStates, SingleByteDamageIsRefusedOrAppliedWhole)
{
    const size_t textEnd = kChunk + 28 + stateText(good).size();
    std::vector<size_t> positions;
    for (size_t i = 0; i < good.size(); ++i)
        if (i < kChunk + 28 || (i <= textEnd && i % 3 == 0) || i % 256 == 255)
            positions.push_back(i);
    for (size_t i : positions) {
        Bytes state = good;
        // Flipping the lowest bit turns "0" into "1" and a space into "!", so damage inside a
        // number often leaves another valid number, which odd characters alone do not give away.
        state[i] ^= 0x01;
        Bytes saved;
        const K3Run r = loadAndSave(state, &saved);
        // A refusal must be exit code 3, so a crash or another kind of error does not count as
        // one.
        if (r.exit != 0) {
            EXPECT_EQ(r.exit, 3) << "byte " << i << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "byte " << i << ": " << r.err;
            continue;
        }
        const std::string after = stateText(saved);
        // `after` serves as `stored` on both sides, so states the module wrote as -1 are left out
        // of both lists. A damaged word that was ignored or altered on loading makes the lists
        // differ.
        EXPECT_EQ(meaning(stateText(state), after), meaning(after, after)) << "byte " << i << " accepted";
        const uint32_t active = wordAt(state, kChunk + 16);
        // 0 stands for setup A and 1 for setup B. A larger value names neither, so there is
        // nothing to compare it with.
        if (active <= 1) {
            EXPECT_EQ(wordAt(saved, kChunk + 16), active) << "byte " << i << " accepted";
        }
    }
}

// --- standard input and output ------------------------------------------------

struct StdoutCase {
    const char* what;
    std::vector<std::string> args; // IN and OUT stand for the test's files
};

class LostStdout : public K3Host, public ::testing::WithParamInterface<StdoutCase> {};

// A report or listing that cannot be written (here: its reader has gone)
// is an error, and OUT is not written without it.
TEST_P(LostStdout, IsAnErrorAndLeavesOutUnwritten)
{
    writeAudio(dir / "in.wav", stereoSignal(200));
    ASSERT_EQ(k3({"register"}).exit, 0);
    std::vector<std::string> args;
    // IN and OUT are replaced here as whole arguments, unlike in the Errors table, where they
    // match as prefixes.
    for (const std::string& a : GetParam().args)
        args.push_back(a == "IN" ? (dir / "in.wav").string() : a == "OUT" ? (dir / "out.wav").string() : a);
    Stdio io;
    io.outGone = true;
    expectOneLineError(k3(args, io), 4, "cannot write to standard output");
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

INSTANTIATE_TEST_SUITE_P(Commands, LostStdout,
                         ::testing::Values(StdoutCase{"params", {"params"}},
                                           StdoutCase{"presets", {"presets", "--component", "imager"}},
                                           StdoutCase{"info", {"info"}}, StdoutCase{"help", {"help", "process"}},
                                           StdoutCase{"text_report", {"process", "IN", "OUT"}},
                                           StdoutCase{"json_report", {"process", "IN", "OUT", "--report", "json"}}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(K3Host, DashReadsStandardInputAndWritesStandardOutput)
{
    const Audio in = stereoSignal(3000);
    writeAudio(dir / "in.wav", in);
    const std::string inPath = (dir / "in.wav").string(), outPath = (dir / "out.wav").string();

    // IN "-": from a pipe, as from another program.
    Stdio piped;
    piped.in = dir / "in.wav";
    // A pipe cannot be sought in, unlike a file on standard input, so this takes the harder of the
    // two cases.
    piped.inPipe = true;
    K3Run r = k3({"process", "-", outPath, "--quiet"}, piped);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(readAudio(dir / "out.wav").samples, in.samples);

    // OUT "-" redirected to a file; the report moves to stderr.
    Stdio toFile;
    toFile.out = dir / "redirected.wav";
    r = k3({"process", inPath, "-", "--report", "json"}, toFile);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(readAudio(dir / "redirected.wav").samples, in.samples);
    EXPECT_NE(r.err.find("\"stream_format\": \"float\""), std::string::npos) << r.err;

    // OUT "-" into a pipe cannot have its header completed: refused before
    // anything is written.
    Stdio toPipe;
    toPipe.outGone = true;
    expectOneLineError(k3({"process", inPath, "-"}, toPipe), 4,
                       "writing to standard output is not supported unless it is a file opened with >");
}

// --- what the report says about the output -------------------------------------

TEST_F(K3Host, NonFiniteOutputIsCountedAndAnInfinitePeakIsNotSilence)
{
    // The MS matrix turns each input sample into two outputs and keeps no
    // history: a NaN on the left at frame 1000 and an infinity on the right
    // at frame 1500 make exactly four non-finite outputs.
    Audio bad = stereoSignal(3000);
    // Samples are interleaved: 2 * frame is the left one, 2 * frame + 1 the right. The NaN makes
    // both M and S NaN; the infinity makes M +inf and S -inf.
    bad.samples[2 * 1000] = std::numeric_limits<float>::quiet_NaN();
    bad.samples[2 * 1500 + 1] = std::numeric_limits<float>::infinity();
    struct {
        const char* what;
        Audio in;
        int64_t count;
        const char* warning; // "" for none
        const char* heldDb;  // the left peak as JSON
    } cases[] = {
        {"finite", stereoSignal(3000), 0, "", "-"},
        {"nan_and_inf", bad, 4, "k3: warning: 4 output samples were not finite, the first at 0.021 s\n", "\"+inf\""},
    };
    for (const auto& c : cases) {
        K3Run r = processRun(c.in, {"--component", "ms", "--report", "json"});
        ASSERT_EQ(r.exit, 0) << c.what << ": " << r.err;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["non_finite_samples"], c.count) << c.what;
        // These checks apply to the damaged input alone, so the "-" of the finite row is not
        // compared. Frame 1000 at 48000 Hz is 0.02083 s, which the warning shows as 0.021.
        if (c.count > 0) {
            EXPECT_NEAR(j["first_non_finite_seconds"].get<double>(), 1000.0 / 48000.0, 1e-9) << c.what;
            // dump() gives the JSON text, so the peak has to be the string "+inf" with its quotes:
            // JSON has no number for infinity.
            EXPECT_EQ(j["peaks"]["left"]["held_db"].dump(), c.heldDb) << c.what;
        }
        // An empty warning is found at position 0 and passes here; the check below sees to it that
        // none was printed.
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.what << ": " << r.err;
        if (!*c.warning) {
            EXPECT_EQ(r.err.find("not finite"), std::string::npos) << c.what << ": " << r.err;
        }
        r = processRun(c.in, {"--component", "ms"});
        EXPECT_EQ(r.out.find("+inf dB") != std::string::npos, c.count > 0) << c.what << ": " << r.out;
    }
}

// The 16-bit path wraps beyond full scale: k3 warns when a sample did, and
// only then (-32768 reaches full scale and lights the over lights, but it
// wraps nothing).
TEST_F(K3Host, WrapWarningOnlyWhenASixteenBitSampleWrapped)
{
    const int pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    Audio fullScale;
    fullScale.format = pcm16;
    // Covers both ends of the 16-bit range: -1.0 is -32768, and 32767 / 32768 is the largest
    // positive sample. Neither lies beyond it, so no warning may come.
    fullScale.samples = {-1.0f, 0.0f, 0.5f, -1.0f, 32767.0f / 32768.0f, -1.0f};
    Audio side; // pure side, which a width of 2 doubles past full scale
    side.format = pcm16;
    // At width 2 the first left sample 0.6 becomes 1.2, about 39322 in 16-bit steps; less 65536
    // that is -26214, or -0.8. The last frame reaches just 0.2 and does not wrap.
    side.samples = {0.6f, -0.6f, 0.9f, -0.9f, 0.1f, -0.1f};
    struct {
        const char* what;
        Audio in;
        std::vector<std::string> args;
        const char* warning; // "" for none
    } cases[] = {
        {"full_scale_at_neutral", fullScale, {}, ""},
        {"full_scale_imager", fullScale, {"--component", "imager"}, ""},
        {"beyond_full_scale", side, {"--set", "Width=2"}, "16-bit samples went beyond full scale and wrapped around"},
        {"mid_side_meters", side, {"--set", "Width=2", "--state", "PARAM_VU_MODE=1"},
         "16-bit samples may have gone beyond full scale"},
    };
    for (const auto& c : cases) {
        const K3Run r = processRun(c.in, c.args);
        ASSERT_EQ(r.exit, 0) << c.what << ": " << r.err;
        if (*c.warning) {
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.what << ": " << r.err;
            // The warning tells the truth: the first frame's left sample,
            // positive in and beyond full scale, came out negative.
            EXPECT_LT(readAudio(dir / "out.wav").samples[0], 0.0f) << c.what;
        } else {
            EXPECT_EQ(r.err.find("wrapped"), std::string::npos) << c.what << ": " << r.err;
        }
    }
}

TEST_F(K3Host, ShuffleFrequencyAwayFrom44100IsReportedAsItActs)
{
    struct {
        const char* component;
        int rate;
        // True where the report has to mention the shuffle frequency: on the shuffler, at a rate
        // other than 44100 Hz. The imager runs at 96000 Hz to show that the rate alone is not
        // enough.
        bool noted;
    } cases[] = {{"shuffler", 44100, false}, {"shuffler", 96000, true}, {"imager", 96000, false}};
    for (const auto& c : cases) {
        Audio in = stereoSignal(100);
        in.rate = c.rate;
        K3Run r = processRun(in, {"--component", c.component, "--report", "json"});
        ASSERT_EQ(r.exit, 0) << r.err;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        ASSERT_EQ(j.contains("shuffle_frequency"), c.noted) << c.component << " " << c.rate;
        r = processRun(in, {"--component", c.component});
        EXPECT_EQ(r.out.find("acts at") != std::string::npos, c.noted) << r.out;
        // The key is absent in these cases, and operator[] on a const json must not be given a
        // missing key.
        if (!c.noted)
            continue;
        // "650 Hz" at 96 kHz acts at 650.412 * 96000 / 44100.
        const nlohmann::json& f = j["shuffle_frequency"];
        EXPECT_NEAR(f["set_hz"].get<double>(), 650.412, 1e-3);
        // 650.412 * 96000 / 44100 is about 1415.86, which the text report rounds to 1416 Hz.
        EXPECT_NEAR(f["effective_hz"].get<double>(), 650.412 * 96000 / 44100, 1e-2);
        EXPECT_EQ(f["design_rate"], 44100);
        EXPECT_NE(r.out.find("650 Hz acts at 1416 Hz at 96000 Hz (designed for 44100 Hz)"), std::string::npos) << r.out;
    }
}

} // namespace

// --- automation ---------------------------------------------------------------

struct AutomationErrorCase {
    const char* what;
    int exit;
    const char* message;
    const char* json; // the automation file; null: there is none
};

class AutomationErrors : public K3Host, public ::testing::WithParamInterface<AutomationErrorCase> {};

TEST_P(AutomationErrors, NameTheFileAndThePlaceAndLeaveOutUntouched)
{
    writeAudio(dir / "in.wav", stereoSignal(500));
    std::ofstream(dir / "out.wav") << "the old OUT";
    if (GetParam().json)
        std::ofstream(dir / "auto.json") << GetParam().json;
    ASSERT_EQ(k3({"register"}).exit, 0);
    const K3Run r = k3({"process", (dir / "in.wav").string(), (dir / "out.wav").string(), "--automation",
                        (dir / "auto.json").string()});
    // The message gives the place inside the JSON, such as envelopes[0].segments[1].end, and the
    // check after this one asks for the file's name as well, so that the user can find the entry.
    expectOneLineError(r, GetParam().exit, GetParam().message);
    EXPECT_NE(r.err.find("auto.json"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "out.wav"), "the old OUT");
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutomationErrors,
    ::testing::Values(
        AutomationErrorCase{"missing_file", 3, "cannot read automation file", nullptr},
        AutomationErrorCase{"not_json", 3, "is not valid JSON: parse error at line 2",
                            "{\"envelopes\": [\n{\"param\": \"Width\",]}"},
        AutomationErrorCase{"no_envelopes", 3, "top level: missing \"envelopes\"", "{\"envelope\": []}"},
        AutomationErrorCase{"unknown_key", 3, "envelopes[0].segments[0].form: unknown key",
                            R"({"envelopes": [{"param": "Width", "segments": [{"start": 0, "end": 1, "form": 1, "to": 2}]}]})"},
        AutomationErrorCase{"time_not_a_number", 3, "envelopes[0].segments[1].end: expected a number, found string",
                            R"({"envelopes": [{"param": "Width", "segments": [{"start": 0, "end": 1, "to": 2},
                                {"start": 1, "end": "2", "to": 1}]}]})"},
        AutomationErrorCase{"no_end_value", 3, "envelopes[0].segments[0]: give exactly one of \"to\" and \"to_state\"",
                            R"({"envelopes": [{"param": "Width", "segments": [{"start": 0, "end": 1, "from": 2}]}]})"},
        AutomationErrorCase{"unknown_parameter", 5, "envelopes[1].param: unknown parameter 'Loudness'",
                            R"({"envelopes": [{"param": "Width", "segments": []},
                                              {"param": "Loudness", "segments": []}]})"},
        AutomationErrorCase{"not_automatable", 5, "envelopes[0].param: PARAM_VU_MODE is not automatable",
                            R"({"envelopes": [{"param": "VU Mode", "segments": [{"start": 0, "end": 1, "to_state": 1}]}]})"},
        AutomationErrorCase{"bad_curve", 5, "envelopes[0].segments[1].curve: unknown curve 'cubic'",
                            R"({"envelopes": [{"param": "Width", "segments": [{"start": 0, "end": 1, "to": 2},
                                {"start": 1, "end": 2, "to": 1, "curve": "cubic"}]}]})"},
        AutomationErrorCase{"curve_not_offered", 5, "the linear curve is not offered for PARAM_SWAP",
                            R"({"envelopes": [{"param": "Swap", "segments": [{"start": 0, "end": 1, "to_state": 1, "curve": "linear"}]}]})"},
        AutomationErrorCase{"bad_begin", 5, "envelopes[0].segments[0].begin: unknown start 'previous'",
                            R"({"envelopes": [{"param": "Width", "segments": [{"start": 0, "end": 1, "to": 2, "begin": "previous"}]}]})"},
        AutomationErrorCase{"ends_before_start", 5, "envelopes[0].segments[0].end: the segment ends (1.5 s) before it starts (2.5 s)",
                            R"({"envelopes": [{"param": "Width", "segments": [{"start": 2.5, "end": 1.5, "to": 2}]}]})"},
        AutomationErrorCase{"negative_time", 5, "envelopes[0].segments[0].start: time -1 s is out of range",
                            R"({"envelopes": [{"param": "Width", "segments": [{"start": -1, "end": 1, "to": 2}]}]})"},
        AutomationErrorCase{"value_out_of_range", 5, "envelopes[0].segments[0].to: value 3.5 is out of range for PARAM_WIDTH",
                            R"({"envelopes": [{"param": "Width", "segments": [{"start": 0, "end": 1, "to": 3.5}]}]})"},
        AutomationErrorCase{"state_out_of_range", 5, "envelopes[0].segments[0].from_state: state 1001 is out of range",
                            R"({"envelopes": [{"param": "Width", "segments": [{"start": 0, "end": 1, "from_state": 1001, "to": 2}]}]})"}),
    [](const auto& info) { return std::string(info.param.what); });

// Side-to-mid energy ratio of frames [from, to) of a stereo recording.
double sideToMid(const Audio& a, size_t from, size_t to)
{
    // Mid and side are taken without the usual factor of 1/2, which would cancel in the ratio.
    // Equal channels give 0, and a frame of 0.6 and 0.2 gives 0.16 / 0.64 = 0.25. Silence gives 0
    // / 0, a NaN, which fails both EXPECT_GT and EXPECT_LT.
    double mid = 0.0, side = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double l = a.samples[2 * i], r = a.samples[2 * i + 1];
        mid += (l + r) * (l + r);
        side += (l - r) * (l - r);
    }
    return side / mid;
}

TEST_F(K3Host, LinearWidthEnvelopeWidensARecordingAsItRuns)
{
    // Needs this sound file on the machine. Without it readAudio records a failure and returns no
    // samples, and the length check below ends the test.
    const Audio in = readAudio("/usr/share/sounds/login.wav");
    ASSERT_EQ(in.channels, 2);
    const size_t second = size_t(in.rate), n = in.frames();
    ASSERT_GT(n, 3 * second);
    // There is no second segment: after 2.5 s the end value has to stay in force, and the
    // comparison with wide.wav relies on that.
    std::ofstream(dir / "widen.json")
        << R"({"envelopes": [{"param": "Width", "segments": [
                 {"start": 0.0, "end": 2.5, "from": 0.5, "to": 2.0, "curve": "linear"}]}]})";
    const Audio automated = process(in, {"--component", "imager", "--automation", (dir / "widen.json").string()});
    // The runs at 0.5 and 1.1 fence in the first second of the ramp, whose side-to-mid ratio has
    // to lie between theirs.
    const Audio narrow = process(in, {"--component", "imager", "--set", "Width=0.5"}, "narrow.wav");
    const Audio at1 = process(in, {"--component", "imager", "--set", "Width=1.1"}, "at1.wav");
    const Audio wide = process(in, {"--component", "imager", "--set", "Width=2"}, "wide.wav");
    ASSERT_EQ(automated.frames(), n);
    // The first second runs from 0.5 to 1.1 (0.5 + 1.5 * 1 / 2.5); the last
    // one holds 2.0, the end value, exactly as a static run at 2.0.
    const double first = sideToMid(automated, 0, second);
    EXPECT_GT(first, sideToMid(narrow, 0, second));
    EXPECT_LT(first, sideToMid(at1, 0, second));
    for (size_t i = 2 * (n - second); i < 2 * n; ++i)
        ASSERT_EQ(automated.samples[i], wide.samples[i]) << "sample " << i;
    EXPECT_GT(sideToMid(automated, n - second, n), 2.0 * first);
}

// A jump lands in the first buffer that starts at or after it: every frame
// before that buffer is the static run at the old setting, every frame from
// it on the static run at the new one. The imager has no filter state, so
// the comparison is exact.
struct JumpCase {
    const char* what;
    int rate;
    int block;              // 0: --automation's default
    // Must repeat the "start" written in segments: the test works out the landing frame from this
    // number and does not parse the JSON.
    double at;              // seconds: the segment's start
    const char* segments;   // of the envelope, in JSON
    const char* param;
    // `before` is also passed to the automated run, as the setting it starts from; `after` is used
    // by its static run alone.
    std::vector<std::string> before, after; // settings of the two static runs
};

class Jumps : public K3Host, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(Jumps, LandInTheBufferThatStartsAtOrAfterThem)
{
    const JumpCase& c = GetParam();
    Audio in = stereoSignal(6000);
    in.rate = c.rate;
    std::ofstream(dir / "jump.json") << R"({"envelopes": [{"param": ")" << c.param
                                     << R"(", "segments": )" << c.segments << "}]}";
    std::vector<std::string> args = {"--component", "NSHS", "--automation", (dir / "jump.json").string()};
    if (c.block > 0)
        args.insert(args.end(), {"--block", std::to_string(c.block)});
    args.insert(args.end(), c.before.begin(), c.before.end());
    std::vector<std::string> before = {"--component", "NSHS"}, after = before;
    before.insert(before.end(), c.before.begin(), c.before.end());
    after.insert(after.end(), c.after.begin(), c.after.end());
    const Audio automated = process(in, args);
    const Audio staticBefore = process(in, before, "before.wav");
    const Audio staticAfter = process(in, after, "after.wav");

    // Buffers start at frame k * block, stamped k * block * 10^7 / rate,
    // truncated.
    const int64_t block = c.block > 0 ? c.block : 256, t = std::llround(c.at * 1e7);
    int64_t switchFrame = 0;
    // Integer division truncates as the buffer stamps do. At 48000 Hz frame 2560 is stamped
    // 533333, so a jump at 533333 lands there, while one at 533334 waits for frame 2816. With
    // blocks of 333 at 44100 Hz, a jump at 0.05 s (frame 2205) lands at frame 2331.
    while (switchFrame * 10000000 / c.rate < t)
        switchFrame += block;
    // Otherwise the jump would fall behind the last frame, and the loop would not compare anything
    // with the new setting.
    ASSERT_LT(size_t(switchFrame), in.frames());
    ASSERT_EQ(automated.samples.size(), in.samples.size());
    for (size_t i = 0; i < automated.samples.size(); ++i) {
        const bool later = int64_t(i / 2) >= switchFrame;
        ASSERT_EQ(automated.samples[i], (later ? staticAfter : staticBefore).samples[i])
            << "frame " << i / 2 << ", the jump lands at frame " << switchFrame;
    }
    // The settings differ where they should.
    EXPECT_NE(staticBefore.samples, staticAfter.samples) << "the case shows nothing";
}

// The first two rows differ by a single 100 ns unit and yet land a whole buffer of 256 frames
// apart. In odd_block_and_rate the segment lasts until 0.06, but a jump takes its end value right
// at the start. begin_at_neutral has an empty `after`, since neutral is what a run without
// settings gives.
INSTANTIATE_TEST_SUITE_P(
    Table, Jumps,
    ::testing::Values(
        // 2560 frames at 48 kHz: 533333 (of 533333.3) 100 ns units.
        JumpCase{"on_a_buffer_start", 48000, 0, 0.0533333,
                 R"([{"start": 0.0533333, "end": 0.0533333, "to": 2.0, "curve": "jump"}])", "Width",
                 {"--set", "Width=0.5"}, {"--set", "Width=2.0"}},
        JumpCase{"just_after_a_buffer_start", 48000, 0, 0.0533334,
                 R"([{"start": 0.0533334, "end": 0.0533334, "to": 2.0, "curve": "jump"}])", "Width",
                 {"--set", "Width=0.5"}, {"--set", "Width=2.0"}},
        JumpCase{"odd_block_and_rate", 44100, 333, 0.05,
                 R"([{"start": 0.05, "end": 0.06, "to": -20, "curve": "jump"}])", "Rotation",
                 {}, {"--set", "Rotation=-20"}},
        JumpCase{"toggle_without_curve", 44100, 0, 0.03, R"([{"start": 0.03, "end": 0.03, "to_state": 1}])",
                 "PARAM_SWAP", {}, {"--state", "PARAM_SWAP=1"}},
        // A long segment barely moves at first: it starts from the neutral
        // value, not from its own start value (2.0) or the setting (0.5).
        JumpCase{"begin_at_neutral", 48000, 0, 0.04,
                 R"([{"start": 0.04, "end": 1000, "from": 2.0, "to": 2.0, "begin": "neutral"}])", "Width",
                 {"--set", "Width=0.5"}, {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(K3Host, ParamsMarkTheAutomatableParametersWithTheirMediaParameterIndex)
{
    struct {
        const char* component;
        std::vector<std::string> automatable; // in media-parameter order
    } cases[] = {
        {"NIDS", {"PARAM_VOL", "PARAM_WIDTH", "PARAM_SHUFFLE", "PARAM_SF", "PARAM_ROTATION", "PARAM_ASYMMETRY",
                  "PARAM_SWAP", "PARAM_INV_L", "PARAM_INV_R", "PARAM_BASE_TRIM"}},
        {"NSHS", {"PARAM_VOL", "PARAM_WIDTH", "PARAM_ROTATION", "PARAM_ASYMMETRY", "PARAM_SWAP", "PARAM_INV_L",
                  "PARAM_INV_R"}},
        {"MSXS", {}},
    };
    Audio in;
    in.samples = {0.5f, 0.25f};
    for (const auto& c : cases) {
        const K3Run r = processRun(in, {"--component", c.component, "--report", "json", "--quiet"});
        ASSERT_EQ(r.exit, 0) << r.err;
        std::vector<std::string> marked;
        const nlohmann::json report = nlohmann::json::parse(r.out);
        for (const auto& p : report["parameters"])
            if (!p["automation_index"].is_null()) {
                // marked.size() is the number of automatable parameters seen so far, so the
                // indices have to run 0, 1, 2 without a gap in the report's order. Parameters that
                // cannot be automated carry null and are not counted.
                EXPECT_EQ(p["automation_index"], marked.size()) << c.component << " " << p["name"];
                marked.push_back(p["name"]);
            }
        EXPECT_EQ(marked, c.automatable) << c.component;

        const K3Run params = k3({"params", "--component", c.component});
        ASSERT_EQ(params.exit, 0) << params.err;
        // For MSXS the list is empty and this loop does nothing; there the JSON check alone shows
        // that nothing is marked.
        for (size_t i = 0; i < c.automatable.size(); ++i) {
            const size_t line = params.out.find(" " + c.automatable[i] + " ");
            ASSERT_NE(line, std::string::npos) << params.out;
            const std::string text = params.out.substr(line, params.out.find('\n', line) - line);
            // The listing must show the same index as the JSON report, and on the parameter's own
            // line, which is why the line is cut out first.
            EXPECT_NE(text.find(" #" + std::to_string(i) + " "), std::string::npos) << text;
        }
    }
}

// --- panel --------------------------------------------------------------------

namespace {

// Width and height from a PNG's header; 0, 0 when it is none.
std::pair<uint32_t, uint32_t> pngSize(const fs::path& p)
{
    const std::string b = slurp(p);
    // A PNG starts with 8 signature bytes, then the IHDR chunk: 4 bytes of length, 4 of type, the
    // width at 16 and the height at 20. So 24 bytes are the least that holds both.
    if (b.size() < 24 || b.compare(1, 3, "PNG") != 0)
        return {0, 0};
    // Big-endian, as PNG stores it: 00 00 01 E7 is 487. The cast to uint8_t comes before the
    // widening; otherwise a signed char E7 would become FFFFFFE7 and spoil the upper bytes.
    auto be = [&b](size_t at) {
        return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
               uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
    };
    return {be(16), be(20)};
}

TEST_F(K3Host, PanelRenderDrawsEachComponentAtExactlyItsPageSize)
{
    const struct {
        const char* component;
        uint32_t width, height;
    } table[] = {{"shuffler", 559, 305}, {"imager", 487, 304}, {"ms", 263, 155}};
    for (const auto& t : table) {
        const fs::path png = dir / (std::string(t.component) + ".png");
        const K3Run r = k3({"panel", "--component", t.component, "--render", png.string()});
        ASSERT_EQ(r.exit, 0) << t.component << ": " << r.err;
        EXPECT_EQ(pngSize(png), std::make_pair(t.width, t.height)) << t.component;
    }
}

TEST_F(K3Host, PanelSavesTheStateProcessSaves)
{
    const Audio in = stereoSignal(2000);
    const std::string fromProcess = (dir / "process.state").string();
    const std::string fromPanel = (dir / "panel.state").string();
    // The audio result is not used; the run is there for its state file. Both commands get the
    // same component and preset, so the two files must match byte for byte.
    process(in, {"--component", "imager", "--preset", "1", "--save-state", fromProcess});
    const K3Run r = k3({"panel", "--component", "imager", "--preset", "1", "--render", (dir / "p.png").string(),
                        "--save-state", fromPanel});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(slurp(fromPanel), slurp(fromProcess));
    // And a state the panel saved loads into the panel again, unchanged.
    const std::string again = (dir / "again.state").string();
    ASSERT_EQ(k3({"panel", "--component", "imager", "--load-state", fromPanel, "--render",
                  (dir / "q.png").string(), "--save-state", again})
                  .exit,
              0);
    EXPECT_EQ(slurp(again), slurp(fromPanel));
}

TEST_F(K3Host, PanelErrorsAreOneLineAndWriteNothing)
{
    const std::string png = (dir / "p.png").string();
    const std::string state = (dir / "s.state").string();
    // The last row has no --render, so it is the one that needs a display. The row with none.state
    // names both outputs, so it shows that a state that cannot be loaded stops k3 before it writes
    // either.
    const struct {
        std::vector<std::string> args;
        int exit;
        const char* message;
    } table[] = {
        {{"panel", "--render", (dir / "p.jpg").string()}, 2, "ending in .png"},
        {{"panel", "--timeout", "soon", "--render", png}, 2, "--timeout expects"},
        {{"panel", "--timeout", "0", "--render", png}, 2, "--timeout expects"},
        {{"panel", "--render", (dir / "missing" / "p.png").string()}, 4, "p.png"},
        {{"panel", "--load-state", (dir / "none.state").string(), "--render", png, "--save-state", state}, 3,
         "none.state"},
        {{"panel", "--component", "wide", "--render", png}, 5, "unknown component"},
        {{"panel", "--save-state", state}, 7, "no display"},
    };
    ASSERT_EQ(k3({"register"}).exit, 0); // so that no first-use notice comes before an error
    // No display for the last case; the others draw headless anyway.
    const char* display = std::getenv("DISPLAY");
    // Copied, since the pointer from getenv need not stay valid once the variable is unset.
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    ::setenv("K3_DISPLAY", "headless", 1);
    // expectOneLineError uses EXPECT throughout, so the loop runs to its end and the variables are
    // put back afterwards. An ASSERT in here would return early and leave them changed for later
    // tests in the same process.
    for (const auto& t : table) {
        SCOPED_TRACE(t.args.back());
        expectOneLineError(k3(t.args), t.exit, t.message);
        EXPECT_FALSE(fs::exists(png));
        EXPECT_FALSE(fs::exists(state));
    }
    ::unsetenv("K3_DISPLAY");
    // Put back just when it was set before: an empty DISPLAY is not the same as none.
    if (display)
        ::setenv("DISPLAY", saved.c_str(), 1);
}

} // namespace
