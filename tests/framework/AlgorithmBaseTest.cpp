// cALGORITHM and cNspShell with a small algorithm of the test's own: images,
// transfers into the live blocks, flags, setups, undo, state vectors, chunks,
// meters, format checks.
#include "Algorithm.h"
#include "NspShell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <span>
#include <vector>

namespace {

// Three parameters: a gain (continuous), a two-state mode, a meter that is
// not saved. Four coefficient words: gain, mode, 7, 8; two state words.
const char* kParams = R"(<Parameter_List>
  <Parameter Name="GAIN"><Scale><Minimum>-24</Minimum><Maximum>0</Maximum><Resolution>0.1</Resolution>
    <ScaleType>linear</ScaleType></Scale><InitialValue Type="double">1</InitialValue>
    <DisplayFunction>DisplayFloat1</DisplayFunction></Parameter>
  <Parameter Name="MODE"><Scale><Minimum>0</Minimum><Maximum>1</Maximum><Resolution>2</Resolution>
    <ScaleType>toggle</ScaleType></Scale><InitialValue Type="state">0</InitialValue>
    <DisplayFunction>DisplayOnOff</DisplayFunction></Parameter>
  <Parameter Name="METER"><Scale><Minimum>-30</Minimum><Maximum>0</Maximum><Resolution>0.1</Resolution>
    <ScaleType>linear</ScaleType></Scale><Flags><NotSavable/></Flags></Parameter>
</Parameter_List>)";

// The toy's component code is TOY1, so the preset marked OTHR is filtered out and the other two
// become index 0 (Quiet) and index 1 (Loud). Each vector gives one state per parameter; Quiet's 2
// for the two-state MODE and Loud's 700 for the unsaved METER are there on purpose, to test how
// such entries are read.
const char* kPresets = R"(<PresetXMLTree version="1">
  <Preset GenericType="TEST" Name="Quiet"><PresetData><Parameters Type="States">250 2 -1</Parameters></PresetData></Preset>
  <Preset GenericType="TEST" Name="Other only" SubComp="OTHR"><PresetData><Parameters Type="States">0 0 0</Parameters></PresetData></Preset>
  <Preset GenericType="TEST" Name="Loud"><PresetData><Parameters Type="States">1000 1 700</Parameters></PresetData></Preset>
</PresetXMLTree>)";

// Four coefficients and two states make a live range of six words: 0 to 3 are coefficients, 4 and
// 5 states. The range checks in the tests below count on these sizes, and the format test on the
// 96000 limit.
ZerlaComponentInfo toyInfo()
{
    ZerlaComponentInfo i;
    i.componentCode = ZFourCC('T', 'O', 'Y', '1');
    i.processCode = ZFourCC('p', 'c', 'D', 'X');
    i.coefs = 4;
    i.states = 2;
    i.maxSampleRate = 96000;
    i.valid = true;
    return i;
}

// An algorithm simple enough that each word can be worked out by hand. GAIN goes to word 0, MODE
// to word 1, and words 2 and 3 stay at 7 and 8, so a test can see whether a whole image arrived or
// only part of it.
class ToyAlg : public cALGORITHM {
public:
    // The XML pointer is set only after the base constructor has run, and a virtual call from that
    // constructor would not reach this class. Tests therefore call FinishCreate on the complete
    // object.
    explicit ToyAlg(const ZerlaComponentInfo& info = toyInfo(), const char* params = kParams)
        : cALGORITHM(info), m_paramsXml(params)
    {
        // Must match the GenericType in kPresets.
        SetGenericPresetType(ZFourCC('T', 'E', 'S', 'T'));
    }
    int initCoefsCalls = 0;
    int refreshCalls = 0;
    std::vector<std::pair<long, long>> copies;

protected:
    CXMLElement LoadXMLResource(const char* type, int, std::string* error) override
    {
        // Any type other than XPRM gets the preset tree. A parse failure is reported through
        // error.
        return CXMLTreeBuilder::BuildFromString(std::string(type) == "XPRM" ? m_paramsXml : kPresets, error);
    }
    // The image in memory changes in every case; only the transfer depends on the flags. Null
    // therefore means "nothing to send", not "nothing changed". The caller owns a returned buffer
    // and frees it with FreeBuffers.
    BUFFER_HEADER* write(long word, double v, bool evenBypassed)
    {
        WriteRealCoef(v, GetPointerToCoef(GetActiveSetup(), word));
        if (!IsProcessActive() || (IsBypass() && !evenBypassed))
            return nullptr;
        // The first word counts from the start of the live range, hence GetCoefsOfs() is added,
        // while GetPointerToCoef takes the word's number within the image.
        BUFFER_HEADER* b = NewBuffer(kBufferKindCoefs, GetBufferTarget(), kBufferKindCoefs, GetCoefsOfs() + word, 1, 0);
        if (b)
            std::memcpy(b->data, GetPointerToCoef(GetActiveSetup(), word), GetDSPWordSize());
        return b;
    }
    // GAIN sends nothing while bypassed, because its word would replace the bypass gain in the
    // live block; MODE sends even then. METER has no coefficient and so no buffer.
    BUFFER_HEADER* ParamChangedSelf(short param, long) override
    {
        if (param == 0)
            return write(0, m_Params[0].realWorld[GetActiveSetup()], false);
        if (param == 1)
            return write(1, m_Params[1].realWorld[GetActiveSetup()], true);
        return nullptr;
    }
    long InitCoefsSelf() override
    {
        ++initCoefsCalls;
        uint8_t* d = GetPointerToCoef(GetActiveSetup(), 0);
        // WriteRealCoef returns the bytes it wrote, and d moves on by that much. The same loop
        // thus builds images of 3, 4 or 8 byte words, provided the writer and SetDSPWordSize
        // agree.
        for (double v : {m_Params[0].realWorld[GetActiveSetup()], m_Params[1].realWorld[GetActiveSetup()], 7.0, 8.0})
            d += WriteRealCoef(v, d);
        return 0;
    }
    // Word 0 is 1.0 here, a value GAIN cannot produce (its range is -24 to 0), so a test can tell
    // from that word alone which image is installed.
    void SetBypassCoefsSelf() override
    {
        uint8_t* d = GetPointerToBypassCoef(GetActiveSetup(), 0);
        for (double v : {1.0, 0.0, 0.0, 0.0})
            d += WriteRealCoef(v, d);
    }
    // One buffer covers all the state words, starting at GetStatesOfs(); its contents come from
    // GetInitialStates rather than from the live block.
    BUFFER_HEADER* ResetStatesSelf() override
    {
        BUFFER_HEADER* b = NewBuffer(kBufferKindStates, 0, kBufferKindStates, GetStatesOfs(), GetStatesNum(), 0);
        if (b)
            GetInitialStates(reinterpret_cast<char*>(b->data));
        return b;
    }
    long RefreshParamSelf(short) override
    {
        ++refreshCalls;
        return 0;
    }
    // 0.25 rather than 0 lets a test tell a reset state from a word that was merely cleared, as
    // ReadVU does after a reading.
    long WriteInitialStatesSelf(char* states) override
    {
        for (long i = 0; i < GetStatesNum(); ++i)
            states += WriteRealCoef(0.25, states);
        return 1;
    }
    // Keeps the order and direction of each copy, so a test can check that the hook ran once and
    // with which setups.
    void CopySetupSelf(long from, long to) override { copies.emplace_back(from, to); }

private:
    const char* m_paramsXml;
};

