// The maker's host interfaces as a foreign host meets them: every operation
// reached by its slot in the interface's table (the order is the contract),
// the restart of direct processing, setup selection by selector, the value
// texts of DSP-card automation, the page-table export and the soft-synth
// interface that these components do not offer.
#include "ShellTestSupport.h"

#include "IDirectProcess.h"
#include "IMfxSoftSynth.h"
#include "ITdmAutomation.h"
#include "ITdmSupport.h"
#include "IZerlaAlgorithm.h"
#include "IZerlaSystem.h"
#include "K3Params.h"

#include "win/WinApi.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

using namespace shelltest;

namespace {

// Calls operation `slot` of the table `itf` points to, as a host compiled
// elsewhere does: the object as first argument, then the operation's own.
template <class R, class... A>
R callSlot(void* itf, int slot, A... args)
{
    void* const* table = *static_cast<void* const* const*>(itf);
    // A is deduced from the arguments and becomes the signature of the call, and the cast switches
    // off the compiler's checks. An argument must therefore have the slot's exact type, which is
    // why the tests write short(1), int32_t(2) or a typed null pointer instead of plain literals.
    return reinterpret_cast<R (*)(void*, A...)>(table[slot])(itf, args...);
}

// Fetches an interface and records a failure if the filter refuses it. The check is EXPECT, since
// gtest's ASSERT macros need a function that returns void; after a failure the caller goes on with
// an empty pointer.
template <class T>
ComPtr<T> itf(IUnknown* filter, REFIID iid)
{
    ComPtr<T> p = query<T>(filter, iid);
    EXPECT_TRUE(p);
    return p;
}

// One row of a slot table. Numbers count from the start of the function table, where IUnknown's
// three operations fill 0 to 2, so an interface's own operations begin at 3.
struct Slot {
    int slot;
    const char* operation;
    std::function<void(void*)> check; // calls the slot and checks its answer
};

// Runs the rows in the order given, so a row may build on what an earlier one left in the filter.
// The numbers must rise by one from `first` to `last`: a skipped, doubled or swapped row stops the
// walk before its check runs.
void checkSlots(void* table, const std::vector<Slot>& slots, int first, int last)
{
    int expected = first;
    for (const Slot& s : slots) {
        ASSERT_EQ(s.slot, expected++) << "the table below lists every slot in order";
        SCOPED_TRACE(testing::Message() << "slot " << s.slot << " " << s.operation);
        s.check(table);
    }
    ASSERT_EQ(expected, last + 1);
}

// Packs four characters into a word with the first one in the top byte, so "size" becomes
// 0x73697A65. The step through uint8_t keeps a character above 127 from spreading its sign bit
// over the other bytes. Four characters are read whatever the length of the text.
uint32_t code(const char* text)
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// Reads the state stored for the named setup, so a test can look at the setup that is not active.
int32_t paramState(cALGORITHM* alg, int param, EPluginSetup setup)
{
    return alg->GetParam(param)->state[setup];
}

} // namespace

TEST(HostInterfaces, AnsweredByEveryFilterClassButTheSoftSynthInterfaces)
{
    for (int i = 0; i <= 10; ++i) {
        if (i == 3) // registered as a COM class only, never created
            continue;
        SCOPED_TRACE(i);
        ComPtr<IBaseFilter> filter = createFilter(*kClassIds[i]);
        ASSERT_TRUE(filter);
        for (const GUID* iid : {&IID_IZerlaSystem, &IID_IZerlaAlgorithm, &IID_IDirectProcess, &IID_ITdmSupport,
                                &IID_ITdmAutomation}) {
            ComPtr<IUnknown> p;
            EXPECT_EQ(filter->QueryInterface(*iid, p.out()), S_OK);
            // The same object: back to the filter through the new interface.
            ComPtr<IBaseFilter> back = query<IBaseFilter>(p.get(), IID_IBaseFilter);
            // Equal IBaseFilter pointers show that the interface belongs to this filter and not to
            // a helper object with an identity of its own.
            EXPECT_EQ(back.get(), filter.get());
        }
        // None of these components follows tempo or MIDI.
        ComPtr<IZerlaAlgorithm> alg = itf<IZerlaAlgorithm>(filter.get(), IID_IZerlaAlgorithm);
        int32_t listens = -1;
        EXPECT_EQ(alg->GetInfo(kInfoAsk, kInfoListensToMidi, &listens), 0);
        EXPECT_EQ(listens, 0);
        EXPECT_EQ(alg->GetInfo(kInfoAsk, kInfoListensToTempo, &listens), 0);
        EXPECT_EQ(listens, 0);
        for (const GUID* iid : {&IID_IMfxSoftSynth, &IID_IMfxNotify}) {
            // A non-null start value shows that the failing QueryInterface itself stores null,
            // which COM requires of it.
            void* p = reinterpret_cast<void*>(1);
            EXPECT_EQ(filter->QueryInterface(*iid, &p), E_NOINTERFACE);
            EXPECT_EQ(p, nullptr);
        }
    }
}

