// registry_test.cpp - the registry on SQLite: keys, values and their exact
// bytes, Windows' case rules and deletion rules, enumeration, handles, the
// database file, several processes writing at once, transactions, damaged
// and read-only files.
#include "TempRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A key handle that closes itself.
class Key {
public:
    Key() = default;
    ~Key() { reset(); }
    // Copying is deleted because two Keys with the same HKEY would both close it, the second time
    // through a handle that is no longer open.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Closes whatever is held before handing out the address, so one Key can serve several open
    // calls in turn without leaking. The old handle is gone even if the next call then fails. Do
    // not pass get() and out() of the same Key to one call, since the handle may already be closed
    // when it is used.
    HKEY* out()
    {
        reset();
        return &m_h;
    }
    HKEY get() const { return m_h; }
    // The null check keeps an empty Key from calling RegCloseKey, and nulling afterwards makes a
    // repeated reset harmless. The result is ignored, so a handle that already died with
    // RegistryClose can still be dropped here.
    void reset()
    {
        if (m_h)
            RegCloseKey(m_h);
        m_h = nullptr;
    }

private:
    HKEY m_h = nullptr;
};

// What readValue brings back. The type and bytes count only when err is ERROR_SUCCESS.
struct Value {
    LONG err = ERROR_SUCCESS;
    DWORD type = 0;
    std::vector<BYTE> bytes;
};

// Asks twice: first without a buffer to learn the size, then with a buffer of that size. The two
// calls are not one step, so a value that grows in between shows up in err. For an empty value
// data() may be null, and the second call is then just another size query.
Value readValue(HKEY key, const char* name)
{
    Value v;
    DWORD size = 0;
    v.err = RegQueryValueExA(key, name, nullptr, &v.type, nullptr, &size);
    if (v.err != ERROR_SUCCESS)
        return v;
    v.bytes.resize(size);
    v.err = RegQueryValueExA(key, name, nullptr, &v.type, v.bytes.data(), &size);
    // The second call stores the real length in size, so a value that shrank between the calls
    // does not keep stale bytes at its end.
    v.bytes.resize(size);
    return v;
}

// Copies raw memory, so a DWORD comes out in the machine's own byte order. That is also how the
// tests hand numbers to RegSetValueExA, so both sides of a comparison agree.
std::vector<BYTE> bytesOf(const void* p, size_t n)
{
    const auto* b = static_cast<const BYTE*>(p);
    return std::vector<BYTE>(b, b + n);
}

// Any error counts as "not there", not just ERROR_FILE_NOT_FOUND, so tests that care about the
// reason check the code themselves. After RegistryClose this call also opens the database again.
bool keyExists(HKEY root, const char* path)
{
    Key k;
    return RegOpenKeyExA(root, path, 0, KEY_READ, k.out()) == ERROR_SUCCESS;
}

// Walks the indexes from 0 until the registry says there are no more. Any other error is recorded
// as a test failure and also ends the loop, which has no other way out.
std::vector<std::string> subKeys(HKEY key)
{
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        // Goes in as the buffer size and comes back as the name's length without its terminator,
        // so it has to be set afresh on each turn. Otherwise a short name would shrink the room
        // for the next one.
        DWORD cch = sizeof name;
        const LONG err = RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (err != ERROR_SUCCESS) {
            EXPECT_EQ(err, ERROR_NO_MORE_ITEMS);
            break;
        }
        EXPECT_EQ(cch, std::strlen(name));
        names.emplace_back(name);
    }
    return names;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own
// TempRegistry and sees no keys left by another.
class RegistryTest : public ::testing::Test {
protected:
    TempRegistry reg;
};

TEST_F(RegistryTest, CreateOpenSetQueryDelete)
{
    Key k;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, k.out(), &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    const char path[] = "/opt/k3/K3.so";
    // path is an array, so sizeof counts the terminator: 13 characters and the zero make 14 stored
    // bytes. With a pointer it would give the pointer's size instead.
    ASSERT_EQ(RegSetValueExA(k.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path),
              ERROR_SUCCESS);

    Key again;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32", 0, nullptr, 0, KEY_READ, nullptr,
                              again.out(), &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    // "" and null both name the default value.
    Key r;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{X}\\InprocServer32", 0, KEY_READ, r.out()), ERROR_SUCCESS);
    const Value v = readValue(r.get(), "");
    EXPECT_EQ(v.err, ERROR_SUCCESS);
    EXPECT_EQ(v.type, REG_SZ);
    EXPECT_EQ(v.bytes, bytesOf(path, sizeof path));

    // An opened key can be reached in steps too.
    Key parent, child;
    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "CLSID", parent.out()), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(parent.get(), "{X}\\InprocServer32", 0, KEY_READ, child.out()), ERROR_SUCCESS);
    EXPECT_EQ(readValue(child.get(), nullptr).bytes, v.bytes);

    EXPECT_EQ(RegDeleteValueA(k.get(), nullptr), ERROR_SUCCESS);
    // r was opened before the deletion made through k, so this shows that a handle keeps no copy
    // of the values it has read.
    EXPECT_EQ(readValue(r.get(), nullptr).err, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(k.get(), nullptr), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{Y}", 0, KEY_READ, r.out()), ERROR_FILE_NOT_FOUND);
    // out() had already emptied r, so a null here shows that the failed open stored no handle.
    EXPECT_EQ(r.get(), nullptr);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "CLSID")); // roots are separate trees
}

// The name is used both as the value's name and as the test's suffix. GoogleTest wants such
// suffixes unique and made of letters, digits and underscores.
struct BytesCase {
    const char* name;
    DWORD type;
    std::vector<BYTE> bytes;
};

// With the terminator "5.0" gives 4 bytes, without it "Native" gives 6. The registry stores the
// length it is told, so the two forms must stay distinguishable.
std::vector<BYTE> text(const char* s, bool withTerminator)
{
    return bytesOf(s, std::strlen(s) + (withTerminator ? 1 : 0));
}