// A shell that counts notifications and opens its live blocks to the tests. The words are raw
// 32-bit storage, so floats go in and out through memcpy; a pointer cast would break the aliasing
// rules.
class CountingShell : public cNspShell {
public:
    long NotifyParamChange() override { return ++notified; }
    int notified = 0;
    float coef(int w) { float f; std::memcpy(&f, &GetCoefBlock()[w], 4); return f; }
    float state(int w) { float f; std::memcpy(&f, &GetStateBlock()[w], 4); return f; }
    void setState(int w, float f) { std::memcpy(&GetStateBlock()[w], &f, 4); }
};

// Reads four bytes, so it fits only images of 4-byte float words. The setup and word must be
// valid: GetPointerToCoef answers null for setup 2, and memcpy from null is undefined.
float imageWord(cALGORITHM& a, long setup, long word, bool bypass = false)
{
    float f;
    std::memcpy(&f, bypass ? a.GetPointerToBypassCoef(setup, word) : a.GetPointerToCoef(setup, word), 4);
    return f;
}

// Each test gets a finished algorithm and a shell not yet bound to it; a test that looks at the
// live block must call RelocatePlugIn first. The shell is declared last and so is destroyed before
// the algorithm it may be bound to.
class AlgorithmBase : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(alg.FinishCreate()) << alg.GetCreateError(); }
    ToyAlg alg;
    CountingShell shell;
};

} // namespace

TEST(AlgorithmCreation, MalformedParameterResourceRefusesCreation)
{
    // The text is well-formed XML but its Minimum is not a number, so the refusal comes from
    // reading the value. No half-read parameter may remain.
    ToyAlg bad(toyInfo(), "<Parameter_List><Parameter Name='X'><Scale><Minimum>a</Minimum></Scale></Parameter></Parameter_List>");
    EXPECT_FALSE(bad.FinishCreate());
    EXPECT_NE(bad.GetCreateError().find("'a' is not a number"), std::string::npos) << bad.GetCreateError();
    EXPECT_EQ(bad.GetNumParams(), 0);

    // With invalid component information, creation fails and passes that information's own error
    // text on unchanged.
    ZerlaComponentInfo invalid = toyInfo();
    invalid.valid = false;
    invalid.error = "component definitions: no SubComponent";
    ToyAlg noInfo(invalid);
    EXPECT_FALSE(noInfo.FinishCreate());
    EXPECT_EQ(noInfo.GetCreateError(), invalid.error);
}

TEST_F(AlgorithmBase, BothSetupsStartFromTheInitialStatesWithImagesBuilt)
{
    EXPECT_EQ(alg.GetNumParams(), 3);
    EXPECT_EQ(alg.FindParam("MODE"), 1);
    EXPECT_EQ(alg.FindParam("NONE"), -1);
    for (long s : {0L, 1L}) {
        // State 1000 is the top of GAIN's range: -24 + 24 * 1000 / 1000 = 0, which is the 0.0
        // expected in word 0 on the next line.
        EXPECT_EQ(alg.GetParam(0)->state[s], 1000);
        EXPECT_FLOAT_EQ(imageWord(alg, s, 0), 0.0f);
        EXPECT_FLOAT_EQ(imageWord(alg, s, 3), 8.0f);
        EXPECT_FLOAT_EQ(imageWord(alg, s, 0, true), 1.0f);
    }
    // Setup 2 and word 5 do not exist. The image accessors answer null and GetParamState answers
    // -1 for an index past the last parameter.
    EXPECT_EQ(alg.GetPointerToCoef(2, 0), nullptr);
    EXPECT_EQ(alg.GetPointerToCoef(0, 5), nullptr);
    EXPECT_EQ(alg.GetParamState(7), -1);
}

