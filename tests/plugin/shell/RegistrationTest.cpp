// The module as an installer and a host see it: registry contents, class
// objects, creation by class ID, the installer hook, unregistration.
#include "ShellTestSupport.h"

#include "K3Params.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace shelltest;

namespace {

// Registers the module, then reads the registry back and creates filters from it to check that the
// two agree. A table of the twelve entries drives the broad tests; its index picks the class ID,
// and the expected names, keys and codes follow from the row. The registry outlives a single test,
// so tests begin by registering again, and those that remove or damage something rely on that or
// put it back themselves. The installer hook is checked by looking for its value under each
// entry's Filter key, and the last test covers when the module may be unloaded.
const std::string kAudio = "{73647561-0000-0010-8000-00AA00389B71}";
const std::string kAnySubtype = "{00000000-0000-0000-0000-000000000000}";

// The explicit length lets the caller say whether the terminator belongs to the stored value:
// "Zerla K3-Shuffler" has 17 characters and is compared with 18 bytes, while "Native" is compared
// with its 6 letters alone.
std::vector<uint8_t> bytesOf(const char* text, size_t n)
{
    return std::vector<uint8_t>(text, text + n);
}

class Registration : public ::testing::Test {
protected:
    // Runs before each test in the group, so a key deleted or a value planted by one test is not
    // met by the next.
    void SetUp() override { reregister(); }
};

TEST_F(Registration, NativeShufflerEntryIsWrittenInFull)
{
    const CLSID& clsid = k3::CLSID_K3Shuffler; // entry 4
    const std::string cls = clsidKey(clsid);
    const std::string filter = filterKey(clsid);

    auto name = readValue(HKEY_CLASSES_ROOT, cls, nullptr);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->type, REG_SZ);
    EXPECT_EQ(name->bytes, bytesOf("Zerla K3-Shuffler", 18));
    auto server = readValue(HKEY_CLASSES_ROOT, cls + "\\InprocServer32", nullptr);
    ASSERT_TRUE(server);
    EXPECT_STREQ(reinterpret_cast<const char*>(server->bytes.data()), modulePath().c_str());
    auto threading = readValue(HKEY_CLASSES_ROOT, cls + "\\InprocServer32", "ThreadingModel");
    ASSERT_TRUE(threading);
    EXPECT_EQ(threading->bytes, bytesOf("Both", 5));

    auto merit = readValue(HKEY_CLASSES_ROOT, cls, "Merit");
    ASSERT_TRUE(merit);
    EXPECT_EQ(merit->type, REG_DWORD);
    EXPECT_EQ(merit->bytes.size(), 4u);
    EXPECT_EQ(merit->dword(), 0x200000u);
    // Both pins have the same four values; three are zero on either pin, and Direction alone tells
    // them apart, 0 for the input and 1 for the output.
    for (const auto& [pin, direction] : {std::pair{"In", 0u}, std::pair{"Out", 1u}}) {
        const std::string key = cls + "\\Pins\\" + pin;
        for (const char* value : {"AllowedMany", "AllowedZero", "IsRendered", "Direction"}) {
            auto v = readValue(HKEY_CLASSES_ROOT, key, value);
            ASSERT_TRUE(v) << key << " " << value;
            EXPECT_EQ(v->type, REG_DWORD);
            EXPECT_EQ(v->dword(), std::strcmp(value, "Direction") == 0 ? direction : 0u) << key << " " << value;
        }
        // The media type is stored as nested keys, major type and then subtype, so the existence
        // of the key is itself the information.
        EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, key + "\\Types\\" + kAudio + "\\" + kAnySubtype)) << key;
    }

    auto def = readValue(HKEY_CLASSES_ROOT, filter, nullptr);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->type, REG_SZ);
    EXPECT_EQ(def->bytes, bytesOf("Zerla K3-Shuffler", 18));
    auto version = readValue(HKEY_CLASSES_ROOT, filter, "Version");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->bytes, bytesOf("5.0", 4));
    auto process = readValue(HKEY_CLASSES_ROOT, filter, "Process");
    ASSERT_TRUE(process);
    EXPECT_EQ(process->type, REG_SZ);
    EXPECT_EQ(process->bytes, bytesOf("Native", 6)); // no terminator
    auto id = readValue(HKEY_CLASSES_ROOT, filter, "UniqueID");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->type, REG_DWORD);
    // The code is the four letters NIDS in ASCII, first letter in the highest byte: 4E, 49, 44,
    // 53. Written as a number here, it also pins down the constant that the table below uses.
    EXPECT_EQ(id->dword(), 0x4E494453u);
}