// The cases are those that a store thinking in C strings would alter: no terminator, zeros in the
// middle, zero padding at the end, no bytes at all, and a type number outside the usual ones.
const BytesCase kBytesCases[] = {
    {"ProcessWithoutTerminator", REG_SZ, text("Native", false)},
    {"VersionWithTerminator", REG_SZ, text("5.0", true)},
    {"Dword", REG_DWORD, {0x53, 0x44, 0x49, 0x4E}},
    {"TwentyBytesZeroFilled", REG_SZ, {'Y', 'e', 's', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"BinaryWithZeros", REG_BINARY, {0, 1, 0, 2, 0, 0, 0xFF}},
    {"Empty", REG_SZ, {}},
    {"UnusualType", 0x12345, {1, 2, 3}},
};

class RegistryBytes : public RegistryTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(RegistryBytes, StoredExactlyAsWritten)
{
    const BytesCase& c = GetParam();
    Key k;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Test", k.out()), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k.get(), c.name, 0, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
              ERROR_SUCCESS);

    // Starts at a wrong value so that the call has to write the size. Starting at 0, the empty
    // case would pass even if size were never touched.
    DWORD size = 0xDEAD;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExA(k.get(), c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, c.bytes.size());
    EXPECT_EQ(type, c.type);

    // One byte short: the size comes back and nothing is written.
    if (!c.bytes.empty()) {
        // For the three bytes {1, 2, 3} the buffer holds two: cb goes in as 2 and comes back as 3,
        // with both bytes still 0xCC. This step needs values of at least two bytes, because for
        // one byte small would be empty and its data() could be null, which makes the call a plain
        // size query.
        std::vector<BYTE> small(c.bytes.size() - 1, 0xCC);
        DWORD cb = static_cast<DWORD>(small.size());
        EXPECT_EQ(RegQueryValueExA(k.get(), c.name, nullptr, nullptr, small.data(), &cb), ERROR_MORE_DATA);
        EXPECT_EQ(cb, c.bytes.size());
        EXPECT_EQ(small, std::vector<BYTE>(c.bytes.size() - 1, 0xCC));
    }

    // A larger buffer: exactly the stored bytes, the rest untouched.
    std::vector<BYTE> big(c.bytes.size() + 8, 0xCC);
    DWORD cb = static_cast<DWORD>(big.size());
    ASSERT_EQ(RegQueryValueExA(k.get(), c.name, nullptr, nullptr, big.data(), &cb), ERROR_SUCCESS);
    // Has to stop the test on a mismatch, since cb is used as an offset into big just below. For
    // the empty value cb is 0 and big[0] is the first untouched byte.
    ASSERT_EQ(cb, c.bytes.size());
    EXPECT_EQ(std::vector<BYTE>(big.begin(), big.begin() + cb), c.bytes);
    EXPECT_EQ(big[cb], 0xCC);

    // Survives closing and reopening the database.
    k.reset();
    // The handle is released first because handles do not outlive the connection. The next call
    // opens the database again, so the bytes compared below come from the file.
    RegistryClose();
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Test", 0, KEY_READ, k.out()), ERROR_SUCCESS);
    const Value v = readValue(k.get(), c.name);
    EXPECT_EQ(v.err, ERROR_SUCCESS);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.bytes, c.bytes);
}