TEST_F(AlgorithmBase, NewBufferCoversOnlyTheComponentsWords)
{
    // Kind 1 covers the coefficient words 0 to 3 and kind 0 the state words 4 and 5. First and
    // count must both fit: {1, 3, 2} would end after word 4 and is refused, {0, 4, 2} ends exactly
    // at the last state. Empty ranges, negative starts and kind 2 are refused too.
    struct Case {
        long kind, first, count;
        bool ok;
    } cases[] = {{1, 0, 4, true}, {1, 3, 1, true}, {1, 3, 2, false}, {1, -1, 1, false}, {1, 0, 0, false},
                 {0, 4, 2, true}, {0, 3, 1, false}, {0, 5, 2, false}, {2, 0, 1, false}};
    for (const Case& c : cases) {
        BUFFER_HEADER* b = alg.NewBuffer(c.kind, 0, c.kind, c.first, c.count, 0);
        EXPECT_EQ(b != nullptr, c.ok) << c.kind << " " << c.first << " " << c.count;
        if (b) {
            EXPECT_EQ(b->byteSize, static_cast<uint32_t>(c.count * 4));
            EXPECT_EQ(b->firstWord, c.first);
        }
        // Also runs for the refused cases, with a null pointer.
        alg.FreeBuffers(b);
    }
}

TEST_F(AlgorithmBase, RelocationInstallsImageStatesAndLock)
{
    BUFFER_HEADER* b = alg.NewBuffer(1, 0, 1, 0, 1, 0);
    EXPECT_FALSE(alg.SendBuffers(b)); // nothing bound yet
    alg.FreeBuffers(b);

    EXPECT_EQ(shell.RelocatePlugIn(nullptr, nullptr), E_POINTER);
    ASSERT_EQ(shell.RelocatePlugIn(nullptr, &alg), S_OK);
    EXPECT_EQ(shell.GetCoefBlockWords(), 4);
    EXPECT_EQ(shell.GetStateBlockWords(), 2);
    EXPECT_FLOAT_EQ(shell.coef(3), 8.0f);
    EXPECT_FLOAT_EQ(shell.state(1), 0.25f);
    // Two state words of four bytes each.
    EXPECT_EQ(shell.GetSavedStatesLength(), 8);
    EXPECT_EQ(alg.GetShell(), &shell);
    // Asked again (hosts ask for the filter interface often): nothing changes.
    shell.setState(1, 0.5f);
    EXPECT_EQ(shell.RelocatePlugIn(nullptr, &alg), S_OK);
    // A second installation would have put the initial 0.25 back over the 0.5, wiping the state of
    // a running filter.
    EXPECT_FLOAT_EQ(shell.state(1), 0.5f);
    ToyAlg other;
    ASSERT_TRUE(other.FinishCreate());
    // A shell stays with the algorithm it was first given; a different one is refused rather than
    // swapped in.
    EXPECT_EQ(shell.RelocatePlugIn(nullptr, &other), E_ACCESSDENIED);
}

TEST_F(AlgorithmBase, ParameterChangesReachTheLiveBlockOnlyWhileProcessing)
{
    ASSERT_EQ(shell.RelocatePlugIn(nullptr, &alg), S_OK);
    // Not processing: the image changes, no buffer, the live block keeps its word.
    EXPECT_EQ(alg.SetParamState(0, 500), nullptr);
    // State 500 is halfway: -24 + 24 * 0.5 = -12. The live word still holds the 0.0 installed at
    // binding.
    EXPECT_FLOAT_EQ(imageWord(alg, 0, 0), -12.0f);
    EXPECT_FLOAT_EQ(shell.coef(0), 0.0f);
    // The shell is told of the change although there was no buffer to send.
    EXPECT_EQ(shell.notified, 1);

    alg.SetProcessActive(1);
    // UpdateParam sets the state, sends the words and frees the buffer itself, while SetParamState
    // hands the buffer back to its caller. State 250 gives -24 + 6 = -18.
    EXPECT_TRUE(alg.UpdateParam(0, 250));
    EXPECT_FLOAT_EQ(shell.coef(0), -18.0f);
    EXPECT_EQ(alg.GetParam(0)->valueString, "-18.0");
    // Out of range: the state is limited; a bad index changes nothing.
    EXPECT_TRUE(alg.UpdateParam(0, 5000));
    EXPECT_EQ(alg.GetParamState(0), 1000);
    EXPECT_FALSE(alg.UpdateParam(3, 1));
    EXPECT_FALSE(alg.UpdateParam(-1, 1));

    // Bypassed: normal writers send nothing, the live block holds the bypass image.
    alg.SetBypass(true);
    // Switching bypass on replaces the live word at once; 1.0 comes from the bypass image.
    EXPECT_FLOAT_EQ(shell.coef(0), 1.0f);
    EXPECT_EQ(alg.SetParamState(0, 0), nullptr);
    // The change made under bypass is kept in the image, and leaving bypass below installs it:
    // that is how -24 reaches the live block without ever being sent as a parameter change.
    EXPECT_FLOAT_EQ(imageWord(alg, 0, 0), -24.0f);
    BUFFER_HEADER* b = alg.SetParamState(1, 1); // this writer sends even when bypassed
    ASSERT_NE(b, nullptr);
    alg.FreeBuffers(b);
    alg.SetBypass(false);
    EXPECT_FLOAT_EQ(shell.coef(0), -24.0f);
}