TEST(HostInterfaces, GetPlugInCoreAndZerlaSystemSlots)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    cALGORITHM* alg = algorithmOf(filter.get());
    ComPtr<IGetPlugInCore> core = itf<IGetPlugInCore>(filter.get(), IID_IGetPlugInCore);
    ComPtr<IZerlaSystem> system = itf<IZerlaSystem>(filter.get(), IID_IZerlaSystem);

    checkSlots(core.get(), {
        {3, "GetPlugInCore", [&](void* t) {
             SPlugInCore rec{};
             EXPECT_EQ(callSlot<HRESULT>(t, 3, &rec), S_OK);
             EXPECT_EQ(rec.algorithm, alg);
         }},
        {4, "GetComponentCode", [](void* t) { EXPECT_EQ(callSlot<uint32_t>(t, 4), k3::kCodeNIDS); }},
        {5, "GetDSPReqRes", [](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 5, nullptr), E_NOTIMPL); }},
        {6, "SetBypass", [&](void* t) {
             // The flag travels as a short here and in IZerlaSystem, but as a uint8_t in
             // ITdmSupport's slot 28. Bypass is switched off again so that the row leaves the
             // filter as it found it.
             EXPECT_EQ(callSlot<HRESULT>(t, 6, short(1)), S_OK);
             EXPECT_TRUE(alg->IsBypass());
             callSlot<HRESULT>(t, 6, short(0));
             EXPECT_FALSE(alg->IsBypass());
         }},
    }, 3, 6);

    const int32_t before = paramState(alg, k3::PARAM_WIDTH, eSetupA);
    checkSlots(system.get(), {
        {3, "UndoAll", [&](void* t) {
             // The new state must differ from the old one or there would be nothing to undo: 0
             // becomes 1, and another state becomes 0.
             ASSERT_TRUE(alg->UpdateParam(k3::PARAM_WIDTH, before == 0 ? 1 : 0));
             EXPECT_EQ(callSlot<HRESULT>(t, 3), S_OK);
             EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), before);
         }},
        {4, "ToggleSetup", [&](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 4), S_OK);
             EXPECT_EQ(alg->GetActiveSetup(), eSetupB);
             // The second toggle returns to setup A, which the next row needs: it changes the
             // width in the active setup and expects the copy in B.
             callSlot<HRESULT>(t, 4);
             EXPECT_EQ(alg->GetActiveSetup(), eSetupA);
         }},
        {5, "CopySetup", [&](void* t) {
             ASSERT_TRUE(alg->UpdateParam(k3::PARAM_WIDTH, 123));
             EXPECT_EQ(callSlot<HRESULT>(t, 5), S_OK);
             EXPECT_EQ(paramState(alg, k3::PARAM_WIDTH, eSetupB), 123);
         }},
        {6, "SetBypass", [&](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 6, short(1)), S_OK);
             EXPECT_TRUE(alg->IsBypass());
             callSlot<HRESULT>(t, 6, short(0));
         }},
    }, 3, 6);
}