// Names each run after its case, as in Values/RegistryBytes.StoredExactlyAsWritten/Empty, so a
// failure shows which bytes were involved.
INSTANTIATE_TEST_SUITE_P(Values, RegistryBytes, ::testing::ValuesIn(kBytesCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling)
{
    Key k;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Filter\\{ABCD}", k.out()), ERROR_SUCCESS);
    const DWORD one = 1, two = 2;
    ASSERT_EQ(RegSetValueExA(k.get(), "UniqueID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_SUCCESS);
    // Differs from the write above only in case, so it replaces the data of the same value.
    // Reading gives 2 afterwards, while enumeration still shows the first spelling, "UniqueID".
    ASSERT_EQ(RegSetValueExA(k.get(), "UNIQUEid", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
              ERROR_SUCCESS);

    Key r;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "FILTER\\{abcd}", 0, KEY_READ, r.out()), ERROR_SUCCESS);
    EXPECT_EQ(readValue(r.get(), "uniqueid").bytes, bytesOf(&two, 4));

    // Creating with another spelling opens the same key.
    Key same;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "filter\\{AbCd}", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              same.out(), &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    Key filter;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "filter", 0, KEY_READ, filter.out()), ERROR_SUCCESS);
    EXPECT_EQ(subKeys(filter.get()), std::vector<std::string>{"{ABCD}"});

    char name[32];
    DWORD cch = sizeof name;
    // With no data buffer and a size of 0 the call only reports how long the data is, and that is
    // not an error.
    DWORD cb = 0;
    ASSERT_EQ(RegEnumValueA(r.get(), 0, name, &cch, nullptr, nullptr, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_STREQ(name, "UniqueID");
    EXPECT_EQ(cb, 4u);
}

TEST_F(RegistryTest, DeleteKeyRefusesKeysWithSubKeysDeleteTreeTakesAll)
{
    // Creating a path also creates the missing keys above it, so three calls build Tree, A, B, C,
    // D and E. Each leaf also gets a value, so deletion has to deal with values as well as keys.
    for (const char* path : {"Tree\\A\\B\\C", "Tree\\A\\D", "Tree\\E"}) {
        Key k;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, path, k.out()), ERROR_SUCCESS);
        const BYTE b = 7;
        ASSERT_EQ(RegSetValueExA(k.get(), "v", 0, REG_BINARY, &b, 1), ERROR_SUCCESS);
    }
    // Tree\A still has B and D below it. The refusal must leave everything in place, which the
    // next line checks on the deepest key.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tree\\A"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "Tree\\A\\B\\C"));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tree\\A\\B\\C"), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "Tree\\A\\B\\C"));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tree\\A\\B\\C"), ERROR_FILE_NOT_FOUND);

    // By now B has lost its only sub-key but still exists, as does D. One call removes both and
    // Tree\A itself, and leaves the sibling Tree\E alone.
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "Tree\\A"), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "Tree\\A"));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "Tree\\A\\D"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "Tree\\E"));
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "Tree\\A"), ERROR_FILE_NOT_FOUND);

    // A null sub-key empties the key and keeps it.
    Key tree;
    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Tree", tree.out()), ERROR_SUCCESS);
    // Gives Tree a value of its own, so that emptying it has to clear values as well as the
    // remaining sub-key E.
    const BYTE b = 1;
    ASSERT_EQ(RegSetValueExA(tree.get(), "top", 0, REG_BINARY, &b, 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(tree.get(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "Tree"));
    EXPECT_TRUE(subKeys(tree.get()).empty());
    EXPECT_EQ(readValue(tree.get(), "top").err, ERROR_FILE_NOT_FOUND);

    // An empty path names the handle's own key, here a root, and is refused for that reason. A
    // null path is an error in the argument itself, unlike in RegDeleteTreeA, where null means
    // "the contents of this key".
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED); // a root stays
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, EnumerationOrderAndBufferSizes)
{
    Key k;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Enum", k.out()), ERROR_SUCCESS);
    // Created out of order, so insertion order cannot pass for sorting. "_under" tells upper-case
    // from lower-case comparison: '_' is 0x5F, after 'Z' (0x5A) but before 'a' (0x61), so
    // comparing lower-case names would put it first.
    for (const char* name : {"beta", "Alpha", "_under", "Gamma"}) {
        Key sub;
        ASSERT_EQ(RegCreateKeyA(k.get(), name, sub.out()), ERROR_SUCCESS);
    }
    // Windows orders sub-keys by their upper-case names ('_' after 'Z').
    EXPECT_EQ(subKeys(k.get()), (std::vector<std::string>{"Alpha", "beta", "Gamma", "_under"}));

    char name[6];
    DWORD cch = 5; // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExA(k.get(), 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    // Values enumerate in the order first set; overwriting keeps the place.
    const BYTE b = 0;
    // The last name matches "Zeta" apart from its case, so four writes leave three values and the
    // first one stays in front.
    for (const char* v : {"Zeta", "Eta", "Theta", "zeta"})
        ASSERT_EQ(RegSetValueExA(k.get(), v, 0, REG_BINARY, &b, 1), ERROR_SUCCESS);
    std::vector<std::string> values;
    for (DWORD i = 0;; ++i) {
        char vn[16];
        DWORD vcch = sizeof vn;
        const LONG err = RegEnumValueA(k.get(), i, vn, &vcch, nullptr, nullptr, nullptr, nullptr);
        if (err == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(err, ERROR_SUCCESS);
        values.emplace_back(vn);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"Zeta", "Eta", "Theta"}));

    // The longest names are counted in characters without the terminator: "_under" gives 6 and
    // "Theta" gives 5. The longest data is the single byte that each value holds.
    DWORD nKeys = 0, maxKey = 0, nValues = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyA(k.get(), nullptr, nullptr, nullptr, &nKeys, &maxKey, nullptr, &nValues, &maxName,
                               &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(nKeys, 4u);
    EXPECT_EQ(maxKey, 6u);
    EXPECT_EQ(nValues, 3u);
    EXPECT_EQ(maxName, 5u);
    EXPECT_EQ(maxData, 1u);
}