TEST_F(AlgorithmBase, AHostDesignSentAfterANewerEnvelopeChangeLeavesTheNewerWords)
{
    ASSERT_EQ(shell.RelocatePlugIn(nullptr, &alg), S_OK);
    alg.SetProcessActive(1);
    // Host threads design under the lock and send after it; envelope changes
    // to the same words (param 0) and to other words (param 1) land between.
    BUFFER_HEADER* same = alg.SetParamState(0, 250);
    BUFFER_HEADER* other = alg.SetParamState(1, 1);
    ASSERT_NE(same, nullptr);
    ASSERT_NE(other, nullptr);
    // State 750 is -24 + 18 = -6, written to word 0 while both host buffers are still waiting.
    const cALGORITHM::sStreamChange change{0, 750};
    ASSERT_EQ(alg.SetParamStatesFromStream(&change, 1), 1);
    // The call reports success although its word is out of date; the check on coef(0) shows that
    // -6 stayed. The rule works per word, since the other buffer, equally old, still delivers word
    // 1.
    EXPECT_TRUE(alg.SendBuffers(same));
    EXPECT_TRUE(alg.SendBuffers(other));
    alg.FreeBuffers(same);
    alg.FreeBuffers(other);
    EXPECT_FLOAT_EQ(shell.coef(0), -6.0f);
    EXPECT_FLOAT_EQ(shell.coef(1), imageWord(alg, 0, 1));
    // The next host change lands as before.
    EXPECT_TRUE(alg.UpdateParam(0, 250));
    EXPECT_FLOAT_EQ(shell.coef(0), -18.0f);
}

// A toy whose host design of word 0 runs outside the transfer lock and waits
// at a gate, so that a test can hold it in the middle of the design.
class GatedAlg : public ToyAlg {
public:
    // The gate stays open once opened, so a design made later passes straight through.
    void open()
    {
        std::lock_guard<std::mutex> l(m_gate);
        m_open = true;
        m_cv.notify_all();
    }
    // Returns only once a design is really under way. Without this wait the test could start the
    // envelope change too early and prove nothing.
    void waitUntilDesigning()
    {
        std::unique_lock<std::mutex> l(m_gate);
        m_cv.wait(l, [this] { return m_designing; });
    }
    // Counts the designs that were installed; one that was thrown away leaves it unchanged.
    int installs = 0;

protected:
    // Works from the values handed in and not from m_Params, because another thread may change the
    // parameters while it runs. False means that this parameter has no separate design step.
    bool DesignFromSnapshotSelf(short param, const double* realWorld, sDesignResult& result) const override
    {
        if (param != 0)
            return false;
        std::memcpy(result.bytes, &realWorld[0], sizeof(double));
        // m_designing is set under the mutex before waiting, so the test thread cannot miss it.
        // The wait releases the mutex, which is what allows open() to take it.
        std::unique_lock<std::mutex> l(m_gate);
        m_designing = true;
        m_cv.notify_all();
        m_cv.wait(l, [this] { return m_open; });
        return true;
    }
    // Unpacks the double that the design step stored and writes it the way ParamChangedSelf would,
    // so bypass and inactive processing are handled alike on both routes.
    BUFFER_HEADER* InstallDesignSelf(short param, const sDesignResult& result) override
    {
        ++installs;
        double v;
        std::memcpy(&v, result.bytes, sizeof v);
        return param == 0 ? write(0, v, false) : nullptr;
    }

private:
    // The mutex, the condition and m_designing are mutable because the const design step uses
    // them; m_open is changed only by open().
    mutable std::mutex m_gate;
    mutable std::condition_variable m_cv;
    mutable bool m_designing = false;
    bool m_open = false;
};

TEST(AlgorithmHostDesign, RunsOutsideTheTransferLockAndEndsAsOneChangeAfterTheOther)
{
    // The host sets param 0 to 250 (-18); while its design is held, an
    // envelope change to another group or to the same one completes.
    struct Case {
        cALGORITHM::sStreamChange change;
        int installs;  // 0: the group moved, the design is made again under the lock
        float word0;
    };
    // In the first case the envelope touches MODE, so the host's finished design is still good and
    // is installed once: -18. In the second it moves GAIN itself to 750, the held design is
    // dropped, and word 0 ends at -6.
    for (const Case& c : {Case{{1, 1}, 1, -18.0f}, Case{{0, 750}, 0, -6.0f}}) {
        GatedAlg alg;
        CountingShell shell;
        ASSERT_TRUE(alg.FinishCreate()) << alg.GetCreateError();
        ASSERT_EQ(shell.RelocatePlugIn(nullptr, &alg), S_OK);
        alg.SetProcessActive(1);
        // UpdateParam blocks inside the gated design, so it needs a thread of its own.
        std::thread host([&alg] { alg.UpdateParam(0, 250); });
        alg.waitUntilDesigning();
        // Would wait for the gate if the design held the transfer lock.
        auto stream = std::async(std::launch::async, [&alg, &c] { return alg.SetParamStatesFromStream(&c.change, 1); });
        // The time limit turns a deadlock into a failed check instead of a test that hangs.
        const bool streamed = stream.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // The gate must open and the host be joined before the assertion that may return:
        // destroying a joinable std::thread ends the program, and the future from std::async waits
        // for its task when destroyed.
        alg.open();
        host.join();
        ASSERT_TRUE(streamed) << "the envelope change waited for the host's design";
        EXPECT_EQ(stream.get(), 1);
        EXPECT_EQ(alg.installs, c.installs);
        EXPECT_FLOAT_EQ(shell.coef(0), c.word0);
        EXPECT_FLOAT_EQ(imageWord(alg, 0, 0), c.word0);
        EXPECT_FLOAT_EQ(shell.coef(1), imageWord(alg, 0, 1));
    }
}