// The rows form one sequence and cannot be reordered freely. The rate of 96000 given in slot 4 is
// read back in slot 16, and the width of 555 loaded in slot 9 is expected in slots 10, 12 and 21.
// Toggling in slot 18 is undone in slot 19, so that slot 21 compares the width of setup A again.
TEST(HostInterfaces, ZerlaAlgorithmSlots)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    cALGORITHM* alg = algorithmOf(filter.get());
    ComPtr<IZerlaAlgorithm> za = itf<IZerlaAlgorithm>(filter.get(), IID_IZerlaAlgorithm);
    const int n = alg->GetNumParams();
    // A recognizable non-null address that is not dereferenced here. The calls that return a
    // buffer list must overwrite it with null, which a pointer starting at null could not show.
    BUFFER_HEADER* const poison = reinterpret_cast<BUFFER_HEADER*>(uintptr_t(8));
    static long calls = 0;
    const tExecCallBack counting = [](long, intptr_t, intptr_t) -> long { return ++calls; };

    checkSlots(za.get(), {
        {3, "InitDefault", [&](void* t) {
             alg->ChangeSampleRate(48000);
             EXPECT_EQ(callSlot<HRESULT>(t, 3), S_OK);
             EXPECT_EQ(alg->GetSampleRate(), 44100);
         }},
        {4, "Init", [&](void* t) {
             // The changed width shows that Init resets the parameters to their defaults besides
             // taking over the rate.
             alg->UpdateParam(k3::PARAM_WIDTH, 7);
             EXPECT_EQ(callSlot<HRESULT>(t, 4, counting, intptr_t(0), int32_t(96000)), S_OK);
             EXPECT_EQ(alg->GetSampleRate(), 96000);
             EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), alg->GetParam(k3::PARAM_WIDTH)->defaultState);
         }},
        {5, "(none)", [](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 5), 1); }},
        {6, "UpdateParam", [&](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 6, short(k3::PARAM_WIDTH), int32_t(321)), S_OK);
             EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), 321);
         }},
        {7, "UpdateDSPCoefs", [&](void* t) {
             BUFFER_HEADER* out = poison;
             EXPECT_EQ(callSlot<HRESULT>(t, 7, true, &out), S_OK);
             EXPECT_EQ(out, nullptr);
         }},
        {8, "LoadSetupFromBuffer", [&](void* t) {
             // The size is given in bytes here, states.size() * 4, and the setup as a number. Slot
             // 9 takes the same kind of array with a selector and a count of words instead.
             std::vector<int32_t> states(size_t(n), -1);
             states[k3::PARAM_WIDTH] = 444;
             EXPECT_EQ(callSlot<HRESULT>(t, 8, states.data(), uint32_t(states.size() * 4), int32_t(eSetupB)), 0);
             EXPECT_EQ(paramState(alg, k3::PARAM_WIDTH, eSetupB), 444);
         }},
        {9, "LoadStatesFromBuffer", [&](void* t) {
             std::vector<int32_t> states(size_t(n), -1);
             states[k3::PARAM_WIDTH] = 555;
             EXPECT_EQ(callSlot<HRESULT>(t, 9, states.data(), kSelectorCurrent, int32_t(n)), 0);
             EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), 555);
         }},
        {10, "SaveSetupToBuffer", [&](void* t) {
             std::vector<int32_t> states(size_t(n), 0);
             EXPECT_EQ(callSlot<HRESULT>(t, 10, reinterpret_cast<char*>(states.data()), uint32_t(n * 4)), 0);
             EXPECT_EQ(states[k3::PARAM_WIDTH], 555);
             EXPECT_EQ(callSlot<HRESULT>(t, 10, reinterpret_cast<char*>(states.data()), uint32_t(n * 4 - 1)), 1);
         }},
        {11, "GetNumParams", [&](void* t) { EXPECT_EQ(callSlot<int32_t>(t, 11), n); }},
        {12, "GetParamState", [&](void* t) {
             EXPECT_EQ(callSlot<int32_t>(t, 12, int32_t(k3::PARAM_WIDTH)), 555);
             // The two indices past the list answer differently: n itself gives -1, while n + 1
             // gives 1.
             EXPECT_EQ(callSlot<int32_t>(t, 12, int32_t(n + 1)), 1);
             EXPECT_EQ(callSlot<int32_t>(t, 12, int32_t(n)), -1);
         }},
        {13, "DoIdle", [](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 13), S_OK); }},
        {14, "InitAlg", [&](void* t) {
             BUFFER_HEADER* out = poison;
             EXPECT_EQ(callSlot<HRESULT>(t, 14, true, &out), S_OK);
             EXPECT_EQ(out, nullptr);
         }},
        {15, "GetProcessFunction", [&](void* t) {
             K3ProcessFunc f = nullptr;
             EXPECT_EQ(callSlot<HRESULT>(t, 15, &f), S_OK);
             EXPECT_EQ(f, alg->GetProcessFunc());
             EXPECT_NE(f, nullptr);
         }},
        {16, "GetSampleRate", [](void* t) {
             double rate = 0;
             EXPECT_EQ(callSlot<HRESULT>(t, 16, &rate), S_OK);
             EXPECT_EQ(rate, 96000.0);
         }},
        {17, "ChangeSampleRate", [&](void* t) {
             // The rate arrives as a double and its fraction is cut, not rounded: 44100.9 gives
             // 44100, not 44101.
             EXPECT_EQ(callSlot<HRESULT>(t, 17, 44100.9), S_OK);
             EXPECT_EQ(alg->GetSampleRate(), 44100);
         }},
        {18, "GetActiveSetup", [&](void* t) {
             alg->ToggleActiveSetup(eSetupB);
             EXPECT_EQ(callSlot<int32_t>(t, 18), int32_t(eSetupB));
         }},
        {19, "SetActiveSetup", [&](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 19, int32_t(eSetupA)), S_OK);
             EXPECT_EQ(alg->GetActiveSetup(), eSetupA);
             EXPECT_EQ(callSlot<HRESULT>(t, 19, int32_t(-1)), E_INVALIDARG);
         }},
        {20, "PreparePresetChunk", [&](void* t) {
             std::string text;
             EXPECT_EQ(callSlot<HRESULT>(t, 20, &text, true), 0);
             EXPECT_FALSE(text.empty());
         }},
        {21, "SetPresetChunk", [&](void* t) {
             std::string text;
             // The chunk is taken while the width is 555; setting it to 1 before loading shows
             // that the load brings 555 back.
             alg->PreparePresetChunk(text, true);
             alg->UpdateParam(k3::PARAM_WIDTH, 1);
             EXPECT_EQ(callSlot<HRESULT>(t, 21, text.c_str(), int32_t(text.size())), 0);
             EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), 555);
             EXPECT_NE(callSlot<HRESULT>(t, 21, "no chunk", int32_t(8)), 0);
         }},
        {22, "GetPlugInInstance", [&](void* t) {
             HMODULE m = nullptr;
             EXPECT_EQ(callSlot<HRESULT>(t, 22, &m), S_OK);
             EXPECT_EQ(m, alg->GetModule());
         }},
        {23, "(value A)", [](void* t) { EXPECT_EQ(callSlot<int32_t>(t, 23), 0); }},
        {24, "(value B)", [](void* t) { EXPECT_EQ(callSlot<int32_t>(t, 24), 0); }},
        {25, "GetAlgType", [](void* t) { EXPECT_EQ(uint32_t(callSlot<int32_t>(t, 25)), k3::kCodeNIDS); }},
        {26, "GetAlgSubType", [&](void* t) { EXPECT_EQ(uint32_t(callSlot<int32_t>(t, 26)), alg->GetProcessCode()); }},
        {27, "GetInfo", [](void* t) {
             // GetInfo writes through a void pointer, so the caller must know the answer's type:
             // this pair gives a float, while others in the table test below give words or text.
             float ratio = 0;
             EXPECT_EQ(callSlot<int32_t>(t, 27, kInfoSize, kInfoMaxOutInRatio, static_cast<void*>(&ratio)), 0);
             EXPECT_EQ(ratio, 1.0f);
         }},
        {28, "SetInfo", [](void* t) {
             double tempo = 120.0;
             EXPECT_EQ(callSlot<int32_t>(t, 28, kInfoMusic, kInfoTempo, int32_t(0), &tempo), 0);
             // The two halves of the pair are checked separately: an unknown subselector under a
             // known selector gives -5004, an unknown selector gives -5003 even with a known
             // subselector.
             EXPECT_EQ(callSlot<int32_t>(t, 28, kInfoMusic, fourCC("xxxx"), int32_t(0), &tempo), -5004);
             EXPECT_EQ(callSlot<int32_t>(t, 28, fourCC("xxxx"), kInfoTempo, int32_t(0), &tempo), -5003);
         }},
        {29, "PreScanData", [](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 29, nullptr, int32_t(0), int32_t(0), nullptr), E_NOTIMPL);
         }},
        {30, "MidiProcessInput", [](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 30, static_cast<const ZerlaMidiEvent*>(nullptr), int32_t(1)), E_POINTER);
         }},
    }, 3, 30);
}