TEST_F(RegistryTest, HandlesAccessAndPaths)
{
    Key ro;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Acc", ro.out()), ERROR_SUCCESS);
    // out() closes the writable handle from the line above, so ro now has read access only and
    // each change through it must be refused.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Acc", 0, KEY_READ, ro.out()), ERROR_SUCCESS);
    const BYTE b = 1;
    EXPECT_EQ(RegSetValueExA(ro.get(), "v", 0, REG_BINARY, &b, 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(ro.get(), "v"), ERROR_ACCESS_DENIED);
    Key sub;
    EXPECT_EQ(RegCreateKeyExA(ro.get(), "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, sub.out(), nullptr),
              ERROR_ACCESS_DENIED);

    // A key deleted behind an open handle.
    Key victim;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Acc\\Victim", victim.out()), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Acc\\Victim"), ERROR_SUCCESS);
    // The handle is still open but its key is gone. The answer is neither "invalid handle" nor
    // "not found", and writing through it must not create the key again.
    EXPECT_EQ(RegSetValueExA(victim.get(), "v", 0, REG_BINARY, &b, 1), ERROR_KEY_DELETED);
    EXPECT_EQ(readValue(victim.get(), "v").err, ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyA(victim.get(), "Child", sub.out()), ERROR_KEY_DELETED);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "Acc\\Victim")); // not brought back

    // Handles that are not open.
    HKEY stale = nullptr;
    // Raw handles are used here because a Key forgets its handle when closing it, and this part
    // needs the old number to try it again.
    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Acc", &stale), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(stale), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(stale), ERROR_INVALID_HANDLE);
    EXPECT_EQ(readValue(stale, "v").err, ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    HKEY beforeClose = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Acc", &beforeClose), ERROR_SUCCESS);
    RegistryClose(); // handles do not survive the database
    EXPECT_EQ(readValue(beforeClose, "v").err, ERROR_INVALID_HANDLE);
    // Both still hold handles that died with RegistryClose. out() is called only to drop them, and
    // its reset ignores the error that closing them returns.
    ro.out();
    victim.out();

    const char* badPaths[] = {"\\Acc", "Acc\\\\x"};
    for (const char* p : badPaths)
        EXPECT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, p, sub.out()), ERROR_BAD_PATHNAME) << p;
    EXPECT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, std::string(256, 'k').c_str(), sub.out()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Acc\\", sub.out()), ERROR_SUCCESS); // one trailing '\' is fine
    // Null data with a length of 4 promises bytes that are not there and is refused. The query
    // below fails for the mirrored reason: a buffer without a size leaves its room unknown.
    EXPECT_EQ(RegSetValueExA(sub.get(), "v", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
    BYTE buf[4];
    EXPECT_EQ(RegQueryValueExA(sub.get(), "v", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, DatabasePathFollowsSetterThenEnvironmentThenXdg)
{
    EXPECT_EQ(RegistryDatabasePath(), reg.file());
    Key k;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "InFirst", k.out()), ERROR_SUCCESS);
    k.reset();

    const char* savedEnv = std::getenv("K3_REGISTRY");
    // Copied because the pointer from getenv may no longer be valid once the variable is changed.
    // After this the pointers only tell whether the variables were set at all.
    const std::string saved = savedEnv ? savedEnv : "";
    const char* savedXdgEnv = std::getenv("XDG_STATE_HOME");
    const std::string savedXdg = savedXdgEnv ? savedXdgEnv : "";

    const std::string fromEnv = (reg.dir() / "env" / "reg.sqlite3").string();
    setenv("K3_REGISTRY", fromEnv.c_str(), 1);
    // Null withdraws the path set by the fixture. Until then that path wins over the environment,
    // so setting the variable alone would change nothing.
    RegistrySetDatabasePath(nullptr);
    EXPECT_EQ(RegistryDatabasePath(), fromEnv);
    // The look-up also opens the database at the new path, which is what creates the file and its
    // folder for the next check.
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "InFirst"));
    EXPECT_TRUE(std::filesystem::exists(fromEnv)); // created with its folder

    // A change of the environment is followed at the next call.
    unsetenv("K3_REGISTRY");
    setenv("XDG_STATE_HOME", (reg.dir() / "state").c_str(), 1);
    const std::string fromXdg = (reg.dir() / "state" / "k3" / "registry.sqlite3").string();
    EXPECT_EQ(RegistryDatabasePath(), fromXdg);
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "InXdg", k.out()), ERROR_SUCCESS);
    k.reset();
    EXPECT_TRUE(std::filesystem::exists(fromXdg));

    if (savedXdgEnv)
        setenv("XDG_STATE_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    // Needs no else branch, unlike the XDG variable: K3_REGISTRY was removed above, so a variable
    // that was not set before is already back in that state. Both must be restored, since later
    // tests run in the same process.
    if (savedEnv)
        setenv("K3_REGISTRY", saved.c_str(), 1);

    RegistrySetDatabasePath(reg.file().c_str());
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "InFirst"));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "InXdg"));
}

TEST_F(RegistryTest, UnreadableDatabaseFailsLoudlyNotSilently)
{
    const std::string junk = (reg.dir() / "junk.sqlite3").string();
    {
        FILE* f = std::fopen(junk.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("this is not a database file, not at all, not even close........", f);
        std::fclose(f);
    }
    RegistrySetDatabasePath(junk.c_str());
    Key k;
    ::testing::internal::CaptureStderr();
    // The damage surfaces at the first registry call. Standard error is captured around it
    // because, unless RegistrySetQuiet is on, the message must name the file.
    const LONG err = RegCreateKeyA(HKEY_CLASSES_ROOT, "X", k.out());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, ERROR_REGISTRY_CORRUPT);
    EXPECT_NE(said.find("junk.sqlite3"), std::string::npos);
}

// Several processes register at once: each writes its own keys and the same
// shared value; nothing is lost and nothing fails.
TEST_F(RegistryTest, SeveralProcessesRegisterAtOnce)
{
    constexpr int kProcs = 4;
    constexpr int kKeys = 40;
    // A SQLite connection must not be carried across a fork, so it is closed while there is still
    // one process. The first registry call in each process then opens a new one.
    RegistryClose(); // children open their own connections
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Failures are counted and not checked with EXPECT, because GoogleTest's records in
            // the child would never reach the parent. Only the exit status crosses over.
            int failures = 0;
            for (int i = 0; i < kKeys; ++i) {
                const std::string path = "Proc" + std::to_string(p) + "\\Key" + std::to_string(i);
                HKEY h = nullptr;
                failures += RegCreateKeyA(HKEY_CLASSES_ROOT, path.c_str(), &h) != ERROR_SUCCESS;
                // Different for each key, since i stays below 1000: process 2 writes 2007 into its
                // key 7. The parent works out the same number when it reads the keys back.
                const DWORD v = static_cast<DWORD>(p * 1000 + i);
                failures += RegSetValueExA(h, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != 0;
                HKEY shared = nullptr;
                failures += RegCreateKeyA(HKEY_CLASSES_ROOT, "Shared", &shared) != ERROR_SUCCESS;
                failures += RegSetValueExA(shared, "last", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != 0;
                RegCloseKey(shared);
                RegCloseKey(h);
            }
            // Leaves without running static destructors or flushing stdio buffers copied from the
            // parent, so the child cannot print the parent's pending output a second time.
            _exit(failures == 0 ? 0 : 1);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcs; ++p) {
        for (int i = 0; i < kKeys; ++i) {
            const std::string path = "Proc" + std::to_string(p) + "\\Key" + std::to_string(i);
            Key k;
            ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, k.out()), ERROR_SUCCESS) << path;
            const DWORD v = static_cast<DWORD>(p * 1000 + i);
            EXPECT_EQ(readValue(k.get(), "n").bytes, bytesOf(&v, 4));
        }
    }
    Key shared;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Shared", 0, KEY_READ, shared.out()), ERROR_SUCCESS);
    // Only the size is checked, because which process wrote last depends on timing.
    EXPECT_EQ(readValue(shared.get(), "last").bytes.size(), 4u);
}