TEST_F(AlgorithmBase, SendBuffersRefusesRangesOutsideTheLiveBlock)
{
    ASSERT_EQ(shell.RelocatePlugIn(nullptr, &alg), S_OK);
    // Allocated directly because NewBuffer would already refuse this range. Words 3 and 4 go one
    // past the four coefficients, so the check in SendBuffers itself is tested.
    BUFFER_HEADER* b = AllocTransferBuffer(kBufferKindCoefs, 0, 3, 2, 4);
    EXPECT_FALSE(alg.SendBuffers(b));
    FreeTransferBuffer(b);
    b = AllocTransferBuffer(kBufferKindStates, 0, 4, 2, 4); // states start after the four coefficients
    float v[2] = {3.0f, 4.0f};
    std::memcpy(b->data, v, 8);
    EXPECT_TRUE(alg.SendBuffers(b));
    EXPECT_FLOAT_EQ(shell.state(1), 4.0f);
    FreeTransferBuffer(b);
}

TEST_F(AlgorithmBase, WriteBlockTakesOnlyRangesInsideTheLiveBlock)
{
    ASSERT_EQ(shell.RelocatePlugIn(nullptr, &alg), S_OK);
    const uint8_t ones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Offsets are in bytes from the start of the kind's own block: 16 for coefficients, 8 for
    // states. An empty write at the very end (16, 0) is allowed, one past it (17, 0) is not.
    // SIZE_MAX - 2 plus 4 wraps round to 1, so a check that simply added offset and length would
    // let it through.
    struct Case {
        int32_t kind;
        size_t offset, bytes;
        bool ok;
    } cases[] = {
        {kBufferKindCoefs, 0, 16, true},        {kBufferKindCoefs, 12, 4, true},
        {kBufferKindCoefs, 16, 0, true},        {kBufferKindCoefs, 13, 4, false},
        {kBufferKindCoefs, 17, 0, false},       {kBufferKindCoefs, SIZE_MAX - 2, 4, false},
        {kBufferKindStates, 4, 4, true},        {kBufferKindStates, 4, 8, false},
        {2, 0, 4, false},                       {-1, 0, 4, false},
    };
    for (const Case& c : cases) {
        // Both blocks are copied first, since a refused write must leave the other kind's words
        // alone as well.
        const std::vector<uint32_t> coefsBefore(shell.GetCoefBlock(), shell.GetCoefBlock() + 4);
        const std::vector<uint32_t> statesBefore(shell.GetStateBlock(), shell.GetStateBlock() + 2);
        EXPECT_EQ(shell.writeBlock(c.kind, c.offset, std::span<const uint8_t>(ones, c.bytes)), c.ok)
            << c.kind << " " << c.offset << " " << c.bytes;
        if (!c.ok) {
            EXPECT_EQ(std::vector<uint32_t>(shell.GetCoefBlock(), shell.GetCoefBlock() + 4), coefsBefore);
            EXPECT_EQ(std::vector<uint32_t>(shell.GetStateBlock(), shell.GetStateBlock() + 2), statesBefore);
        }
    }
    // Word 3 and state 1 were reached by the accepted writes, so all four of their bytes are 1.
    EXPECT_EQ(shell.GetCoefBlock()[3], 0x01010101u);
    EXPECT_EQ(shell.GetStateBlock()[1], 0x01010101u);

    // An image of words wider than the live block's does not fit and is not
    // installed at all (no first half of it either).
    shell.writeBlock(kBufferKindCoefs, 0, std::span<const uint8_t>(ones, 16));
    // Four words of eight bytes make 32 bytes, twice the live block. The word size and the writer
    // must be changed together and before InitData, which builds the images with them.
    alg.SetDSPWordSize(8);
    alg.WriteRealCoef = [](double v, void* d) -> int32_t {
        const double x = v;
        std::memcpy(d, &x, 8);
        return 8;
    };
    alg.InitData();
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(shell.GetCoefBlock()[w], 0x01010101u) << w;
}

TEST_F(AlgorithmBase, SetupsToggleCopyAndKeepTheirOwnImages)
{
    ASSERT_EQ(shell.RelocatePlugIn(nullptr, &alg), S_OK);
    alg.UpdateParam(0, 500);
    // Setup B was not touched by the change to A, so the live block goes from -12 back to B's 0.0.
    EXPECT_TRUE(alg.ToggleActiveSetup(eSetupB));
    EXPECT_EQ(alg.GetParamState(0), 1000);
    EXPECT_FLOAT_EQ(shell.coef(0), 0.0f);
    EXPECT_FALSE(alg.ToggleActiveSetup(2));
    EXPECT_EQ(alg.GetActiveSetup(), eSetupB);

    int initsBefore = alg.initCoefsCalls;
    // B is the active setup, so the copy must reach the live block too and not only B's states.
    EXPECT_TRUE(alg.CopySetupAtoB());
    EXPECT_EQ(alg.initCoefsCalls, initsBefore); // copied, not recomputed
    EXPECT_EQ(alg.GetParamState(0), 500);
    EXPECT_FLOAT_EQ(shell.coef(0), -12.0f);
    ASSERT_EQ(alg.copies.size(), 1u);
    EXPECT_EQ(alg.copies[0], std::make_pair(0L, 1L));
    // Copying a setup onto itself is refused.
    EXPECT_FALSE(alg.CopySetup(0, 0));
}

