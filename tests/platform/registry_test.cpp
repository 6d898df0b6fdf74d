// registry_test.cpp - the registry on SQLite: keys, values and their exact
// bytes, Windows' case rules and deletion rules, enumeration, handles, the
// database file, and several processes writing at once.
#include "TempRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A key handle that closes itself.
class Key {
public:
    Key() = default;
    ~Key() { reset(); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY* out()
    {
        reset();
        return &m_h;
    }
    HKEY get() const { return m_h; }
    void reset()
    {
        if (m_h)
            RegCloseKey(m_h);
        m_h = nullptr;
    }

private:
    HKEY m_h = nullptr;
};

struct Value {
    LONG err = ERROR_SUCCESS;
    DWORD type = 0;
    std::vector<BYTE> bytes;
};

Value readValue(HKEY key, const char* name)
{
    Value v;
    DWORD size = 0;
    v.err = RegQueryValueExA(key, name, nullptr, &v.type, nullptr, &size);
    if (v.err != ERROR_SUCCESS)
        return v;
    v.bytes.resize(size);
    v.err = RegQueryValueExA(key, name, nullptr, &v.type, v.bytes.data(), &size);
    v.bytes.resize(size);
    return v;
}

std::vector<BYTE> bytesOf(const void* p, size_t n)
{
    const auto* b = static_cast<const BYTE*>(p);
    return std::vector<BYTE>(b, b + n);
}

bool keyExists(HKEY root, const char* path)
{
    Key k;
    return RegOpenKeyExA(root, path, 0, KEY_READ, k.out()) == ERROR_SUCCESS;
}

std::vector<std::string> subKeys(HKEY key)
{
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[256];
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
    EXPECT_EQ(readValue(r.get(), nullptr).err, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(k.get(), nullptr), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{Y}", 0, KEY_READ, r.out()), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(r.get(), nullptr);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "CLSID")); // roots are separate trees
}

struct BytesCase {
    const char* name;
    DWORD type;
    std::vector<BYTE> bytes;
};

std::vector<BYTE> text(const char* s, bool withTerminator)
{
    return bytesOf(s, std::strlen(s) + (withTerminator ? 1 : 0));
}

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

    DWORD size = 0xDEAD;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExA(k.get(), c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, c.bytes.size());
    EXPECT_EQ(type, c.type);

    // One byte short: the size comes back and nothing is written.
    if (!c.bytes.empty()) {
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
    ASSERT_EQ(cb, c.bytes.size());
    EXPECT_EQ(std::vector<BYTE>(big.begin(), big.begin() + cb), c.bytes);
    EXPECT_EQ(big[cb], 0xCC);

    // Survives closing and reopening the database.
    k.reset();
    RegistryClose();
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Test", 0, KEY_READ, k.out()), ERROR_SUCCESS);
    const Value v = readValue(k.get(), c.name);
    EXPECT_EQ(v.err, ERROR_SUCCESS);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.bytes, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Values, RegistryBytes, ::testing::ValuesIn(kBytesCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling)
{
    Key k;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Filter\\{ABCD}", k.out()), ERROR_SUCCESS);
    const DWORD one = 1, two = 2;
    ASSERT_EQ(RegSetValueExA(k.get(), "UniqueID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_SUCCESS);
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
    DWORD cb = 0;
    ASSERT_EQ(RegEnumValueA(r.get(), 0, name, &cch, nullptr, nullptr, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_STREQ(name, "UniqueID");
    EXPECT_EQ(cb, 4u);
}

TEST_F(RegistryTest, DeleteKeyRefusesKeysWithSubKeysDeleteTreeTakesAll)
{
    for (const char* path : {"Tree\\A\\B\\C", "Tree\\A\\D", "Tree\\E"}) {
        Key k;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, path, k.out()), ERROR_SUCCESS);
        const BYTE b = 7;
        ASSERT_EQ(RegSetValueExA(k.get(), "v", 0, REG_BINARY, &b, 1), ERROR_SUCCESS);
    }
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tree\\A"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "Tree\\A\\B\\C"));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tree\\A\\B\\C"), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "Tree\\A\\B\\C"));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tree\\A\\B\\C"), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "Tree\\A"), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "Tree\\A"));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "Tree\\A\\D"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "Tree\\E"));
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "Tree\\A"), ERROR_FILE_NOT_FOUND);

    // A null sub-key empties the key and keeps it.
    Key tree;
    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Tree", tree.out()), ERROR_SUCCESS);
    const BYTE b = 1;
    ASSERT_EQ(RegSetValueExA(tree.get(), "top", 0, REG_BINARY, &b, 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(tree.get(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, "Tree"));
    EXPECT_TRUE(subKeys(tree.get()).empty());
    EXPECT_EQ(readValue(tree.get(), "top").err, ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED); // a root stays
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, EnumerationOrderAndBufferSizes)
{
    Key k;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "Enum", k.out()), ERROR_SUCCESS);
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
    EXPECT_EQ(RegSetValueExA(victim.get(), "v", 0, REG_BINARY, &b, 1), ERROR_KEY_DELETED);
    EXPECT_EQ(readValue(victim.get(), "v").err, ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyA(victim.get(), "Child", sub.out()), ERROR_KEY_DELETED);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "Acc\\Victim")); // not brought back

    // Handles that are not open.
    HKEY stale = nullptr;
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
    ro.out();
    victim.out();

    const char* badPaths[] = {"\\Acc", "Acc\\\\x"};
    for (const char* p : badPaths)
        EXPECT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, p, sub.out()), ERROR_BAD_PATHNAME) << p;
    EXPECT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, std::string(256, 'k').c_str(), sub.out()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Acc\\", sub.out()), ERROR_SUCCESS); // one trailing '\' is fine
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
    const std::string saved = savedEnv ? savedEnv : "";
    const char* savedXdgEnv = std::getenv("XDG_STATE_HOME");
    const std::string savedXdg = savedXdgEnv ? savedXdgEnv : "";

    const std::string fromEnv = (reg.dir() / "env" / "reg.sqlite3").string();
    setenv("K3_REGISTRY", fromEnv.c_str(), 1);
    RegistrySetDatabasePath(nullptr);
    EXPECT_EQ(RegistryDatabasePath(), fromEnv);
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
    RegistryClose(); // children open their own connections
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kKeys; ++i) {
                const std::string path = "Proc" + std::to_string(p) + "\\Key" + std::to_string(i);
                HKEY h = nullptr;
                failures += RegCreateKeyA(HKEY_CLASSES_ROOT, path.c_str(), &h) != ERROR_SUCCESS;
                const DWORD v = static_cast<DWORD>(p * 1000 + i);
                failures += RegSetValueExA(h, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != 0;
                HKEY shared = nullptr;
                failures += RegCreateKeyA(HKEY_CLASSES_ROOT, "Shared", &shared) != ERROR_SUCCESS;
                failures += RegSetValueExA(shared, "last", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != 0;
                RegCloseKey(shared);
                RegCloseKey(h);
            }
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
        usleep(static_cast<useconds_t>(round * 1500));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        int present = 0;
        for (int i = 0; i < kKeys; ++i) {
            const std::string path = "Big\\K" + std::to_string(i / 20) + "\\L" + std::to_string(i);
            present += keyExists(HKEY_CLASSES_ROOT, path.c_str());
        }
        EXPECT_TRUE(present == 0 || present == kKeys) << "round " << round << ": " << present << " keys left";
        if (present == 0) {
            EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, "Big"));
        }
        RegDeleteTreeA(HKEY_CLASSES_ROOT, "Big");
    }
}

} // namespace