// Threads of one process share one connection behind one lock.
TEST_F(RegistryTest, SeveralThreadsRegisterAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kKeys = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        // failures is shared by all the threads and is therefore atomic.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kKeys; ++i) {
                const std::string path = "Thread" + std::to_string(t) + "\\Key" + std::to_string(i);
                HKEY h = nullptr;
                failures += RegCreateKeyA(HKEY_CLASSES_ROOT, path.c_str(), &h) != ERROR_SUCCESS;
                const DWORD v = static_cast<DWORD>(t * 1000 + i);
                failures += RegSetValueExA(h, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != 0;
                failures += readValue(h, "n").bytes != bytesOf(&v, 4);
                failures += RegCloseKey(h) != ERROR_SUCCESS;
            }
        });
    }
    // Must come before failures is read, and before the vector goes away: destroying a thread that
    // was not joined ends the program.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    Key k;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Thread3", 0, KEY_READ, k.out()), ERROR_SUCCESS);
    EXPECT_EQ(subKeys(k.get()).size(), static_cast<size_t>(kKeys));
}

// A process killed in the middle of deleting a tree leaves the whole tree or
// none of it.
TEST_F(RegistryTest, KilledWriterLeavesWholeTreeOrNone)
{
    constexpr int kKeys = 200;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < kKeys; ++i) {
            Key k;
            // Spreads the 200 leaves over ten middle keys, 20 to each: i = 57 becomes Big\K2\L57.
            // The deletion then has several levels to work through.
            const std::string path = "Big\\K" + std::to_string(i / 20) + "\\L" + std::to_string(i);
            ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, path.c_str(), k.out()), ERROR_SUCCESS);
        }
        RegistryClose();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            RegDeleteTreeA(HKEY_CLASSES_ROOT, "Big");
            _exit(0);
        }
        // Waits 0, 1.5, 3 and 4.5 milliseconds in the four rounds, so the kill may land before,
        // during or after the deletion. The test relies on none of these in particular, since each
        // must leave all or nothing.
        usleep(static_cast<useconds_t>(round * 1500));
        // SIGKILL cannot be caught, so no code of the child gets to tidy up. If the child has
        // already finished, its pid stays reserved until waitpid, so the signal cannot hit another
        // process.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        // Counting starts only after waitpid, when the dead child's file locks are gone. The first
        // look-up opens the database again, and SQLite then disregards a change that was never
        // committed.
        int present = 0;
        for (int i = 0; i < kKeys; ++i) {
            const std::string path = "Big\\K" + std::to_string(i / 20) + "\\L" + std::to_string(i);
            present += keyExists(HKEY_CLASSES_ROOT, path.c_str());
        }
        EXPECT_TRUE(present == 0 || present == kKeys) << "round " << round << ": " << present << " keys left";
        if (present == 0) {
            EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "Big"));
        }
        // Clears what is left for the next round. The result is ignored because the tree may
        // already be gone, which gives ERROR_FILE_NOT_FOUND.
        RegDeleteTreeA(HKEY_CLASSES_ROOT, "Big");
    }
}