TEST_F(AlgorithmBase, UndoWalksBackThroughChangesAndPresetLoads)
{
    alg.UpdateParam(0, 100);
    alg.UpdateParam(0, 200);
    alg.UpdateParam(1, 1);
    // A preset load counts as a single undo step however many parameters it sets, which with the
    // three changes above makes a depth of 4.
    ASSERT_EQ(alg.LoadFactoryPreset(1), 0); // "Loud": 1000 1 (700 for the meter is not loaded)
    EXPECT_EQ(alg.GetParamState(0), 1000);
    EXPECT_EQ(alg.GetUndoDepth(), 4u);
    // Takes back the whole preset at once: GAIN returns to 200 and MODE stays at 1, its value
    // before the load.
    EXPECT_TRUE(alg.Undo());
    EXPECT_EQ(alg.GetParamState(0), 200);
    EXPECT_EQ(alg.GetParamState(1), 1);
    // Returns the number of steps undone, here the three parameter changes. The coefficient image
    // has to follow the states back, as the check on word 0 shows.
    EXPECT_EQ(alg.UndoAll(), 3);
    EXPECT_EQ(alg.GetParamState(0), 1000);
    EXPECT_EQ(alg.GetParamState(1), 0);
    EXPECT_FLOAT_EQ(imageWord(alg, 0, 0), 0.0f);
    EXPECT_FALSE(alg.Undo());
}

// Restoring a whole state drops the steps before it, and undo keeps working
// after it (it used to lose the ring itself, and an undo then divided by
// its size 0).
TEST_F(AlgorithmBase, UndoAfterAStateRestoreStartsAfresh)
{
    std::string chunk;
    ASSERT_TRUE(alg.PreparePresetChunk(chunk, true));
    const int32_t saved = alg.GetParamState(0);
    // Leaves a step in the history that the restore has to drop; otherwise the next Undo would
    // return to a state from before the restore.
    alg.UpdateParam(0, 100);
    ASSERT_EQ(alg.SetPresetChunk(chunk.data(), chunk.size()), 0);
    EXPECT_FALSE(alg.Undo());
    EXPECT_EQ(alg.GetParamState(0), saved);
    alg.UpdateParam(0, 300);
    EXPECT_TRUE(alg.Undo());
    EXPECT_EQ(alg.GetParamState(0), saved);
}

TEST_F(AlgorithmBase, StateVectorsSkipUnsavedEntriesAndReadHighTogglesOnTheAutomationScale)
{
    // A marker: 123 occurs in none of the input vectors, so a meter entry that was loaded by
    // mistake would show.
    alg.GetParam(2)->state[eSetupA] = 123;
    // -1 means "no value" and is skipped, whereas -7 is limited to 0. MODE takes 0 and 1 as they
    // are and reads anything higher as thousandths of its range: 499 / 1000 rounds to 0, 600 /
    // 1000 to 1.
    struct Case {
        int32_t in[3];
        int32_t gain, mode;
    } cases[] = {
        {{-1, -1, 900}, 1000, 0}, // -1 skipped; the meter is never loaded
        {{300, 2, -1}, 300, 0},   // 2 on a two-state toggle is 2/1000 of the way: state 0
        {{300, 600, -1}, 300, 1}, // 600/1000 rounds to the top state
        {{300, 499, -1}, 300, 0},
        {{-7, 1, -1}, 0, 1},      // other states are limited to the range
        {{4000, 0, -1}, 1000, 0},
    };
    for (const Case& c : cases) {
        alg.InitData();
        alg.GetParam(2)->state[eSetupA] = 123;
        ASSERT_EQ(alg.LoadStatesFromBuffer(c.in, 3, -1), 0);
        EXPECT_EQ(alg.GetParamState(0), c.gain) << c.in[0] << " " << c.in[1];
        EXPECT_EQ(alg.GetParamState(1), c.mode) << c.in[0] << " " << c.in[1];
        EXPECT_EQ(alg.GetParamState(2), 123);
    }
    int32_t shortVec[1] = {10};
    EXPECT_EQ(alg.LoadStatesFromBuffer(shortVec, 1, eSetupB), 0); // a short vector loads what is there
    EXPECT_EQ(alg.GetParam(0)->state[eSetupB], 10);
    // A null vector and a setup that does not exist both return 1; success is 0.
    EXPECT_EQ(alg.LoadStatesFromBuffer(nullptr, 3, -1), 1);
    EXPECT_EQ(alg.LoadStatesFromBuffer(shortVec, 1, 2), 1);

    // A setup loaded while inactive is rebuilt when it becomes active.
    ASSERT_TRUE(alg.ToggleActiveSetup(eSetupB));
    // State 10 is 1 % of the range: -24 + 0.24 = -23.76.
    EXPECT_FLOAT_EQ(imageWord(alg, eSetupB, 0), static_cast<float>(-24 + 24 * 0.010));

    std::vector<int32_t> saved;
    alg.SaveSetupToBuffer(saved, eSetupB);
    // The unsaved meter is written as -1, which loading skips, so a saved vector can be loaded
    // again without touching the meter.
    EXPECT_EQ(saved, (std::vector<int32_t>{10, 0, -1}));
}

TEST_F(AlgorithmBase, FactoryPresetsAreFilteredByComponent)
{
    const CPresetsManager& m = alg.GetPresetsManager();
    // Indexes count only the presets left after filtering, so Loud, third in the XML, is index 1.
    EXPECT_EQ(m.GetNumFactoryPresets(CPublicAlg(&alg)), 2);
    std::string name;
    ASSERT_TRUE(m.GetFactoryPresetName(CPublicAlg(&alg), 1, name));
    EXPECT_EQ(name, "Loud");
    EXPECT_EQ(alg.LoadFactoryPreset(2), 1);
    EXPECT_EQ(alg.LoadFactoryPreset(-1), 1);
    ASSERT_EQ(alg.LoadFactoryPreset(0), 0);
    EXPECT_EQ(alg.GetParamState(0), 250);
    EXPECT_EQ(alg.GetParamState(1), 0); // the preset's 2 is read as state 0
}