// GetInfo's table: what is answered, with what, and the pairs it refuses.
TEST(HostInterfaces, GetInfoSelectorTable)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Imager);
    ComPtr<IZerlaAlgorithm> za = itf<IZerlaAlgorithm>(filter.get(), IID_IZerlaAlgorithm);
    struct Case {
        const char* selector;
        const char* subselector;
        // 0 means answered. A refusal is 1 or -1 depending on the selector: size, gstr, askQ and
        // an unknown selector give 1, while stem, WPtr and fhd2 give -1.
        int32_t result;
        int32_t word; // the answer read as a word, when answered (a string: its first byte)
    } cases[] = {
        {"size", "aois", 0, 1},   {"size", "zzzz", 1, -7},  {"stem", "hasp", 0, 0},  {"stem", "zzzz", -1, -7},
        {"gstr", "smpn", 0, 0},   {"gstr", "spsc", 0, 0},   {"gstr", "zzzz", 1, -7}, {"WPtr", "zzzz", -1, -7},
        {"askQ", "hpsc", 0, 0},   {"askQ", "isml", 0, 0},   {"askQ", "istl", 0, 0},  {"askQ", "zzzz", 1, -7},
        {"fhd2", "size", -1, -7}, {"zzzz", "aois", 1, -7},
    };
    for (const Case& c : cases) {
        int32_t out[kInfoStringChars / 4];
        // -7 occurs in the table just for refused pairs, where it shows that the call left the
        // buffer as it was.
        std::fill(std::begin(out), std::end(out), -7);
        EXPECT_EQ(za->GetInfo(code(c.selector), code(c.subselector), out), c.result) << c.selector << "/" << c.subselector;
        // A text answer is compared by its first byte, because the bytes after the terminator may
        // still hold the fill and would spoil a word comparison. The result is checked too, since
        // a refused gstr leaves the whole word at -7.
        const int32_t seen = std::strcmp(c.selector, "gstr") == 0 && c.result == 0 ? int32_t(*reinterpret_cast<char*>(out)) : out[0];
        EXPECT_EQ(seen, c.word) << c.selector << "/" << c.subselector;
    }
}

TEST(HostInterfaces, LoadStatesFromBufferChoosesTheSetupBySelector)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    cALGORITHM* alg = algorithmOf(filter.get());
    ComPtr<IZerlaAlgorithm> za = itf<IZerlaAlgorithm>(filter.get(), IID_IZerlaAlgorithm);
    const int n = alg->GetNumParams();
    alg->ToggleActiveSetup(eSetupB); // 'curr' would pick B: the others must not depend on it
    // The unknown selector xxxx falls back to setup A. The expected target changes from row to
    // row, B, A, B, A, so no row can pass on the setup chosen by the one before.
    struct Case {
        const char* selector;
        EPluginSetup loaded;
    } cases[] = {{"setB", eSetupB}, {"xxxx", eSetupA}, {"curr", eSetupB}, {"setA", eSetupA}};
    int32_t state = 100;
    for (const Case& c : cases) {
        std::vector<int32_t> states(size_t(n), -1);
        // Counting up gives the rows the widths 101 to 104, so a state left by an earlier row
        // cannot be taken for a fresh load.
        states[k3::PARAM_WIDTH] = ++state;
        const EPluginSetup other = c.loaded == eSetupA ? eSetupB : eSetupA;
        const int32_t untouched = paramState(alg, k3::PARAM_WIDTH, other);
        EXPECT_EQ(za->LoadStatesFromBuffer(states.data(), code(c.selector), n), 0);
        EXPECT_EQ(paramState(alg, k3::PARAM_WIDTH, c.loaded), state) << c.selector;
        EXPECT_EQ(paramState(alg, k3::PARAM_WIDTH, other), untouched) << c.selector;
    }
}