// Every call that reads a key tells a key deleted behind its handle from a
// key that merely lacks what was asked for.
TEST_F(RegistryTest, CallsTellADeletedKeyFromAMissingEntry)
{
    Key live, dead;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Calls\\Live", live.out()), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Calls\\Dead", dead.out()), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Calls\\Dead"), ERROR_SUCCESS);

    // onLiveKey is the answer expected from a key that exists but lacks the entry asked for. The
    // dead key needs no field, since it must give ERROR_KEY_DELETED for each call.
    struct Case {
        const char* call;
        std::function<LONG(HKEY)> run;
        LONG onLiveKey;
    };
    const Case cases[] = {
        {"RegQueryValueExA", [](HKEY h) { return readValue(h, "none").err; }, ERROR_FILE_NOT_FOUND},
        {"RegEnumKeyExA",
         [](HKEY h) {
             char name[16];
             DWORD cch = sizeof name;
             return RegEnumKeyExA(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
         },
         ERROR_NO_MORE_ITEMS},
        {"RegEnumValueA",
         [](HKEY h) {
             char name[16];
             DWORD cch = sizeof name;
             return RegEnumValueA(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
         },
         ERROR_NO_MORE_ITEMS},
        {"RegQueryInfoKeyA",
         [](HKEY h) {
             // Asks for no information at all, yet the call must still notice that the key behind
             // the handle is gone.
             return RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
         },
         ERROR_SUCCESS},
        {"RegDeleteValueA", [](HKEY h) { return RegDeleteValueA(h, "none"); }, ERROR_FILE_NOT_FOUND},
        {"RegOpenKeyExA",
         [](HKEY h) {
             Key k;
             return RegOpenKeyExA(h, "none", 0, KEY_READ, k.out());
         },
         ERROR_FILE_NOT_FOUND},
        {"RegDeleteTreeA", [](HKEY h) { return RegDeleteTreeA(h, "none"); }, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(live.get()), c.onLiveKey) << c.call;
        EXPECT_EQ(c.run(dead.get()), ERROR_KEY_DELETED) << c.call;
    }
}

// A request-per-line server in another process on the same registry file:
// "open P" and "create P" answer RegOpenKeyExA's / RegCreateKeyA's result
// for HKEY_CLASSES_ROOT\P, "begin" RegistryBeginTransaction's.
class Peer {
public:
    Peer()
    {
        RegistryClose(); // the child opens its own connection
        if (pipe(m_to) != 0 || pipe(m_from) != 0)
            std::abort();
        // m_to carries requests to the child and m_from carries answers back, and each side closes
        // the ends it does not use. If the child kept its copy of m_to's write end, its read would
        // never see the end of input and the destructor would wait forever.
        m_pid = fork();
        if (m_pid == 0) {
            ::close(m_to[1]);
            ::close(m_from[0]);
            // Runs until the parent closes the request pipe. The _exit after it keeps the child
            // from returning into the test body as a second copy of the test.
            serve();
            _exit(0);
        }
        ::close(m_to[0]);
        ::close(m_from[1]);
    }
    ~Peer()
    {
        ::close(m_to[1]);
        ::close(m_from[0]);
        // Closing the request pipe above ends the child's loop, so this wait finishes. After
        // kill() the pid is -1 and must be skipped, since waitpid(-1) would wait for any other
        // child.
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Separate from answer() so that a test can act while a request is still pending. Not for use
    // after kill(): writing to a pipe that nobody reads raises SIGPIPE.
    void send(const std::string& request)
    {
        const std::string line = request + "\n";
        ASSERT_EQ(write(m_to[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Blocks until a whole line has arrived. Reading byte by byte takes nothing beyond the
    // newline, so a later answer stays in the pipe. If the child is gone the line stays empty and
    // the result is -1.
    LONG answer()
    {
        std::string line;
        char c = 0;
        while (read(m_from[0], &c, 1) == 1 && c != '\n')
            line += c;
        return line.empty() ? -1 : std::stol(line);
    }
    LONG ask(const std::string& request)
    {
        send(request);
        return answer();
    }
    // Waits for the child to be gone, so its file locks are released by the time this returns.
    // Setting the pid to -1 tells the destructor that nothing is left to wait for.
    void kill()
    {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    void serve()
    {
        std::string line;
        char c = 0;
        while (read(m_to[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            LONG result = -1;
            HKEY h = nullptr;
            // rfind with position 0 looks only at the start of the line, so it is a prefix test.
            // The offsets 5 and 7 below skip "open " and "create ", and a request that matches
            // nothing is answered with -1.
            if (line.rfind("open ", 0) == 0)
                result = RegOpenKeyExA(HKEY_CLASSES_ROOT, line.c_str() + 5, 0, KEY_READ, &h);
            else if (line.rfind("create ", 0) == 0)
                result = RegCreateKeyA(HKEY_CLASSES_ROOT, line.c_str() + 7, &h);
            else if (line == "begin")
                result = RegistryBeginTransaction();
            if (h)
                RegCloseKey(h);
            const std::string reply = std::to_string(result) + "\n";
            if (write(m_from[1], reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
                break;
            line.clear();
        }
    }

    int m_to[2] = {-1, -1};
    int m_from[2] = {-1, -1};
    pid_t m_pid = -1;
};

TEST_F(RegistryTest, TransactionIsOneChangeForOtherProcesses)
{
    // Must be built before the transaction begins, because its constructor closes the registry and
    // forks.
    Peer peer;
    ASSERT_EQ(RegistryBeginTransaction(), ERROR_SUCCESS);
    Key a, b;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Txn\\A", a.out()), ERROR_SUCCESS);
    EXPECT_EQ(peer.ask("open Txn\\A"), ERROR_FILE_NOT_FOUND); // nothing shows before the commit
    // A writer elsewhere waits for the transaction instead of failing.
    peer.send("create Txn\\FromPeer");
    // The peer's request is still waiting at this point. Using ask() for it would block this
    // thread on an answer that cannot be a success until the commit below.
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Txn\\B", b.out()), ERROR_SUCCESS);
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "Txn\\A")); // the thread sees its own change
    ASSERT_EQ(RegistryCommitTransaction(), ERROR_SUCCESS);
    EXPECT_EQ(peer.answer(), ERROR_SUCCESS);
    EXPECT_EQ(peer.ask("open Txn\\A"), ERROR_SUCCESS);
    EXPECT_EQ(peer.ask("open Txn\\B"), ERROR_SUCCESS);

    // Rolled back: nothing of it stays, and a handle to a key it created never
    // reaches a later key, even one that gets the same id.
    ASSERT_EQ(RegistryBeginTransaction(), ERROR_SUCCESS);
    Key gone;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Txn\\Gone", gone.out()), ERROR_SUCCESS);
    // One transaction now holds a creation and a deletion, so the rollback has to work both ways:
    // Gone must vanish and A must come back.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "Txn\\A"), ERROR_SUCCESS);
    ASSERT_EQ(RegistryRollbackTransaction(), ERROR_SUCCESS);
    EXPECT_EQ(peer.ask("open Txn\\Gone"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(peer.ask("open Txn\\A"), ERROR_SUCCESS);
    Key later;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Txn\\Later", later.out()), ERROR_SUCCESS);
    const BYTE one = 1;
    EXPECT_EQ(RegSetValueExA(gone.get(), "v", 0, REG_BINARY, &one, 1), ERROR_KEY_DELETED);
    EXPECT_EQ(readValue(later.get(), "v").err, ERROR_FILE_NOT_FOUND);

    // A process that dies inside its transaction leaves nothing, and the file
    // is free for the next writer.
    EXPECT_EQ(peer.ask("begin"), ERROR_SUCCESS);
    // The peer now holds an open transaction with one key in it. This process makes no registry
    // call until the peer has been killed.
    EXPECT_EQ(peer.ask("create Txn\\Half"), ERROR_SUCCESS);
    peer.kill();
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "Txn\\Half"));
    EXPECT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Txn\\After", later.out()), ERROR_SUCCESS);
}

TEST_F(RegistryTest, TransactionHoldsOffTheModulesOtherThreads)
{
    EXPECT_EQ(RegistryCommitTransaction(), ERROR_TRANSACTION_NOT_ACTIVE);
    EXPECT_EQ(RegistryRollbackTransaction(), ERROR_TRANSACTION_NOT_ACTIVE);
    ASSERT_EQ(RegistryBeginTransaction(), ERROR_SUCCESS);
    EXPECT_EQ(RegistryBeginTransaction(), ERROR_TRANSACTION_REQUEST_NOT_VALID); // no nesting
    Key mine;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Threads\\Mine", mine.out()), ERROR_SUCCESS);
    std::atomic<bool> done{false};
    LONG seen = -1;
    // seen can be a plain LONG because it is read only after join(). done is read while the thread
    // may still be running and therefore has to be atomic.
    std::thread other([&] {
        Key k;
        seen = RegOpenKeyExA(HKEY_CLASSES_ROOT, "Threads\\Mine", 0, KEY_READ, k.out());
        done = true;
    });
    // Gives the other thread time to reach the look-up. If it starts late, done is still false, so
    // a slow machine can hide a failure here but cannot cause one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    ASSERT_EQ(RegistryRollbackTransaction(), ERROR_SUCCESS);
    other.join();
    EXPECT_EQ(seen, ERROR_FILE_NOT_FOUND); // it ran after the rollback, never inside the transaction
}

// Reads in binary up to the end of the stream. A file that cannot be opened gives an empty string,
// the same as an empty file.
std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A registry with one key and value, closed (its log folded into the file).
void makeRegistry(const std::string& path)
{
    // The path stays set afterwards, so callers can go on using this registry, and a forked child
    // inherits it. The ASSERTs below leave only this helper, not the test that called it.
    RegistrySetDatabasePath(path.c_str());
    Key k;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Filled\\Key", k.out()), ERROR_SUCCESS);
    const char text[] = "kept";
    ASSERT_EQ(RegSetValueExA(k.get(), "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    k.reset();
    // When the last connection closes, SQLite folds the write-ahead log into the main file and
    // removes it, so a copy of that one file holds everything.
    RegistryClose();
}

TEST_F(RegistryTest, DamagedFileAnswersCorruptQuietlyWhenAskedTo)
{
    const std::string good = (reg.dir() / "good.sqlite3").string();
    makeRegistry(good);
    const std::string intact = fileBytes(good);
    ASSERT_GT(intact.size(), 8192u);

    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string pagesDamaged = intact;
    // Leaves the first 4096 bytes intact, so the file still begins like a proper database and only
    // what follows is ruined. The size check above makes sure there is something to overwrite.
    for (size_t i = 4096; i < pagesDamaged.size(); ++i)
        pagesDamaged[i] = static_cast<char>(0xA5);
    const Case cases[] = {
        {"not a database", std::string(5000, 'x')},
        {"header cut short", intact.substr(0, 60)},
        {"pages overwritten", pagesDamaged},
    };
    // This switch outlasts the test, so it is turned off again after the loop. The loop uses
    // EXPECT and no ASSERT, so that a failure cannot skip that line.
    RegistrySetQuiet(true);
    for (const Case& c : cases) {
        const std::string file = (reg.dir() / "damaged.sqlite3").string();
        writeFile(file, c.bytes);
        RegistrySetDatabasePath(file.c_str());
        ::testing::internal::CaptureStderr();
        bool writable = true;
        const LONG opened = RegistryOpen(&writable);
        Key k;
        const LONG looked = RegOpenKeyExA(HKEY_CLASSES_ROOT, "Filled\\Key", 0, KEY_READ, k.out());
        // Creating a key must not lead to a fresh database being set up over the damaged one. The
        // comparison of the file's bytes below confirms it.
        const LONG created = RegCreateKeyA(HKEY_CLASSES_ROOT, "New", k.out());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, ERROR_REGISTRY_CORRUPT) << c.name; // wherever the damage is
        EXPECT_EQ(looked, ERROR_REGISTRY_CORRUPT) << c.name;
        EXPECT_EQ(created, ERROR_REGISTRY_CORRUPT) << c.name;
        EXPECT_EQ(said, "") << c.name;
        EXPECT_EQ(fileBytes(file), c.bytes) << c.name << ": a damaged file is left as it is";
    }
    RegistrySetQuiet(false);
}

// The file's bytes, its modification time, and the log's size (-1: none).
struct FileState {
    std::string bytes;
    timespec mtime{};
    // -1 means that there is no log file and 0 that there is an empty one, a difference the tests
    // below depend on.
    long long logSize = -1;
    bool operator==(const FileState& o) const
    {
        return bytes == o.bytes && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               logSize == o.logSize;
    }
};

// A stat that fails leaves the field at its default, so a missing log needs no special handling
// and stays at -1.
FileState fileState(const std::string& path)
{
    FileState f;
    f.bytes = fileBytes(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        f.mtime = st.st_mtim;
    if (::stat((path + "-wal").c_str(), &st) == 0)
        f.logSize = st.st_size;
    return f;
}

TEST_F(RegistryTest, OpeningASetUpFileWritesNothing)
{
    makeRegistry(reg.file());
    const FileState before = fileState(reg.file());
    EXPECT_EQ(before.logSize, -1) << "closing folds the log into the file";
    for (int run = 0; run < 3; ++run) {
        RegistrySetDatabasePath(reg.file().c_str());
        EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "Filled\\Key"));
        // While open, reading leaves the log empty.
        const FileState open = fileState(reg.file());
        EXPECT_LE(open.logSize, 0) << "run " << run;
        RegistryClose();
        RegistryClose(); // twice is harmless
        // Comparing the modification time as well catches a rewrite that happens to produce the
        // same bytes.
        EXPECT_TRUE(fileState(reg.file()) == before) << "run " << run;
    }
}

// The registry's connection closes when the process exits: the last process
// out leaves no log beside the file.
TEST_F(RegistryTest, ExitClosesTheConnection)
{
    for (const bool closeFirst : {false, true}) {
        RegistryClose();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            HKEY h = nullptr;
            // h is not closed before the exit, so an open key handle must not keep the connection
            // from closing. In the second round the exit has to cope with a registry that was
            // already closed.
            const bool ok = RegCreateKeyA(HKEY_CLASSES_ROOT, closeFirst ? "Exit\\Closed" : "Exit\\Open", &h) ==
                            ERROR_SUCCESS;
            if (closeFirst)
                RegistryClose();
            std::exit(ok ? 0 : 1); // runs the static destructors, as a normal exit does
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Has to be checked before keyExists, which opens the database again in this process.
        EXPECT_EQ(fileState(reg.file()).logSize, -1) << (closeFirst ? "closed, then exit" : "exit only");
        EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, closeFirst ? "Exit\\Closed" : "Exit\\Open"));
    }
}

// Runs checks in a child process that holds no more rights than an ordinary
// user: permission bits do not stop root, so a root child becomes "nobody".
// Returns what the child reported; "" when every check held.
std::string asOrdinaryUser(const std::function<void(std::string&)>& checks)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    RegistryClose();
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string report;
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            const uid_t uid = nobody ? nobody->pw_uid : 65534;
            const gid_t gid = nobody ? nobody->pw_gid : 65534;
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups or group id.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                report = "cannot drop root's rights";
        }
        // Skipped if the rights could not be dropped, because root would get past the permission
        // bits and the checks would fail for the wrong reason.
        if (report.empty())
            checks(report);
        if (write(fds[1], report.data(), report.size()) < 0)
            _exit(2);
        _exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[256];
    ssize_t n = 0;
    // Reads to the end before waiting for the child. The other way round, a report larger than the
    // pipe holds would block the child in write and the parent in waitpid.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        report.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return report;
}

// Collects failures instead of stopping at the first, so one run may report "open failed; said
// writable; ".
void check(std::string& report, bool held, const std::string& what)
{
    if (!held)
        report += what + "; ";
}

TEST_F(RegistryTest, ReadOnlyFileServesLookUpsAndRefusesChanges)
{
    struct Case {
        const char* name;
        // A file mode of 0444 forbids changing the database itself. A folder mode of 0555 forbids
        // new files in it, such as a log beside the database. Each alone must be enough to make
        // the registry read-only.
        mode_t fileMode;
        mode_t folderMode;
    };
    const Case cases[] = {
        {"file read-only", 0444, 0755},
        {"folder read-only", 0644, 0555},
        {"both read-only", 0444, 0555},
    };
    const bool root = geteuid() == 0;
    const passwd* nobody = getpwnam("nobody");
    // Must pick the same user as asOrdinaryUser, including the fallback number. Otherwise the
    // files would belong to someone other than the child.
    const uid_t nobodyUid = nobody ? nobody->pw_uid : 65534;
    ASSERT_EQ(::chmod(reg.dir().c_str(), 0755), 0); // the child may pass through
    for (const Case& c : cases) {
        const std::filesystem::path folder = reg.dir() / "ro";
        std::filesystem::create_directory(folder);
        const std::string file = (folder / "registry.sqlite3").string();
        makeRegistry(file);
        const std::string bytes = fileBytes(file);
        if (root) {
            // Owned by the child's user, so that only the modes stand in its way.
            ASSERT_EQ(::chown(folder.c_str(), nobodyUid, static_cast<gid_t>(-1)), 0);
            ASSERT_EQ(::chown(file.c_str(), nobodyUid, static_cast<gid_t>(-1)), 0);
        }
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

        const std::string report = asOrdinaryUser([&](std::string& r) {
            // Affects only the child's copy of the setting, so unlike in the damaged-file test
            // nothing has to be reset afterwards.
            RegistrySetQuiet(true);
            bool writable = true;
            check(r, RegistryOpen(&writable) == ERROR_SUCCESS, "open failed");
            check(r, !writable, "said writable");
            Key k;
            // Asking for full access still succeeds on a read-only registry. The refusal comes
            // only when a change is tried through the handle.
            check(r, RegOpenKeyExA(HKEY_CLASSES_ROOT, "Filled\\Key", 0, KEY_ALL_ACCESS, k.out()) == ERROR_SUCCESS,
                  "look-up failed");
            const Value v = readValue(k.get(), "v");
            // Five bytes are the four letters and the terminator that makeRegistry stored with
            // them.
            check(r, v.err == ERROR_SUCCESS && v.bytes == bytesOf("kept", 5), "value not read");
            const BYTE one = 1;
            check(r, RegSetValueExA(k.get(), "w", 0, REG_BINARY, &one, 1) == ERROR_ACCESS_DENIED, "set not denied");
            Key n;
            check(r, RegCreateKeyA(HKEY_CLASSES_ROOT, "New", n.out()) == ERROR_ACCESS_DENIED, "create not denied");
            check(r, RegDeleteTreeA(HKEY_CLASSES_ROOT, "Filled") == ERROR_ACCESS_DENIED, "delete not denied");
            check(r, RegistryBeginTransaction() == ERROR_ACCESS_DENIED, "transaction not denied");
        });
        EXPECT_EQ(report, "") << c.name;
        EXPECT_EQ(fileBytes(file), bytes) << c.name;

        ::chmod(folder.c_str(), 0755);
        // Works for an ordinary user only because the folder was made writable again just above,
        // as removing entries needs write access to their folder. The next case then creates it
        // anew.
        std::filesystem::remove_all(folder);
    }

    // A read-only file that holds no registry cannot be set up.
    const std::string empty = (reg.dir() / "empty.sqlite3").string();
    // SQLite takes a file of zero length for a new, empty database, not a damaged one. Opening it
    // therefore fails only when the registry's set-up has to be written, which gives
    // ERROR_ACCESS_DENIED and not ERROR_REGISTRY_CORRUPT.
    writeFile(empty, "");
    ASSERT_EQ(::chmod(empty.c_str(), 0444), 0);
    const std::string report = asOrdinaryUser([&](std::string& r) {
        RegistrySetQuiet(true);
        RegistrySetDatabasePath(empty.c_str());
        check(r, RegistryOpen(nullptr) == ERROR_ACCESS_DENIED, "empty file not refused");
    });
    EXPECT_EQ(report, "");
    EXPECT_EQ(fileBytes(empty), "");
}

} // namespace