// Every entry: which keys it gets, its "Process" bytes and component code.
struct EntryCase {
    // Position in kClassIds, so the rows have to follow the order of that list.
    int index;
    const char* name;
    const char* process; // null: no Filter key at all
    uint32_t code;
    // Stands for the Merit value as well as the Pins key: an entry has both or neither.
    bool pins;
};

// One component appears under several entries that share its name and code and differ in
// "Process": the NIDS code belongs to entries 0, 4 and 7. A pattern on the code therefore reaches
// all three, which the installer hook's cases below count on.
const EntryCase kEntries[] = {
    {0, "Zerla K3-Shuffler", "HTDM", k3::kCodeNIDS, false},
    {1, "Zerla K3-Imager", "HTDM", k3::kCodeNSHS, false},
    {2, "Zerla K3-MS Matrix", "HTDM", k3::kCodeMSXS, false},
    {3, "Zerla K3-Shuffler+", nullptr, 0, false},
    {4, "Zerla K3-Shuffler", "Native", k3::kCodeNIDS, true},
    {5, "Zerla K3-Imager", "Native", k3::kCodeNSHS, true},
    {6, "Zerla K3-MS Matrix", "Native", k3::kCodeMSXS, true},
    {7, "Zerla K3-Shuffler", "DSP", k3::kCodeNIDS, false},
    {8, "Zerla K3-Imager", "DSP", k3::kCodeNSHS, false},
    {9, "Zerla K3-MS Matrix", "DSP", k3::kCodeMSXS, false},
    {10, "Zerla K3(48)-Shuffler", "DSP", k3::kCodeK348, false},
    {11, "Zerla K3 Property Page", nullptr, 0, false},
};

TEST_F(Registration, EveryEntryGetsItsKeys)
{
    for (const EntryCase& e : kEntries) {
        SCOPED_TRACE(e.index);
        const CLSID& clsid = *kClassIds[e.index];
        auto name = readValue(HKEY_CLASSES_ROOT, clsidKey(clsid), nullptr);
        ASSERT_TRUE(name);
        EXPECT_STREQ(reinterpret_cast<const char*>(name->bytes.data()), e.name);
        EXPECT_EQ(keyExists(HKEY_CLASSES_ROOT, clsidKey(clsid) + "\\Pins"), e.pins);
        EXPECT_EQ(readValue(HKEY_CLASSES_ROOT, clsidKey(clsid), "Merit").has_value(), e.pins);
        // Entries without a "Process" text must have no Filter key at all, so there is nothing
        // further to read for them.
        if (e.process == nullptr) {
            EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, filterKey(clsid)));
            continue;
        }
        auto process = readValue(HKEY_CLASSES_ROOT, filterKey(clsid), "Process");
        ASSERT_TRUE(process);
        EXPECT_EQ(process->bytes, bytesOf(e.process, std::strlen(e.process)));
        EXPECT_EQ(readValue(HKEY_CLASSES_ROOT, filterKey(clsid), "UniqueID")->dword(), e.code);
    }
}