TEST_F(AlgorithmBase, PresetChunkReadsBackExactly)
{
    // The two setups are given different states and B is left active, so a chunk that mixed them
    // up or forgot the active one would fail below.
    alg.UpdateParam(0, 333);
    alg.ToggleActiveSetup(eSetupB);
    alg.UpdateParam(0, 777);
    alg.UpdateParam(1, 1);
    std::string chunk;
    ASSERT_TRUE(alg.PreparePresetChunk(chunk, true));
    EXPECT_LE(chunk.size(), 1528u);

    ToyAlg fresh;
    ASSERT_TRUE(fresh.FinishCreate());
    ASSERT_EQ(fresh.SetPresetChunk(chunk.data(), chunk.size()), 0);
    EXPECT_EQ(fresh.GetActiveSetup(), eSetupB);
    for (long s : {0L, 1L})
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(fresh.GetParam(p)->state[s], alg.GetParam(p)->state[s]) << s << " " << p;
    std::string again;
    fresh.PreparePresetChunk(again, true);
    // Writing the restored state again gives the same text byte for byte.
    EXPECT_EQ(again, chunk);
    // Setup A was loaded while inactive; its image has to be right by the time it becomes active.
    fresh.ToggleActiveSetup(eSetupA);
    EXPECT_FLOAT_EQ(imageWord(fresh, eSetupA, 0), imageWord(alg, eSetupA, 0));

    // One-setup chunk: into whichever setup is active.
    std::string one;
    // With false only the active setup is written, here B with 777. It lands in the new
    // algorithm's active setup A, and that algorithm's B keeps its initial 1000.
    alg.PreparePresetChunk(one, false);
    ToyAlg third;
    ASSERT_TRUE(third.FinishCreate());
    ASSERT_EQ(third.SetPresetChunk(one.data(), one.size()), 0);
    EXPECT_EQ(third.GetActiveSetup(), eSetupA);
    EXPECT_EQ(third.GetParamState(0), 777);
    EXPECT_EQ(third.GetParam(0)->state[eSetupB], 1000);
}

TEST_F(AlgorithmBase, MalformedChunksChangeNothing)
{
    // The 3 in the first line is the parameter count; then come the active setup and one line of
    // states for each setup. Loading this first gives 100 and 200 to compare with after each
    // refused text.
    const std::string good = "ZerlaChunk 1 3\nactive A\nA 100 1 -1\nB 200 0 -1\n";
    ASSERT_EQ(alg.SetPresetChunk(good.data(), good.size()), 0);
    // Each text breaks one rule of the form. States are checked strictly here: MODE 2 is refused,
    // although LoadStatesFromBuffer accepts it. In the last text the A line is good and only B is
    // short, so a loader that stored lines as it read them would already have changed A.
    const char* bad[] = {
        "",
        "ZerlaChunk 2 3\nactive A\nA 1 1 -1\n",
        "ZerlaChunk 1 4\nactive A\nA 1 1 -1 0\n",
        "ZerlaChunk 1 3\nactive C\nA 1 1 -1\n",
        "ZerlaChunk 1 3\nactive A\nA 1 1\n",
        "ZerlaChunk 1 3\nactive A\nA 1 1 -1 5\n",
        "ZerlaChunk 1 3\nactive A\nA 1 x -1\n",
        "ZerlaChunk 1 3\nactive A\nA 1001 1 -1\n",
        "ZerlaChunk 1 3\nactive A\nA 1 2 -1\n",
        "ZerlaChunk 1 3\nactive A\nA 1 1 -2\n",
        "ZerlaChunk 1 3\nactive B\nA 1 1 -1\n",
        "ZerlaChunk 1 3\nactive A\nA 1 1 -1\nA 1 1 -1\n",
        "ZerlaChunk 1 3\nactive A\nA 99999999999999 1 -1\n",
        "ZerlaChunk 1 3\nactive A\nA 1 1 -1\nB 1 1\n",
    };
    for (const char* t : bad) {
        EXPECT_NE(alg.SetPresetChunk(t, std::strlen(t)), 0) << t;
        EXPECT_EQ(alg.GetParam(0)->state[eSetupA], 100) << t;
        EXPECT_EQ(alg.GetParam(0)->state[eSetupB], 200) << t;
    }
    // sizeof minus one keeps the NUL in the middle and drops only the final one. The given length
    // has to count: reading it as a C string would stop after "A 5".
    const char withNul[] = "ZerlaChunk 1 3\nactive A\nA 5\0 1 -1\n";
    EXPECT_NE(alg.SetPresetChunk(withNul, sizeof withNul - 1), 0);
    EXPECT_NE(alg.SetPresetChunk(nullptr, 10), 0);
}

TEST_F(AlgorithmBase, ReadVUAnswersOncePerKernelPassAndLowersTheWord)
{
    // The last argument is what ReadVU returns when there is no new reading.
    EXPECT_LT(alg.ReadVU(0, 1, -1.0), 0.0); // nothing bound
    ASSERT_EQ(shell.RelocatePlugIn(nullptr, &alg), S_OK);
    EXPECT_LT(alg.ReadVU(0, 1, -1.0), 0.0); // no pass since binding
    shell.setState(0, 0.75f);
    // These three calls play the end of a kernel pass. Until CopyStatesSaved has run, a meter has
    // nothing new to give, even if its state word holds a value.
    shell.cLock();
    shell.CopyStatesSaved();
    shell.cUnlock();
    EXPECT_DOUBLE_EQ(alg.ReadVU(0, 1, -1.0), 0.75);
    // Reading clears the live word, so the next pass starts its peak from zero. A second read in
    // the same pass finds nothing.
    EXPECT_FLOAT_EQ(shell.state(0), 0.0f);
    EXPECT_LT(alg.ReadVU(0, 1, -1.0), 0.0);
    EXPECT_DOUBLE_EQ(alg.ReadVU(0, 1, 0.0), 0.0); // a DSP-card caller's "nothing"
    // Reading meter 0 did not use up the pass for meter 1, which still gives its initial 0.25.
    EXPECT_DOUBLE_EQ(alg.ReadVU(1, 1, -1.0), 0.25); // each meter keeps its own count
    // Word 2 lies past the two state words.
    EXPECT_LT(alg.ReadVU(2, 1, -1.0), 0.0);
    EXPECT_LT(alg.ReadVU(0, 2, -1.0), 0.0);
}

