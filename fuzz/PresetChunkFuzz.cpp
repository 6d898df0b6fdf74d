// Feeds arbitrary bytes as the whole-state text a host's saved project
// carries: first to the text's own reader and writer (PresetChunkText.h) with
// each component's parameters, then to cALGORITHM::SetPresetChunk of each of the four components, once
// with setup A active and once with setup B. Besides crashes and undefined
// behaviour, a finding is:
// - a text the reader accepts with a state outside its parameter's range or
//   without its active setup, or whose rebuilt text does not read back to
//   the same states and rebuild to the same text;
// - a component that accepts a text the reader refuses, or the other way round;
// - a refused text that changed anything: a parameter's state, value or text
//   in either setup, the active setup, the undo history or a coefficient image;
// - an accepted text that left a state outside its parameter's range, or whose
//   state does not read back exactly through PreparePresetChunk.
#include "K3Alg.h"
#include "K3Params.h"
#include "PresetChunkText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Plain pointers, never freed: they live as long as the process, and leak
// checking at exit must still see them.
cALGORITHM* g_algorithms[4] = {};
// Each component's parameters' numbers of states, in index order.
std::vector<int32_t> g_numStates[4];

// Everything a chunk may change, in a form that compares byte for byte (two
// NaN values compare equal here, as they should for "nothing changed").
struct Snapshot {
    std::vector<int32_t> states;
    std::vector<uint64_t> realWorld;
    std::vector<std::string> texts;
    std::vector<uint8_t> images;
    EPluginSetup active = eSetupA;
    size_t undoDepth = 0;

    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(cALGORITHM& alg)
{
    Snapshot s;
    for (int i = 0; i < alg.GetNumParams(); ++i) {
        const sCONTROL_PARAM& p = *alg.GetParam(i);
        for (int setup = 0; setup < kNumSetups; ++setup) {
            s.states.push_back(p.state[setup]);
            uint64_t bits;
            std::memcpy(&bits, &p.realWorld[setup], sizeof bits);
            s.realWorld.push_back(bits);
        }
        s.texts.push_back(p.valueString);
    }
    for (long setup = 0; setup < kNumSetups; ++setup) {
        for (auto image : {&cALGORITHM::GetPointerToCoef, &cALGORITHM::GetPointerToBypassCoef}) {
            const uint8_t* first = (alg.*image)(setup, 0);
            const uint8_t* last = (alg.*image)(setup, alg.GetCoefsNum());
            if (first && last)
                s.images.insert(s.images.end(), first, last);
        }
    }
    s.active = alg.GetActiveSetup();
    s.undoDepth = alg.GetUndoDepth();
    return s;
}

[[noreturn]] void finding(const cALGORITHM& alg, const char* what)
{
    std::fprintf(stderr, "fuzz: %s (%s)\n", what, alg.GetAlgName().c_str());
    std::abort();
}

void checkStatesInRange(const cALGORITHM& alg)
{
    for (int i = 0; i < alg.GetNumParams(); ++i) {
        const sCONTROL_PARAM& p = *alg.GetParam(i);
        for (int setup = 0; setup < kNumSetups; ++setup)
            if (p.ClampState(p.state[setup]) != p.state[setup])
                finding(alg, "an accepted chunk left a state outside its range");
    }
}

[[noreturn]] void textFinding(const char* what)
{
    std::fprintf(stderr, "fuzz: %s (the chunk text itself)\n", what);
    std::abort();
}

bool sameChunk(const sPresetChunkStates& a, const sPresetChunkStates& b)
{
    for (int s = 0; s < kNumSetups; ++s)
        if (a.present[s] != b.present[s] || (a.present[s] && a.states[s] != b.states[s]))
            return false;
    return a.active == b.active;
}

// The reader on its own: what it accepts is in range, and writing it out and
// reading that back changes nothing. Answers whether it accepted the text.
bool readText(const char* text, size_t size, const std::vector<int32_t>& numStates)
{
    sPresetChunkStates chunk;
    if (!ParsePresetChunkText(text, size, numStates, chunk))
        return false;
    if (!chunk.present[chunk.active])
        textFinding("an accepted text lacks its active setup");
    for (int s = 0; s < kNumSetups; ++s) {
        if (!chunk.present[s])
            continue;
        if (chunk.states[s].size() != numStates.size())
            textFinding("an accepted setup does not hold one state per parameter");
        for (size_t i = 0; i < numStates.size(); ++i)
            if (chunk.states[s][i] < -1 || chunk.states[s][i] >= std::max<int32_t>(numStates[i], 1))
                textFinding("an accepted state lies outside its parameter's range");
    }
    const std::string built = BuildPresetChunkText(chunk, numStates.size());
    sPresetChunkStates again;
    if (!ParsePresetChunkText(built.data(), built.size(), numStates, again))
        textFinding("the reader refused the writer's text");
    if (!sameChunk(chunk, again))
        textFinding("the writer's text did not read back to the same states");
    if (BuildPresetChunkText(again, numStates.size()) != built)
        textFinding("the writer's text did not rebuild to itself");
    return true;
}

// `readable`: whether the reader on its own accepts the text for this
// component's parameters.
void feed(cALGORITHM& alg, bool readable, EPluginSetup startSetup, const char* text, size_t size)
{

    // A known starting point with one undo step, so that a refused chunk
    // which clears the history (or touches a state) shows.
    alg.InitData();
    alg.ToggleActiveSetup(startSetup);
    alg.UpdateParam(k3::PARAM_VOL, 500);

    const Snapshot before = snapshot(alg);
    if (alg.SetPresetChunk(text, size) != 0) {
        if (readable)
            finding(alg, "the component refused a text the reader accepts");
        if (!(snapshot(alg) == before))
            finding(alg, "a refused chunk changed the algorithm's state");
        return;
    }
    if (!readable)
        finding(alg, "the component accepted a text the reader refuses");
    checkStatesInRange(alg);

    // What was accepted must survive a save and a load unchanged.
    std::string saved;
    if (!alg.PreparePresetChunk(saved, true))
        finding(alg, "PreparePresetChunk failed after an accepted chunk");
    if (saved.size() >= 1528)
        finding(alg, "the saved chunk is 1528 bytes or longer");
    const Snapshot accepted = snapshot(alg);
    if (alg.SetPresetChunk(saved.data(), saved.size()) != 0)
        finding(alg, "the algorithm refused its own chunk");
    if (!(snapshot(alg) == accepted))
        finding(alg, "the saved chunk did not read back to the same state");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const uint32_t codes[] = {k3::kCodeNIDS, k3::kCodeNSHS, k3::kCodeMSXS, k3::kCodeK348};
    static_assert(std::size(codes) == std::size(g_algorithms));
    for (size_t i = 0; i < std::size(codes); ++i) {
        const uint32_t code = codes[i];
        HRESULT hr = S_OK;
        std::string error;
        cALGORITHM* alg = CreateK3Algorithm(code, kHostNative, nullptr, &hr, &error);
        if (alg == nullptr) {
            std::fprintf(stderr, "fuzz: cannot create '%s' (0x%08X): %s\n", ZFourCCToString(code).c_str(),
                         unsigned(hr), error.c_str());
            std::abort();
        }
        g_algorithms[i] = alg;
        for (int p = 0; p < alg->GetNumParams(); ++p)
            g_numStates[i].push_back(alg->GetParam(p)->NumStates());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so reading one byte past the text is an
    // ASan finding rather than a read of the fuzzer's own buffer.
    std::vector<char> text(data, data + size);
    for (size_t i = 0; i < std::size(g_algorithms); ++i) {
        const bool readable = readText(text.data(), text.size(), g_numStates[i]);
        for (EPluginSetup setup : {eSetupA, eSetupB})
            feed(*g_algorithms[i], readable, setup, text.data(), text.size());
    }
    return 0;
}