TEST_F(Registration, ClassObjectsAndCreationFailures)
{
    const Module& m = module();
    ComPtr<IUnknown> factory;
    EXPECT_EQ(m.getClassObject(k3::CLSID_K3Shuffler, IID_IClassFactory, factory.out()), S_OK);
    EXPECT_EQ(m.getClassObject(k3::CLSID_K3Shuffler, IID_IUnknown, factory.out()), S_OK);
    // A known class asked for an interface its factory lacks gives a different error from a class
    // ID the module does not know, which is tried next.
    EXPECT_EQ(m.getClassObject(k3::CLSID_K3Shuffler, IID_IStaticFilterPreset, factory.out()), E_NOINTERFACE);
    const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(m.getClassObject(unknown, IID_IClassFactory, factory.out()), CLASS_E_CLASSNOTAVAILABLE);

    // Entry 3 is a COM class only: without a Filter key it cannot be built.
    HRESULT hr = S_OK;
    EXPECT_FALSE(createFilter(k3::CLSID_K3ShufflerPlus, &hr));
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    // A removed Filter key makes a filter class uncreatable the same way.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, filterKey(k3::CLSID_K3Imager).c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(createFilter(k3::CLSID_K3Imager, &hr));
    EXPECT_EQ(hr, E_OUTOFMEMORY);
}