TEST_F(AlgorithmBase, InitAlgResetsTheStates)
{
    ASSERT_EQ(shell.RelocatePlugIn(nullptr, &alg), S_OK);
    shell.setState(0, 9.0f);
    // With false the running states are kept; only true writes the initial ones into the live
    // block.
    alg.InitAlg(false);
    EXPECT_FLOAT_EQ(shell.state(0), 9.0f);
    alg.InitAlg(true);
    EXPECT_FLOAT_EQ(shell.state(0), 0.25f);
}

TEST_F(AlgorithmBase, DoIdleRefreshesEveryParameter)
{
    // Creation may already have refreshed parameters, so the count starts again here.
    alg.refreshCalls = 0;
    alg.DoIdle(0);
    EXPECT_EQ(alg.refreshCalls, 3);
    EXPECT_EQ(alg.DoIdle(1), 3);
}

TEST_F(AlgorithmBase, ThreeByteWordsOccupyThreeBytesAndTransferThree)
{
    alg.SetDSPWordSize(3);
    // Scaling by 65536 keeps GAIN's lowest value, -24 * 65536 = -1572864, well inside a signed
    // 24-bit word. Copying three bytes takes the low ones on a little-endian machine.
    alg.WriteRealCoef = [](double v, void* d) -> int32_t {
        int32_t x = static_cast<int32_t>(v * 65536);
        std::memcpy(d, &x, 3);
        return 3;
    };
    alg.InitData();
    // Two words of three bytes: the words are packed, with no padding to four.
    EXPECT_EQ(alg.GetPointerToCoef(0, 2) - alg.GetPointerToCoef(0, 0), 6);
    alg.SetProcessActive(1);
    // No shell is bound in this test. The buffer depends only on processing being active, and it
    // must carry one word of three bytes.
    BUFFER_HEADER* b = alg.SetParamState(1, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->byteSize, 3u);
    EXPECT_EQ(std::memcmp(b->data, alg.GetPointerToCoef(0, 1), 3), 0);
    alg.FreeBuffers(b);
}

TEST(AlgorithmFormat, AcceptsSixteenBitAndFloatWithinChannelAndRateLimits)
{
    ToyAlg alg;
    ASSERT_TRUE(alg.FinishCreate());
    // Tag 1 goes only with 16 bits and tag 3 only with 32. Eight channels pass while 0 and 9 do
    // not, and the rate must be above 0 and at most the component's 96000.
    struct Case {
        uint16_t tag, channels, bits;
        uint32_t rate;
        bool ok;
    } cases[] = {{1, 2, 16, 44100, true},  {3, 2, 32, 96000, true},  {3, 1, 32, 48000, true},
                 {3, 8, 32, 48000, true},  {3, 9, 32, 48000, false}, {3, 0, 32, 48000, false},
                 {1, 2, 0, 44100, false},  {1, 2, 24, 44100, false}, {3, 2, 16, 44100, false},
                 {1, 2, 16, 0, false},     {1, 2, 16, 96001, false}, {2, 2, 16, 44100, false}};
    for (const Case& c : cases) {
        // The structure takes the rate before the bits, unlike Case. Byte rate and block alignment
        // are left at 0, so the answer cannot depend on them.
        tWAVEFORMATEX f{c.tag, c.channels, c.rate, 0, 0, c.bits, 0};
        EXPECT_EQ(alg.CheckInputType(&f), c.ok) << c.tag << " " << c.channels << " " << c.bits << " " << c.rate;
    }
    EXPECT_FALSE(alg.CheckInputType(nullptr));

    tWAVEFORMATEXTENSIBLE x{};
    // The 22 is the number of extension bytes that follow the 18 of the plain header.
    x.Format = {kWaveFormatExtensible, 2, 48000, 0, 8, 32, 22};
    x.wValidBitsPerSample = 32;
    const uint8_t floatGuid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    std::memcpy(x.SubFormat, floatGuid, 16);
    EXPECT_TRUE(alg.CheckInputType(&x.Format, sizeof x));
    EXPECT_FALSE(alg.CheckInputType(&x.Format, 18)); // the block ends before the extension
    x.SubFormat[0] = 2;
    EXPECT_FALSE(alg.CheckInputType(&x.Format, sizeof x));
}

TEST(AlgorithmFlags, SampleRateAndDelay)
{
    ToyAlg alg;
    ASSERT_TRUE(alg.FinishCreate());
    EXPECT_EQ(alg.GetSampleRate(), 44100);
    alg.ChangeSampleRate(48000);
    // A rate of 0 is ignored and the 48000 set before it stays.
    alg.ChangeSampleRate(0);
    EXPECT_EQ(alg.GetSampleRate(), 48000);
    EXPECT_EQ(alg.GetThroughDelay(), 0);
    alg.SetThroughDelay(64);
    EXPECT_EQ(alg.GetThroughDelay(), 64);
    EXPECT_EQ(alg.GetPluginWindow(), nullptr);
    EXPECT_TRUE(alg.IsNative());
}