TEST(HostInterfaces, DirectProcessRestartsOnlyWhenAsked)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    ComPtr<IStaticFilterPreset> presets = query<IStaticFilterPreset>(filter.get(), IID_IStaticFilterPreset);
    ASSERT_EQ(presets->LoadPreset(2), S_OK); // shuffling and bass trim: the shelves keep states
    ComPtr<IDirectProcess> dp = itf<IDirectProcess>(filter.get(), IID_IDirectProcess);
    const WAVEFORMATEX wfx = floatFormat(2);
    const std::vector<uint8_t> input = randomFloats(2 * 512, 11);
    // Reference output for the preset loaded above, so it has to be computed after LoadPreset. The
    // restarted runs must match it byte for byte.
    const std::vector<uint8_t> fresh = kernelReference(filter.get(), wfx, input);

    // Processes a fresh copy of the same input in place: the two records serve as input and
    // output. With equal input, a difference between two runs can come from the filter states
    // alone.
    auto run = [&](SDirectProcessExtra* extra) {
        std::vector<uint8_t> data = input;
        ZerlaSoundBuf rec[2] = {};
        rec[0].data = data.data();
        // The samples are interleaved, left and right in turn, so the second channel starts one
        // 4-byte float later and a stride of 2, counted in samples, skips the other channel. 512
        // steps thus cover the 1024 floats.
        rec[1].data = data.data() + 4;
        for (ZerlaSoundBuf& r : rec) {
            r.stride = 2;
            r.format = K3_FORMAT_FLOAT32;
        }
        int32_t produced = -1;
        EXPECT_EQ(callSlot<HRESULT>(dp.get(), 3, static_cast<const ZerlaSoundBuf*>(rec), int32_t(2), int32_t(512),
                                    static_cast<const ZerlaSoundBuf*>(rec), int32_t(2), &produced, extra),
                  S_OK);
        EXPECT_EQ(produced, 512);
        return data;
    };
    SDirectProcessExtra restart{};
    restart.restart = 1;
    SDirectProcessExtra noRestart{};
    std::fill(std::begin(noRestart.host), std::end(noRestart.host), 0xFFFFFFFFu); // only byte 28 counts

    // The order of the four runs matters. The first clears the states and leaves its own behind;
    // the next two must differ from the reference because they start from such leftovers; the last
    // shows that a restart works again after them. A null `extra` counts as no request.
    EXPECT_EQ(run(&restart), fresh);
    EXPECT_NE(run(nullptr), fresh) << "the states of the first block carried over";
    EXPECT_NE(run(&noRestart), fresh);
    EXPECT_EQ(run(&restart), fresh);

    int32_t produced = 0;
    // With 0 samples the null records are not needed and the call succeeds; with 16 they are
    // refused. The pointer for the produced count is required even when there is nothing to
    // process.
    EXPECT_EQ(dp->DirectProcess(nullptr, 2, 0, nullptr, 2, &produced, nullptr), S_OK);
    EXPECT_EQ(dp->DirectProcess(nullptr, 2, 16, nullptr, 2, &produced, nullptr), E_POINTER);
    EXPECT_EQ(dp->DirectProcess(nullptr, 2, 0, nullptr, 2, nullptr, nullptr), E_POINTER);
}