// Registering over an earlier registration empties each Filter key and
// writes it again in place: no stale value survives, and a host that opened
// the key before still reads it instead of meeting a deleted key.
TEST_F(Registration, RegisteringAgainRewritesFilterKeysInPlace)
{
    const std::string filter = filterKey(k3::CLSID_K3Shuffler);
    HKEY h = nullptr;
    // This handle stays open across the second registration and plays the host that opened the key
    // earlier.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, filter.c_str(), 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    const BYTE stale = 1;
    ASSERT_EQ(RegSetValueExA(h, "Stale", 0, REG_BINARY, &stale, 1), ERROR_SUCCESS);
    ASSERT_EQ(module().registerServer(), S_OK);
    // The lookup by path shows that the old value is gone; the query through h below shows that
    // the key was kept, since a handle to a deleted key could not read the new code.
    EXPECT_FALSE(readValue(HKEY_CLASSES_ROOT, filter, "Stale"));
    DWORD code = 0;
    DWORD size = sizeof code;
    EXPECT_EQ(RegQueryValueExA(h, "UniqueID", nullptr, nullptr, reinterpret_cast<BYTE*>(&code), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(code, 0x4E494453u);
    RegCloseKey(h);
}

// Trouble with the registry itself is not taken for a missing registration:
// it keeps its own code instead of E_OUTOFMEMORY.
TEST_F(Registration, DamagedRegistryIsNotReportedAsOutOfMemory)
{
    // Copied into a string because setenv may replace the storage that getenv points to. The
    // variable has to be set when the test runs, as a null pointer cannot be made into a string.
    const std::string saved = std::getenv("K3_REGISTRY");
    const std::string damaged = saved + ".damaged";
    FILE* f = std::fopen(damaged.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(std::string(4096, 'x').c_str(), f);
    // Closing writes out what is still buffered, so the module finds all 4096 characters when it
    // reads the file.
    std::fclose(f);
    setenv("K3_REGISTRY", damaged.c_str(), 1); // the module follows it at its next call
    HRESULT hr = S_OK;
    EXPECT_FALSE(createFilter(k3::CLSID_K3Shuffler, &hr));
    // The real registry is put back before the error code is judged, so the tests that follow do
    // not run against the damaged one whatever the outcome.
    setenv("K3_REGISTRY", saved.c_str(), 1);
    std::remove(damaged.c_str());
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
}

TEST_F(Registration, EveryFilterClassCreatesAndKnowsItself)
{
    for (const EntryCase& e : kEntries) {
        // Skips entries 3 and 11, which have no Filter key and so cannot be created as filters.
        if (e.process == nullptr)
            continue;
        SCOPED_TRACE(e.index);
        const CLSID& clsid = *kClassIds[e.index];
        HRESULT hr = E_FAIL;
        ComPtr<IBaseFilter> filter = createFilter(clsid, &hr);
        ASSERT_EQ(hr, S_OK);
        ComPtr<IUnknown> self = query<IUnknown>(filter.get(), IID_IUnknown);
        ComPtr<IUnknown> byOwnClass = query<IUnknown>(filter.get(), clsid);
        ASSERT_TRUE(byOwnClass);
        // COM identifies an object by its IUnknown pointer, so asking from either interface must
        // give the same address. That shows the class ID query returns the filter itself and not a
        // second object.
        ComPtr<IUnknown> identity = query<IUnknown>(byOwnClass.get(), IID_IUnknown);
        EXPECT_EQ(identity.get(), self.get());
        // The property page reaches the shell object through entry 3's class.
        EXPECT_TRUE(query<IUnknown>(filter.get(), k3::CLSID_K3ShufflerPlus));
        EXPECT_FALSE(query<IUnknown>(filter.get(), k3::CLSID_K3PropertyPage));

        CLSID persisted{};
        EXPECT_EQ(filter->GetClassID(&persisted), S_OK);
        EXPECT_EQ(persisted, clsid);
        ComPtr<IGetPlugInCore> core = query<IGetPlugInCore>(filter.get(), IID_IGetPlugInCore);
        ASSERT_TRUE(core);
        EXPECT_EQ(core->GetComponentCode(), e.code);
    }
}

TEST_F(Registration, NativeFilterHandsOverItsCoreAndPages)
{
    ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
    ASSERT_TRUE(filter);
    ComPtr<IGetPlugInCore> core = query<IGetPlugInCore>(filter.get(), IID_IGetPlugInCore);
    SPlugInCore record{};
    EXPECT_EQ(core->GetPlugInCore(&record), S_OK);
    EXPECT_NE(record.algorithm, nullptr);
    EXPECT_NE(record.process, nullptr);
    EXPECT_NE(record.coefs, nullptr);
    EXPECT_NE(record.states, nullptr);
    EXPECT_EQ(core->GetPlugInCore(nullptr), E_POINTER);

    ComPtr<ISpecifyPropertyPages> pages = query<ISpecifyPropertyPages>(filter.get(), IID_ISpecifyPropertyPages);
    ASSERT_TRUE(pages);
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    // Has to stop the test when it fails, because the next line reads the first element.
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], k3::CLSID_K3PropertyPage);
    // By COM's rule for GetPages the caller owns the array and frees it with the task allocator.
    CoTaskMemFree(list.pElems);
}

// The installer hook: a value into the Filter keys of the matching components.
struct InfoCase {
    const char* command;
    int result;
    // Indices into the entry table. Entries not listed are checked too and must not have the
    // value.
    std::vector<int> written; // entries whose Filter key gets the value
};

class AdditionalInfo : public ::testing::TestWithParam<InfoCase> {
protected:
    // Registering again empties the Filter keys, which removes the "Flag" value left by the case
    // before; otherwise a case that expects no value could find the old one.
    void SetUp() override { reregister(); }
};

TEST_P(AdditionalInfo, WritesOnlyWhereThePatternMatches)
{
    const InfoCase& c = GetParam();
    // The hook takes a writable command line, so it gets a copy and not the string literal in the
    // table.
    std::string command = c.command;
    EXPECT_EQ(module().additionalInfo(nullptr, nullptr, command.data(), 0), c.result);
    const std::string valueName = command.substr(0, command.find(' '));
    // An empty name would read the key's default value, which holds the component's name after
    // registration and would look like something the hook had written.
    if (valueName.empty())
        return; // nothing could have been named
    for (const EntryCase& e : kEntries) {
        SCOPED_TRACE(e.index);
        auto v = readValue(HKEY_CLASSES_ROOT, filterKey(*kClassIds[e.index]), valueName.c_str());
        const bool expected = std::find(c.written.begin(), c.written.end(), e.index) != c.written.end();
        ASSERT_EQ(v.has_value(), expected);
        if (expected) {
            EXPECT_EQ(v->type, REG_SZ);
            // The value has a fixed size whatever the text: "Yes" takes three bytes and its
            // terminator one, and the remaining 16 are zero.
            ASSERT_EQ(v->bytes.size(), 20u); // the data, terminated, zero-filled
            EXPECT_STREQ(reinterpret_cast<const char*>(v->bytes.data()), "Yes");
            EXPECT_EQ(v->bytes[19], 0);
        }
    }
}

// The third word is matched against the four letters of the component code. N?D? fits NIDS but not
// NSHS, whose third letter is H, so entries 0, 4 and 7 get the value. Without a third word every
// entry that has a Filter key gets it. The name and the data may have at most 19 characters, since
// 20 are already refused, and the pattern at most four.
INSTANTIATE_TEST_SUITE_P(
    Commands, AdditionalInfo,
    ::testing::Values(InfoCase{"Flag Yes N?D?", 0, {0, 4, 7}},          // NIDS only
                      InfoCase{"Flag Yes n*ds", 0, {0, 4, 7}},          // pattern is upper-cased
                      InfoCase{"Flag Yes", 0, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10}}, // every filter
                      InfoCase{"Flag Yes ????", 0, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10}},
                      InfoCase{"Flag Yes K34?", 0, {10}},
                      InfoCase{"Flag Yes NI", 0, {}},                   // a short pattern matches nothing
                      InfoCase{"Flag", -1, {}},                         // one word
                      InfoCase{"", -1, {}},
                      // Words longer than their buffers refuse the command.
                      InfoCase{"FlagWithAVeryLongNam Yes", -1, {}},     // 20 characters
                      InfoCase{"Flag YesYesYesYesYesYesYe", -1, {}},
                      InfoCase{"Flag Yes NIDSX", -1, {}}));

