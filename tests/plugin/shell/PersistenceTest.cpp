// Saving and restoring a filter through IPersistStream, the exact stream
// layout hosts store in their projects, damaged streams, and the factory
// presets a host lists through IStaticFilterPreset.
#include "ShellTestSupport.h"

#include "K3Params.h"
#include "dshow/PersistStream.h"
#include "dshow/Stream.h"
#include "zrXML.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using namespace shelltest;

namespace {

// Drives whole filters through the interfaces a host uses and compares both setups' states before
// and after. Most stream tests start from one configured shuffler, whose saved bytes are then read
// back word by word, loaded into a fresh filter, or damaged first. Restored state is judged
// through the algorithm object behind the filter, not through the stream code that put it there.
// The preset tests hold one table of rows against the XML resource and against what loading each
// preset leaves in the parameters. The last test plays full-scale sound first, so that the meters
// have something to lose when a preset or a state is loaded.
constexpr size_t kStreamBytes = 1588;
// Twelve characters of two bytes each make the 24 bytes of the version header. The size word
// follows at 24 and the chunk at 28, which is where the bare offsets in the tests below come from.
constexpr size_t kHeaderBytes = 24;

// Copies through memcpy because a word may start at an offset that is not aligned for uint32_t.
// There is no bounds check: the caller makes sure that at + 4 does not pass the end.
uint32_t wordAt(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// Overwrites four bytes in place and never grows the vector, so a caller that appends a word has
// to resize first.
void putWordAt(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    std::memcpy(&b[at], &v, 4);
}

// Reads a setup by number, 0 for A and 1 for B, whichever is active, so a test can look at both
// without toggling and so disturbing the filter.
std::vector<int32_t> setupStates(cALGORITHM* alg, long setup)
{
    std::vector<int32_t> states;
    alg->SaveSetupToBuffer(states, setup);
    return states;
}

// A shuffler whose two setups differ from the defaults and from each other,
// with setup B active.
struct Configured {
    ComPtr<IBaseFilter> filter;
    // Borrowed from the filter, not owned: it is valid just as long as the filter member beside it
    // holds the object.
    cALGORITHM* alg = nullptr;
};

// The order matters: UpdateParam works on the active setup, so the first three changes land in A
// and the three after the toggle in B. Leaving B active gives the stream a non-zero setup word,
// which a load that ignored the word would fail to restore.
Configured configuredShuffler()
{
    Configured c;
    c.filter = createFilter(k3::CLSID_K3Shuffler);
    c.alg = algorithmOf(c.filter.get());
    c.alg->UpdateParam(k3::PARAM_WIDTH, 700);
    c.alg->UpdateParam(k3::PARAM_SHUFFLE, 333);
    c.alg->UpdateParam(k3::PARAM_SWAP, 1);
    c.alg->ToggleActiveSetup(1);
    c.alg->UpdateParam(k3::PARAM_VOL, 900);
    c.alg->UpdateParam(k3::PARAM_ROTATION, 610);
    c.alg->UpdateParam(k3::PARAM_INV_R, 1);
    return c;
}

// Saves with the clear-dirty flag set, so calling it also makes the filter clean. When the save
// fails, the bytes written up to then still come back, and the failure shows just to a caller that
// passed result.
std::vector<uint8_t> save(IUnknown* filter, HRESULT* result = nullptr)
{
    ComPtr<IPersistStream> persist = query<IPersistStream>(filter, IID_IPersistStream);
    CMemoryStream stream;
    const HRESULT hr = persist->Save(&stream, TRUE);
    if (result)
        *result = hr;
    return stream.Data();
}

// Takes the bytes by value and moves that copy into the stream, so the caller's vector stays whole
// for another load or a comparison.
HRESULT load(IUnknown* filter, std::vector<uint8_t> bytes)
{
    ComPtr<IPersistStream> persist = query<IPersistStream>(filter, IID_IPersistStream);
    CMemoryStream stream(std::move(bytes));
    return persist->Load(&stream);
}

// Builds the header as the stream holds it, each character followed by a zero high byte and no
// terminator at the end: "00000000002 " is 12 characters and gives 24 bytes, the trailing space
// included.
std::vector<uint8_t> header(const char* text)
{
    std::vector<uint8_t> out;
    for (const char* p = text; *p; ++p) {
        out.push_back(uint8_t(*p));
        out.push_back(0);
    }
    return out;
}

TEST(Persistence, SavedStreamHasTheStoredLayout)
{
    Configured c = configuredShuffler();
    ComPtr<IPersistStream> persist = query<IPersistStream>(c.filter.get(), IID_IPersistStream);
    // GetSizeMax has to name the exact length and not just a bound, because a save is filled with
    // zeros up to that same length.
    ULARGE_INTEGER max{};
    ASSERT_EQ(persist->GetSizeMax(&max), S_OK);
    EXPECT_EQ(max.QuadPart, kStreamBytes);

    HRESULT hr = E_FAIL;
    const std::vector<uint8_t> s = save(c.filter.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(s.size(), kStreamBytes);
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + kHeaderBytes), header("00000000002 "));

    const uint32_t size = wordAt(s, 24);
    const size_t chunk = 28;
    // The 32 bytes are what a chunk with empty text would take, so a larger size proves that there
    // is text. This and the next check also keep the reads below inside the vector.
    ASSERT_GT(size, 32u);
    ASSERT_LE(size + 28, kStreamBytes);
    EXPECT_EQ(wordAt(s, chunk + 0), size);
    EXPECT_EQ(wordAt(s, chunk + 4), 2u);           // format
    EXPECT_EQ(wordAt(s, chunk + 8), 1u);           // one record
    EXPECT_EQ(wordAt(s, chunk + 12), k3::kCodeNIDS);
    EXPECT_EQ(wordAt(s, chunk + 16), 1u);          // setup B active
    const uint32_t length = wordAt(s, chunk + 20);
    // The 32 are six words, the four-byte tag, and the NUL with three zero bytes after the text:
    // 24 + 4 + 4. The length word counts the text alone.
    EXPECT_EQ(size, length + 32);
    EXPECT_EQ(std::memcmp(&s[chunk + 24], "tsPX", 4), 0);
    // Finding the NUL exactly at length shows both that the text is terminated and that no earlier
    // zero byte cuts it short.
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(&s[chunk + 28])), length);
    for (size_t i = chunk + 28 + length; i < s.size(); ++i)
        ASSERT_EQ(s[i], 0) << "at " << i; // NUL, three zero bytes, then the fill
}