// The rows share the filter and the locals below, and several depend on their order: the offset
// getters in slots 15, 17, 19 and 21 expect the number stored one slot earlier, and slot 23 frees
// the buffer made in slot 22.
TEST(HostInterfaces, TdmSupportSlots)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    cALGORITHM* alg = algorithmOf(filter.get());
    ComPtr<ITdmSupport> tdm = itf<ITdmSupport>(filter.get(), IID_ITdmSupport);
    // Coefficient writers that store nothing and just report 4. They serve to be recognized by
    // address after slots 5 and 7 have installed them.
    const tWriteRealCoef real = [](double, void*) -> int32_t { return 4; };
    const tWriteLongCoef word = [](int32_t, void*) -> int32_t { return 4; };
    // Checks a getter that answers through a pointer. The start value of -12345 makes a call that
    // writes nothing fail the comparison, also where 0 is the expected answer.
    auto out = [](void* t, int slot, int32_t expected) {
        int32_t v = -12345;
        EXPECT_EQ(callSlot<HRESULT>(t, slot, &v), S_OK);
        EXPECT_EQ(v, expected);
        EXPECT_EQ(callSlot<HRESULT>(t, slot, static_cast<int32_t*>(nullptr)), E_POINTER);
    };
    auto notImpl = [](HRESULT hr) { EXPECT_EQ(hr, E_NOTIMPL); };
    // For slots that take a word and answer S_OK; nothing is read back, so the checks fix the slot
    // and its answer, not an effect.
    auto set = [](void* t, int slot) { EXPECT_EQ(callSlot<HRESULT>(t, slot, int32_t(77)), S_OK); };
    BUFFER_HEADER* buffer = nullptr;
    int32_t v = 0;
    void* p = nullptr;

    checkSlots(tdm.get(), {
        {3, "SetDSPWordSize", [&](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 3, int32_t(0)), E_INVALIDARG);
             EXPECT_EQ(callSlot<HRESULT>(t, 3, int32_t(4)), S_OK);
             EXPECT_EQ(alg->GetDSPWordSize(), 4);
         }},
        {4, "SetExecCallBack", [](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 4, tExecCallBack(nullptr), int32_t(0)), S_OK); }},
        {5, "WriteRealCoef", [&](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 5, real), S_OK);
             EXPECT_EQ(alg->WriteRealCoef, real);
             EXPECT_EQ(callSlot<HRESULT>(t, 5, tWriteRealCoef(nullptr)), E_POINTER);
             // Puts the native writer back, as the rows that follow, such as the initialization in
             // slot 12, would otherwise run with a writer that stores nothing.
             alg->WriteRealCoef = WriteRealCoefNative;
         }},
        {6, "(word)", [&](void* t) { set(t, 6); }},
        {7, "WriteLongCoef", [&](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 7, word), S_OK);
             EXPECT_EQ(alg->WriteLongCoef, word);
             alg->WriteLongCoef = WriteLongCoefNative;
         }},
        {8, "(word)", [&](void* t) { set(t, 8); }},
        {9, "(word)", [&](void* t) { set(t, 9); }},
        {10, "(word)", [&](void* t) { set(t, 10); }},
        {11, "(word)", [&](void* t) { set(t, 11); }},
        {12, "InitProcessCode+InitData", [&](void* t) {
             alg->UpdateParam(k3::PARAM_WIDTH, 9);
             EXPECT_EQ(callSlot<HRESULT>(t, 12), S_OK);
             EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), alg->GetParam(k3::PARAM_WIDTH)->defaultState);
         }},
        {13, "bypass hook", [](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 13), S_OK); }},
        {14, "SetCoefsOfs", [](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 14, int32_t(14)), S_OK); }},
        {15, "GetCoefsOfs", [](void* t) { EXPECT_EQ(callSlot<int32_t>(t, 15), 14); }},
        {16, "SetStatesOfs", [](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 16, int32_t(16)), S_OK); }},
        {17, "GetStatesOfs", [](void* t) { EXPECT_EQ(callSlot<int32_t>(t, 17), 16); }},
        {18, "SetCodeOfs", [](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 18, int32_t(18)), S_OK); }},
        {19, "GetCodeOfs", [](void* t) { EXPECT_EQ(callSlot<int32_t>(t, 19), 18); }},
        {20, "SetIdleCodeOfs", [](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 20, int32_t(20)), S_OK); }},
        {21, "GetIdleCodeOfs", [](void* t) { EXPECT_EQ(callSlot<int32_t>(t, 21), 20); }},
        {22, "SendBuffers", [&](void* t) {
             buffer = alg->NewBuffer(kBufferKindCoefs, alg->GetBufferTarget(), kBufferKindCoefs, 0, 1, 0);
             ASSERT_NE(buffer, nullptr);
             EXPECT_EQ(callSlot<HRESULT>(t, 22, buffer), S_OK);
         }},
        {23, "FreeBuffers", [&](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 23, buffer), S_OK); }},
        {24, "NewBuffer", [&](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 24, &buffer, int32_t(kBufferKindCoefs), uint8_t(0), uint8_t(kBufferKindCoefs),
                                         int32_t(0), int32_t(2)), S_OK);
             ASSERT_NE(buffer, nullptr);
             EXPECT_EQ(buffer->wordCount, 2);
             // The buffer made by the slot has to be freed by the caller. This happens before the
             // next call, because that one reuses the same pointer for a request of 100000 words
             // that must fail with E_OUTOFMEMORY.
             alg->FreeBuffers(buffer);
             EXPECT_EQ(callSlot<HRESULT>(t, 24, &buffer, int32_t(kBufferKindCoefs), uint8_t(0), uint8_t(kBufferKindCoefs),
                                         int32_t(0), int32_t(100000)), E_OUTOFMEMORY);
         }},
        {25, "GetCodeResID", [&](void* t) { out(t, 25, int32_t(alg->GetComponentInfo().resId)); }},
        {26, "GetIdleCodeResID", [&](void* t) { out(t, 26, 0); }},
        {27, "SetProcessActive", [&](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 27, uint8_t(1)), S_OK);
             EXPECT_TRUE(alg->IsProcessActive());
             callSlot<HRESULT>(t, 27, uint8_t(0));
             EXPECT_FALSE(alg->IsProcessActive());
         }},
        {28, "SetBypass", [&](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 28, uint8_t(1)), S_OK);
             EXPECT_TRUE(alg->IsBypass());
             callSlot<HRESULT>(t, 28, uint8_t(0));
         }},
        {29, "SetExtBuffInfo", [&](void* t) { notImpl(callSlot<HRESULT>(t, 29, int32_t(0), p)); }},
        {30, "GetAlgType", [&](void* t) { out(t, 30, int32_t(k3::kCodeNIDS)); }},
        {31, "GetThroughDelay", [&](void* t) { out(t, 31, int32_t(alg->GetThroughDelay())); }},
        {32, "GetStatesNum", [&](void* t) { out(t, 32, int32_t(alg->GetStatesNum())); }},
        {33, "GetCoefsNum", [&](void* t) { out(t, 33, int32_t(alg->GetCoefsNum())); }},
        {34, "GetCodeNum", [&](void* t) { out(t, 34, 0); }},
        {35, "GetIdleCodeNum", [&](void* t) { out(t, 35, 0); }},
        {36, "GetNumInputs", [&](void* t) { out(t, 36, 2); }},
        {37, "GetNumOutputs", [&](void* t) { out(t, 37, 2); }},
        {38, "GetNumSideChainInputs", [&](void* t) { out(t, 38, 0); }},
        {39, "GetExternalBuffersNum", [&](void* t) { out(t, 39, 0); }},
        {40, "GetExternalBuffer", [&](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 40, &p, int32_t(0)), E_INVALIDARG); }},
        {41, "GetCycleCount", [&](void* t) { notImpl(callSlot<HRESULT>(t, 41, &v)); }},
        {42, "GetExtAccessCount", [&](void* t) { notImpl(callSlot<HRESULT>(t, 42, &v)); }},
        {43, "SetNumInputs", [](void* t) {
             // The channel count stays at 2, as slots 36 and 37 report; setting 2 is accepted
             // because it changes nothing, while 3 here and 1 for the outputs are refused.
             EXPECT_EQ(callSlot<HRESULT>(t, 43, int32_t(2)), S_OK);
             EXPECT_EQ(callSlot<HRESULT>(t, 43, int32_t(3)), E_INVALIDARG);
         }},
        {44, "SetNumOutputs", [](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 44, int32_t(2)), S_OK);
             EXPECT_EQ(callSlot<HRESULT>(t, 44, int32_t(1)), E_INVALIDARG);
         }},
        {45, "GetPointerToOutputs", [&](void* t) { notImpl(callSlot<HRESULT>(t, 45, int32_t(0), &p)); }},
        {46, "GetPointerToInputs", [&](void* t) { notImpl(callSlot<HRESULT>(t, 46, int32_t(0), &p)); }},
        {47, "GetIOPortStatus", [&](void* t) { notImpl(callSlot<HRESULT>(t, 47, int32_t(0), &v)); }},
        {48, "SetIOPortStatus", [&](void* t) { notImpl(callSlot<HRESULT>(t, 48, int32_t(0), int32_t(0))); }},
        {49, "SetCurrentProcessor", [](void* t) { EXPECT_EQ(callSlot<int32_t>(t, 49, int32_t(1), int32_t(1)), 0); }},
        {50, "GetProcessCodeManagerXML", [&](void* t) { notImpl(callSlot<HRESULT>(t, 50, p)); }},
        {51, "ExportCodeResource", [](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 51), S_OK); }},
        {52, "GetInputStem", [&](void* t) { notImpl(callSlot<HRESULT>(t, 52, &v)); }},
        {53, "GetOutputStem", [&](void* t) { notImpl(callSlot<HRESULT>(t, 53, &v)); }},
        {54, "GetSidechainStem", [&](void* t) { notImpl(callSlot<HRESULT>(t, 54, &v)); }},
        {55, "ReceiveMessage", [](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 55, static_cast<char*>(nullptr), uint32_t(0)), E_NOTIMPL); }},
        {56, "SetDisableHostInterruptPtr", [](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 56, static_cast<void*>(nullptr)), S_OK); }},
        {57, "SetEnableHostInterruptPtr", [](void* t) { EXPECT_EQ(callSlot<HRESULT>(t, 57, static_cast<void*>(nullptr)), S_OK); }},
        {58, "RefreshInputPORTInfo", [&](void* t) { EXPECT_EQ(callSlot<int32_t*>(t, 58, &v), &v); }},
        {59, "RefreshOutputPORTInfo", [&](void* t) { EXPECT_EQ(callSlot<int32_t*>(t, 59, &v), &v); }},
    }, 3, 59);
}

