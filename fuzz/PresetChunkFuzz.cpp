// Feeds arbitrary bytes as the whole-state text that cALGORITHM::SetPresetChunk
// reads (a host's saved project carries it), to each of the four components,
// once with setup A active and once with setup B. Besides crashes and
// undefined behaviour, a finding is:
// - a refused text that changed anything: a parameter's state, value or text
//   in either setup, the active setup, the undo history or a coefficient image;
// - an accepted text that left a state outside its parameter's range, or whose
//   state does not read back exactly through PreparePresetChunk.
#include "K3Alg.h"
#include "K3Params.h"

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

void feed(cALGORITHM& alg, EPluginSetup startSetup, const char* text, size_t size)
{
    // A known starting point with one undo step, so that a refused chunk
    // which clears the history (or touches a state) shows.
    alg.InitData();
    alg.ToggleActiveSetup(startSetup);
    alg.UpdateParam(k3::PARAM_VOL, 500);

    const Snapshot before = snapshot(alg);
    if (alg.SetPresetChunk(text, size) != 0) {
        if (!(snapshot(alg) == before))
            finding(alg, "a refused chunk changed the algorithm's state");
        return;
    }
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
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so reading one byte past the text is an
    // ASan finding rather than a read of the fuzzer's own buffer.
    std::vector<char> text(data, data + size);
    for (cALGORITHM* alg : g_algorithms)
        for (EPluginSetup setup : {eSetupA, eSetupB})
            feed(*alg, setup, text.data(), text.size());
    return 0;
}