TEST(Persistence, SaveThenLoadRestoresBothSetupsAndTheActiveOne)
{
    Configured c = configuredShuffler();
    const std::vector<uint8_t> stream = save(c.filter.get());

    ComPtr<IBaseFilter> other = createFilter(k3::CLSID_K3Shuffler);
    cALGORITHM* alg = algorithmOf(other.get());
    // Without a difference beforehand, a load that did nothing would pass the comparisons below.
    ASSERT_NE(setupStates(alg, 0), setupStates(c.alg, 0));
    ASSERT_EQ(load(other.get(), stream), S_OK);
    EXPECT_EQ(alg->GetActiveSetup(), eSetupB);
    EXPECT_EQ(setupStates(alg, 0), setupStates(c.alg, 0));
    EXPECT_EQ(setupStates(alg, 1), setupStates(c.alg, 1));
    // The restored instance saves the same bytes again.
    EXPECT_EQ(save(other.get()), stream);
}

TEST(Persistence, DirtyAfterChangesCleanAfterSave)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    ComPtr<IPersistStream> persist = query<IPersistStream>(filter.get(), IID_IPersistStream);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    algorithmOf(filter.get())->UpdateParam(k3::PARAM_WIDTH, 600);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    CMemoryStream keep;
    // FALSE asks for a copy without clearing the dirty state, as a host does for a side copy; the
    // object must still count as unsaved afterwards.
    ASSERT_EQ(persist->Save(&keep, FALSE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    CMemoryStream clear;
    ASSERT_EQ(persist->Save(&clear, TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
}

// A project the host has just opened is clean: its host must not ask to save
// what it has not changed, though the load changed every parameter. Changes
// after the load make it dirty again.
TEST(Persistence, LoadLeavesTheObjectClean)
{
    Configured c = configuredShuffler();
    const std::vector<uint8_t> stream = save(c.filter.get());
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    ComPtr<IPersistStream> persist = query<IPersistStream>(filter.get(), IID_IPersistStream);
    // Makes the filter dirty before the load, so that the clean answer below has to come from the
    // load and not from the filter being new.
    algorithmOf(filter.get())->UpdateParam(k3::PARAM_WIDTH, 600);
    ASSERT_EQ(persist->IsDirty(), S_OK);
    ASSERT_EQ(load(filter.get(), stream), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    algorithmOf(filter.get())->UpdateParam(k3::PARAM_WIDTH, 400);
    EXPECT_EQ(persist->IsDirty(), S_OK);
}

TEST(Persistence, VersionZeroLoadsTheStatesThatArePresent)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    cALGORITHM* alg = algorithmOf(filter.get());
    const std::vector<int32_t> before = setupStates(alg, 0);

    // Version zero has no size word and no chunk: the states follow the header directly, one
    // four-byte word each in index order. Eleven words end at 24 + 44 = 68, so the single byte
    // pushed below begins the state with index 11.
    std::vector<uint8_t> s = header("00000000000 ");
    // Eleven whole states (6 to 10 are not stored, whatever the stream says)...
    const int32_t states[] = {800, 400, 100, 300, 520, 480, 9, 9, 9, 9, 9};
    for (int32_t v : states) {
        const size_t at = s.size();
        s.resize(at + 4);
        putWordAt(s, at, uint32_t(v));
    }
    // ...and PARAM_QUANTIZE cut short after its first byte: counted, and
    // loaded from the byte that is there.
    s.push_back(0x02);
    EXPECT_EQ(load(filter.get(), s), S_OK);
    const std::vector<int32_t> after = setupStates(alg, 0);
    // Stops at six because the words for 6 to 10 carry a 9 that is not meant to be stored; the
    // next state to compare is PARAM_QUANTIZE.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(after[size_t(i)], states[i]) << i;
    // Guards the check below: if the default were already 2, a dropped partial state would look
    // like a loaded one.
    ASSERT_NE(before[k3::PARAM_QUANTIZE], 2);
    EXPECT_EQ(after[k3::PARAM_QUANTIZE], 2);
    // Parameters beyond the end of the stream keep the values they had and are not reset to zero.
    for (size_t i = k3::PARAM_QUANTIZE + 1; i < after.size(); ++i)
        EXPECT_EQ(after[i], before[i]) << i;
}

TEST(Persistence, OtherVersionsLoadNothingAndSucceed)
{
    Configured c = configuredShuffler();
    std::vector<uint8_t> s = save(c.filter.get());
    const std::vector<int32_t> a = setupStates(c.alg, 0);
    ComPtr<IBaseFilter> fresh = createFilter(k3::CLSID_K3Shuffler);
    cALGORITHM* alg = algorithmOf(fresh.get());
    const std::vector<int32_t> before = setupStates(alg, 0);
    // The numbers on both sides of 2 and its negative are tried. The rest of the stream stays a
    // valid version 2 chunk, so the header alone must keep it from loading, and the host still
    // gets a success code.
    for (const char* version : {"00000000001 ", "00000000003 ", "-0000000002 "}) {
        std::memcpy(s.data(), header(version).data(), kHeaderBytes);
        EXPECT_EQ(load(fresh.get(), s), S_OK) << version;
        EXPECT_EQ(setupStates(alg, 0), before) << version;
    }
}

// Damaged streams: the stream's own answer (or S_OK for a chunk this build
// does not recognise), and never a changed parameter.
struct DamageCase {
    const char* name;
    // Changes a freshly saved stream in place. A plain function pointer is enough since the
    // lambdas in the table capture nothing.
    void (*damage)(std::vector<uint8_t>&);
    HRESULT expected;
    // A recognised record whose text the framework refuses still names the
    // active setup, and that is applied.
    EPluginSetup activeAfter = eSetupA;
};

// The answer depends on how far reading gets. A header that is cut or not a number gives the file
// format error; a stream that ends inside the size word or the chunk gives S_FALSE; a chunk that
// is there but not recognised gives S_OK. Offsets are from the stream's start, with 28 for the
// chunk: s[28 + 24] is the first letter of the tag, and 28 + 28 the first byte of the text. The
// last case leaves the record's words intact, so its setup word 1 still selects B.
const DamageCase kDamage[] = {
    {"letter_in_header", [](std::vector<uint8_t>& s) { s[18] = 'a'; }, VFW_E_INVALID_FILE_FORMAT},
    {"header_cut", [](std::vector<uint8_t>& s) { s.resize(10); }, VFW_E_INVALID_FILE_FORMAT},
    {"size_cut", [](std::vector<uint8_t>& s) { s.resize(26); }, S_FALSE},
    {"chunk_cut", [](std::vector<uint8_t>& s) { s.resize(28 + 20); }, S_FALSE},
    {"size_beyond_data", [](std::vector<uint8_t>& s) { putWordAt(s, 24, 0x7FFFFFF0u); }, S_FALSE},
    {"size_zero", [](std::vector<uint8_t>& s) { putWordAt(s, 24, 0); }, S_OK},
    {"size_below_header", [](std::vector<uint8_t>& s) { putWordAt(s, 24, 20); }, S_OK},
    {"wrong_tag", [](std::vector<uint8_t>& s) { s[28 + 24] = 'X'; }, S_OK},
    {"wrong_format", [](std::vector<uint8_t>& s) { putWordAt(s, 28 + 4, 4); }, S_OK},
    {"text_longer_than_chunk", [](std::vector<uint8_t>& s) { putWordAt(s, 28 + 20, 5000); }, S_OK},
    {"text_garbled", [](std::vector<uint8_t>& s) { std::memset(&s[28 + 28], '#', 12); }, S_OK, eSetupB},
};

class DamagedStream : public ::testing::TestWithParam<DamageCase> {};

// The damaged bytes go into a new filter at its defaults with A active. Since the configured
// shuffler differs from the defaults in both setups, even a partly applied stream would show in
// one of the two comparisons.
TEST_P(DamagedStream, FailsCleanlyWithoutChangingParameters)
{
    Configured c = configuredShuffler();
    std::vector<uint8_t> s = save(c.filter.get());
    GetParam().damage(s);

    ComPtr<IBaseFilter> fresh = createFilter(k3::CLSID_K3Shuffler);
    cALGORITHM* alg = algorithmOf(fresh.get());
    const std::vector<int32_t> a = setupStates(alg, 0), b = setupStates(alg, 1);
    EXPECT_EQ(load(fresh.get(), s), GetParam().expected);
    EXPECT_EQ(setupStates(alg, 0), a);
    EXPECT_EQ(setupStates(alg, 1), b);
    EXPECT_EQ(alg->GetActiveSetup(), GetParam().activeAfter);
}

INSTANTIATE_TEST_SUITE_P(Streams, DamagedStream, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Persistence, MediumFailuresAreReturnedAsTheyCome)
{
    Configured c = configuredShuffler();
    ComPtr<IPersistStream> persist = query<IPersistStream>(c.filter.get(), IID_IPersistStream);
    // The limits make the medium run full at different stages: 10 inside the header, 26 inside the
    // size word, 100 past the start of the chunk, and one byte short of the end, where just the
    // last fill byte is missing. The stream's own error must come through from each.
    for (size_t limit : {size_t(10), size_t(26), size_t(100), kStreamBytes - 1}) {
        CMemoryStream full;
        full.SetWriteLimit(limit);
        EXPECT_EQ(persist->Save(&full, TRUE), STG_E_MEDIUMFULL) << limit;
    }
    const std::vector<uint8_t> s = save(c.filter.get());
    ComPtr<IBaseFilter> fresh = createFilter(k3::CLSID_K3Shuffler);
    ComPtr<IPersistStream> freshPersist = query<IPersistStream>(fresh.get(), IID_IPersistStream);
    CMemoryStream failing(s);
    // Byte 40 lies 12 bytes into the chunk. A read that fails there must give its own error,
    // unlike a stream that merely ends inside the chunk, which gives S_FALSE.
    failing.SetReadFailAfter(40);
    EXPECT_EQ(freshPersist->Load(&failing), STG_E_READFAULT);
}

// --- factory presets ---------------------------------------------------------------

struct PresetCountCase {
    const CLSID* clsid;
    int count;
};

class StaticPresets : public ::testing::TestWithParam<PresetCountCase> {};

TEST_P(StaticPresets, CountNamesAndBadIndices)
{
    ComPtr<IBaseFilter> filter = createFilter(*GetParam().clsid);
    ComPtr<IStaticFilterPreset> presets = query<IStaticFilterPreset>(filter.get(), IID_IStaticFilterPreset);
    ASSERT_TRUE(presets);
    // Starts at a value no count can have, so a call that succeeds without writing is noticed.
    int count = -1;
    ASSERT_EQ(presets->GetPresetCount(&count), S_OK);
    EXPECT_EQ(count, GetParam().count);
    EXPECT_EQ(presets->GetPresetCount(nullptr), E_POINTER);

    char16_t name[64];
    ASSERT_EQ(presets->GetPresetName(0, name, 64), 0);
    EXPECT_EQ(std::u16string(name), u"K3 Full Reset");
    ASSERT_EQ(presets->GetPresetName(count - 1, name, 64), 0);
    EXPECT_EQ(std::u16string(name), u"K3 Right at + 3dB");
    // The capacity counts the terminator, so 6 leaves room for five characters. A cut name is
    // still a success, while a capacity of 0, which cannot even hold the terminator, is refused
    // below.
    ASSERT_EQ(presets->GetPresetName(0, name, 6), 0); // cut to capacity, terminated
    EXPECT_EQ(std::u16string(name), u"K3 Fu");
    EXPECT_EQ(presets->GetPresetName(0, name, 0), -1);
    EXPECT_EQ(presets->GetPresetName(count, name, 64), -1);
    EXPECT_EQ(presets->GetPresetName(-1, name, 64), -1);
    EXPECT_EQ(presets->GetPresetName(0, nullptr, 64), -1); // after a message box on stderr

    EXPECT_EQ(presets->LoadPreset(count), E_INVALIDARG);
    EXPECT_EQ(presets->LoadPreset(-1), E_INVALIDARG);
}

INSTANTIATE_TEST_SUITE_P(Components, StaticPresets,
                         ::testing::Values(PresetCountCase{&k3::CLSID_K3Shuffler, 7},
                                           PresetCountCase{&k3::CLSID_K3Imager, 5},
                                           PresetCountCase{&k3::CLSID_K3MsMatrix, 5}));

// The seven factory presets, in menu order, as the preset resource holds
// them: the 18 states in index order, -1 for the parameters not stored.
struct FactoryPresetRow {
    const char* name;
    int32_t states[k3::NUM_PARAMS];
};

// A row needs all 18 values written out, since C++ fills a short one with 0 and not with the -1
// that marks a parameter as not stored. The -1 stands at 6 to 10, the same indices that a version
// zero stream skips. The left and right rows of one level differ just at index 5.
const FactoryPresetRow kFactoryPresets[] = {
    {"K3 Full Reset", {1000, 500, 0, 447, 500, 500, -1, -1, -1, -1, -1, 0, 2, 0, 0, 0, 2, 500}},
    {"K3 subtle improved imaging", {1000, 500, 285, 447, 500, 500, -1, -1, -1, -1, -1, 0, 2, 0, 0, 0, 2, 500}},
    {"K3 spatial enhancer", {1000, 500, 727, 447, 500, 500, -1, -1, -1, -1, -1, 0, 2, 0, 0, 0, 2, 582}},
    {"K3 Left at -3dB", {1000, 378, 258, 447, 502, 644, -1, -1, -1, -1, -1, 0, 2, 0, 0, 0, 2, 500}},
    {"K3 Left at +3dB", {1000, 629, 1, 447, 502, 384, -1, -1, -1, -1, -1, 0, 2, 0, 0, 0, 2, 500}},
    {"K3 Right at -3dB", {1000, 378, 258, 447, 502, 353, -1, -1, -1, -1, -1, 0, 2, 0, 0, 0, 2, 500}},
    {"K3 Right at + 3dB", {1000, 629, 1, 447, 502, 616, -1, -1, -1, -1, -1, 0, 2, 0, 0, 0, 2, 500}},
};

// Opened in binary so that the bytes arrive unchanged. A file that cannot be opened yields an
// empty string, and the trouble then surfaces where the caller parses it.
std::string readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FactoryPresets, TheResourceHoldsTheSevenRows)
{
    std::string error;
    const CXMLElement root = CXMLTreeBuilder::BuildFromString(readFile(K3_PRESETS_XML), &error);
    ASSERT_TRUE(root) << error;
    const std::vector<CXMLElement> presets = root.GetChildren("Preset");
    // Has to stop the test when it fails, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(presets.size(), std::size(kFactoryPresets));
    for (size_t i = 0; i < presets.size(); ++i) {
        const FactoryPresetRow& row = kFactoryPresets[i];
        EXPECT_EQ(presets[i].GetAttribute("Name"), row.name) << i;
        std::istringstream text(presets[i].GetChild("PresetData").GetChild("Parameters").GetText());
        std::vector<int32_t> states;
        // Reads until a number fails to parse or the text ends. A row with too few or too many
        // values then fails the comparison by its length as well.
        for (int32_t v; text >> v;)
            states.push_back(v);
        EXPECT_EQ(states, std::vector<int32_t>(std::begin(row.states), std::end(row.states))) << row.name;
    }
}

// Each row loaded through IStaticFilterPreset into a shuffler whose every
// stored parameter was elsewhere: the row's states, but that the mode
// toggles' 2 is read on the 0..1000 scale (state 0).
TEST(FactoryPresets, EachLoadsItsRow)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    cALGORITHM* alg = algorithmOf(filter.get());
    ComPtr<IStaticFilterPreset> presets = query<IStaticFilterPreset>(filter.get(), IID_IStaticFilterPreset);
    int count = 0;
    ASSERT_EQ(presets->GetPresetCount(&count), S_OK);
    ASSERT_EQ(size_t(count), std::size(kFactoryPresets));
    for (int i = 0; i < count; ++i) {
        const FactoryPresetRow& row = kFactoryPresets[i];
        char16_t name[64];
        ASSERT_EQ(presets->GetPresetName(i, name, 64), 0);
        EXPECT_EQ(std::u16string(name), std::u16string(row.name, row.name + std::strlen(row.name)));

        std::vector<int32_t> expected(std::begin(row.states), std::end(row.states));
        for (int p = 0; p < k3::NUM_PARAMS; ++p) {
            if (row.states[p] == -1)
                continue;
            // A stored value outside the parameter's range is taken as a position on the 0..1000
            // scale: 2 for a two-state toggle is 2/1000 of the way, which lands on state 0. The
            // expectation has to be corrected before the next line picks a starting state from it.
            if (row.states[p] >= alg->GetParamNumStates(p))
                expected[size_t(p)] = 0;
            // Starts each stored parameter at a state other than the expected one: 0 where 1 is
            // expected, otherwise 1. A parameter that the preset failed to set would therefore
            // show.
            alg->UpdateParam(short(p), expected[size_t(p)] == 1 ? 0 : 1);
        }
        ASSERT_EQ(presets->LoadPreset(i), S_OK);
        for (int p = 0; p < k3::NUM_PARAMS; ++p) {
            if (row.states[p] == -1)
                continue;
            EXPECT_EQ(alg->GetParamState(p), expected[size_t(p)]) << row.name << ", " << k3::kParamNames[p];
        }
    }
}

TEST(StaticPresetsLoad, LoadsThePresetIntoTheActiveSetup)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    cALGORITHM* alg = algorithmOf(filter.get());
    ComPtr<IStaticFilterPreset> presets = query<IStaticFilterPreset>(filter.get(), IID_IStaticFilterPreset);
    char16_t name[64];
    ASSERT_EQ(presets->GetPresetName(2, name, 64), 0);
    EXPECT_EQ(std::u16string(name), u"K3 spatial enhancer");

    // Works in setup B and keeps a copy of A, so the comparison after the load can prove that a
    // preset touches the active setup alone.
    alg->ToggleActiveSetup(1);
    const std::vector<int32_t> setupA = setupStates(alg, 0);
    ASSERT_EQ(presets->LoadPreset(2), S_OK);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_SHUFFLE), 727);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_BASE_TRIM), 582);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), 500);
    EXPECT_EQ(setupStates(alg, 0), setupA);

    // A second preset over the first: values left from the earlier one must give way, as the width
    // does in going from 500 to 378.
    ASSERT_EQ(presets->LoadPreset(3), S_OK); // "K3 Left at -3dB"
    EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), 378);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_ASYMMETRY), 644);
}