// The page table goes to a file beside the module, once per process: after a
// first export a second one answers S_OK and leaves the file alone. (The
// other test that exports, TdmSupportSlots, shares a ctest resource lock with
// this one, so no other process writes the file meanwhile.)
TEST(HostInterfaces, PageTableIsExportedOncePerProcess)
{
    const std::string file = modulePath() + ".rsr";
    // Reads the whole file anew at each call. A file that cannot be opened gives an empty string,
    // so the comparisons fail instead of the read.
    auto content = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Imager);
    ASSERT_EQ(itf<ITdmSupport>(filter.get(), IID_ITdmSupport)->ExportCodeResource(), S_OK);
    // rfind with position 0 looks at the start alone, so this asks whether the content begins with
    // the text; what follows it is left open.
    EXPECT_EQ(content().rfind("K3 placeholder for the control-surface page table", 0), 0u) << content();
    // The temporary stream is closed at the end of the statement, so the marker is in the file
    // before the second export. A rewrite would replace it and be noticed.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "left alone";
    // A filter of another class shows that the limit belongs to the process and not to one filter
    // or class.
    ComPtr<IBaseFilter> other = createFilter(k3::CLSID_K3MsMatrix);
    EXPECT_EQ(itf<ITdmSupport>(other.get(), IID_ITdmSupport)->ExportCodeResource(), S_OK);
    EXPECT_EQ(content(), "left alone") << "written a second time";
    std::remove(file.c_str());
}