TEST(AdditionalInfoForwarder, PassesTheCommandLineOn)
{
    // A plain test without the fixture, so it has to register for itself.
    reregister();
    std::string command = "Forward Yes MSXS";
    EXPECT_EQ(module().callAdditionalInfo(nullptr, nullptr, command.data()), 0);
    EXPECT_TRUE(readValue(HKEY_CLASSES_ROOT, filterKey(k3::CLSID_K3MsMatrix), "Forward"));
    EXPECT_FALSE(readValue(HKEY_CLASSES_ROOT, filterKey(k3::CLSID_K3Shuffler), "Forward"));
}

TEST(Unregistration, RemovesEveryKeyAndRegistrationRestoresThem)
{
    reregister();
    ASSERT_EQ(module().unregisterServer(), S_OK);
    // Covers all class IDs, including those that never had a Filter key, for which the second
    // check holds in any case.
    for (const CLSID* clsid : kClassIds) {
        EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, clsidKey(*clsid))) << GuidToString(*clsid);
        EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, filterKey(*clsid))) << GuidToString(*clsid);
    }
    HRESULT hr = S_OK;
    EXPECT_FALSE(createFilter(k3::CLSID_K3Shuffler, &hr));
    EXPECT_TRUE(FAILED(hr));
    // Twice is harmless.
    EXPECT_EQ(module().unregisterServer(), S_OK);
    // Needed beyond the check below: tests share the registry, and without this one that did not
    // register for itself would find the module gone.
    reregister();
    EXPECT_TRUE(createFilter(k3::CLSID_K3Shuffler));
}

TEST(ModuleLifetime, CannotUnloadWhileAnObjectOrLockLives)
{
    reregister();
    {
        // The inner block ends the filter's life before the module is asked again, so the S_OK
        // after it shows that releasing the last reference is enough.
        ComPtr<IBaseFilter> filter = createFilter(k3::CLSID_K3Shuffler);
        ASSERT_TRUE(filter);
        EXPECT_EQ(module().canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(module().canUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module().getClassObject(k3::CLSID_K3Shuffler, IID_IClassFactory, factory.out()), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // The lock must outlive the factory that took it. With the factory released, just the lock is
    // left to keep the module loaded.
    factory.reset();
    EXPECT_EQ(module().canUnloadNow(), S_FALSE);
    // Another factory can undo the lock because it belongs to the module and not to the object it
    // was taken through. This one is released too before the final question, so that neither
    // object nor lock remains.
    ASSERT_EQ(module().getClassObject(k3::CLSID_K3Shuffler, IID_IClassFactory, factory.out()), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_EQ(module().canUnloadNow(), S_OK);
}

} // namespace