// A preset or a saved state puts the held peaks at -144 dB and the over
// lights out, and what the panel and a host's report show follows.
TEST(MeterTexts, FollowAPresetOrStateLoad)
{
    for (bool preset : {true, false}) {
        SCOPED_TRACE(preset ? "preset" : "state");
        ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
        cALGORITHM* alg = algorithmOf(filter.get());
        // Taken before any sound has passed, while the meters are still at rest, and loaded again
        // in the second round.
        const std::vector<uint8_t> state = save(filter.get());

        // Full scale through the neutral shuffler, the panel's timer between buffers.
        std::vector<uint8_t> loud(2 * 2000 * 4);
        const float one = 1.0f;
        for (size_t i = 0; i < loud.size(); i += 4)
            std::memcpy(&loud[i], &one, 4);
        // 1000 * 8 is a thousand frames of two four-byte floats, half of the 2000 frames in loud,
        // so the sound does not go through in one piece.
        StreamOptions options{{1000 * 8}, {}};
        // The meters move when DoIdle runs, so without this call the sound would pass and leave
        // the bars and lights as they were.
        options.onSample = [alg](size_t, IPin*) { alg->DoIdle(0); };
        ASSERT_EQ(streamThrough(filter.get(), floatFormat(2), loud, options).hr, S_OK);
        // Proves that the light, its text and the bar have really moved; otherwise the checks
        // after the load would pass on a filter that never metered.
        ASSERT_EQ(alg->GetParamState(k3::PARAM_CLIP_L), 1);
        ASSERT_EQ(alg->GetParam(k3::PARAM_CLIP_L)->valueString, "1");
        ASSERT_EQ(alg->GetParam(k3::PARAM_OUT_VU_L)->valueString, "0.0");

        if (preset) {
            ComPtr<IStaticFilterPreset> presets = query<IStaticFilterPreset>(filter.get(), IID_IStaticFilterPreset);
            ASSERT_EQ(presets->LoadPreset(0), S_OK);
        } else {
            ASSERT_EQ(load(filter.get(), state), S_OK);
        }
        for (int clip : {k3::PARAM_CLIP_L, k3::PARAM_CLIP_R})
            EXPECT_EQ(alg->GetParamState(clip), 0) << clip;
        // State and text are checked separately because the text is kept as a string of its own,
        // which could stay at "1" after the state has gone back to 0.
        EXPECT_EQ(alg->GetParam(k3::PARAM_CLIP_L)->valueString, "0");
        for (int meter : {k3::PARAM_OUT_VU_L, k3::PARAM_OUT_VU_R}) {
            EXPECT_EQ(alg->GetParamRealWorld(meter), -144.0) << meter;
            EXPECT_EQ(alg->GetParam(meter)->valueString, "-inf") << meter;
        }
    }
}

} // namespace