TEST(HostInterfaces, TdmAutomationSlotsOverTheFullControlList)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    cALGORITHM* alg = algorithmOf(filter.get());
    ComPtr<ITdmAutomation> ta = itf<ITdmAutomation>(filter.get(), IID_ITdmAutomation);
    int32_t count = 0, automatable = 0;
    ASSERT_EQ(ta->GetControlCount(&count), S_OK);
    ASSERT_EQ(ta->GetAutomatableCount(&automatable), S_OK);
    ASSERT_GT(count, automatable);
    // A control whose lead parameter is the freq: continuous, 1001 states.
    ASSERT_TRUE(alg->UpdateParam(k3::PARAM_SF, 777));
    // A control's index need not be its parameter's index, so the control is searched by its
    // state: the frequency was set to 777, and the first control that reports 777 is taken. -1
    // means none was found, which ends the test.
    int32_t freq = -1;
    for (int32_t i = 0; i < count && freq < 0; ++i) {
        int32_t state = 0;
        if (ta->GetControlState(i, &state) == S_OK && state == 777)
            freq = i;
    }
    ASSERT_GE(freq, 0);
    // Static so that the callback needs no capture and stays a plain function pointer. The comma
    // expression in it counts the event and returns 0.
    static long events = 0;
    const tAutoCallBack callback = [](long, intptr_t, intptr_t, long) -> long { return ++events, 0; };

    checkSlots(ta.get(), {
        {3, "GetControlCount", [&](void* t) {
             int32_t n = 0;
             EXPECT_EQ(callSlot<HRESULT>(t, 3, &n), S_OK);
             EXPECT_EQ(n, count);
         }},
        {4, "GetAutomatableCount", [&](void* t) {
             int32_t n = 0;
             EXPECT_EQ(callSlot<HRESULT>(t, 4, &n), S_OK);
             EXPECT_EQ(n, automatable);
         }},
        {5, "GetControlAutomationInfo", [&](void* t) {
             int32_t states = 0;
             // The answer 1 has the same value as S_FALSE, so the result alone does not tell this
             // control from an index past the list. The count of 1001 shows that the call reached
             // the control.
             EXPECT_EQ(callSlot<HRESULT>(t, 5, freq, &states), 1);
             EXPECT_EQ(states, 1001);
             EXPECT_EQ(callSlot<HRESULT>(t, 5, count, &states), S_FALSE);
         }},
        {6, "GetControlName", [&](void* t) {
             char name[64] = {};
             EXPECT_GT(callSlot<int32_t>(t, 6, freq, int32_t(sizeof name), static_cast<char*>(name)), 0);
             EXPECT_EQ(callSlot<int32_t>(t, 6, count, int32_t(sizeof name), static_cast<char*>(name)), 0);
         }},
        {7, "GetControlState", [&](void* t) {
             alg->UpdateParam(k3::PARAM_SF, 600);
             int32_t state = 0;
             EXPECT_EQ(callSlot<HRESULT>(t, 7, freq, &state), S_OK);
             EXPECT_EQ(state, 600);
             EXPECT_EQ(callSlot<HRESULT>(t, 7, int32_t(-1), &state), S_FALSE);
         }},
        {8, "GetValueText", [&](void* t) {
             // A host's 999 is the scale's top; beyond the scale reads as its ends.
             const sCONTROL_PARAM* p = alg->GetParam(k3::PARAM_SF);
             // 999 is read as 1000 while 998 stays 998, so state 999 has no host value that shows
             // its text. 5000 and -3 are pulled to 1000 and 0. The text is made for the value
             // passed in, not for the control's present state of 600.
             struct { int32_t value, state; } cases[] = {{999, 1000}, {1000, 1000}, {998, 998}, {0, 0}, {5000, 1000}, {-3, 0}};
             for (const auto& c : cases) {
                 char text[kTdmValueTextChars];
                 std::string expected;
                 p->TranslateValueString(c.state, expected);
                 EXPECT_EQ(callSlot<HRESULT>(t, 8, freq, c.value, static_cast<char*>(text)), S_OK);
                 EXPECT_EQ(expected, text) << c.value;
             }
             std::string top, below;
             p->TranslateValueString(1000, top);
             p->TranslateValueString(999, below);
             EXPECT_NE(top, below) << "999 and 1000 must read differently for the case above to mean something";
         }},
        {9, "SetControlValue", [&](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 9, freq, int32_t(250)), S_OK);
             EXPECT_EQ(alg->GetParamState(k3::PARAM_SF), 250);
             EXPECT_EQ(callSlot<HRESULT>(t, 9, count, int32_t(1)), S_FALSE);
         }},
        {10, "SetAutomationCallback", [&](void* t) {
             EXPECT_EQ(callSlot<HRESULT>(t, 10, freq, intptr_t(1), intptr_t(2), true, callback), S_OK);
             EXPECT_EQ(callSlot<HRESULT>(t, 10, count, intptr_t(1), intptr_t(2), true, callback), S_FALSE);
         }},
        {11, "IsControlAutomated", [&](void* t) {
             // An automated control answers with its own index, others and bad indices with -1.
             // The registration comes from slot 10's row; calling slot 10 with false and a null
             // callback takes it back, after which the same index gives -1.
             EXPECT_EQ(callSlot<int32_t>(t, 11, freq), freq);
             callSlot<HRESULT>(t, 10, freq, intptr_t(0), intptr_t(0), false, tAutoCallBack(nullptr));
             EXPECT_EQ(callSlot<int32_t>(t, 11, freq), -1);
             EXPECT_EQ(callSlot<int32_t>(t, 11, count), -1);
         }},
    }, 3, 11);
}
