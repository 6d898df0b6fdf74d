// RegistryConcurrencyTest.cpp - k3 and its registry file under load and
// damage: many k3 started at once on a fresh registry, a damaged registry,
// and a registry k3 may read but not write. Each test runs the built binary
// on a registry file in its own temporary folder.
#include "K3Spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// "p7": the stem of one process's output files. Built with snprintf because
// g++ 12 at -O3 reports a false -Wrestrict for "p" + std::to_string(i).
std::string processName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "p%d", i);
    return name;
}

using k3test::K3Run;
using k3test::slurp;

void writeFile(const fs::path& p, const std::string& bytes)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Starts k3 with args on the given registry; stdout and stderr go to files
// named after tag. `inChild` runs in the child before exec.
k3test::K3Child startK3(const fs::path& dir, const std::string& tag, const fs::path& registry,
                        const std::vector<std::string>& args, const std::function<void()>& inChild = {})
{
    k3test::K3Stdio io;
    io.out = dir / (tag + ".out");
    io.err = dir / (tag + ".err");
    return k3test::startK3(K3_BINARY, args, io, [&registry, &inChild] {
        ::setenv("K3_REGISTRY", registry.c_str(), 1);
        if (inChild)
            inChild();
    });
}

K3Run finish(const k3test::K3Child& child) { return k3test::finishK3(child); }

class K3Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "k3-registry-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
            if (entry.is_directory(ec))
                ::chmod(entry.path().c_str(), 0755);
        fs::remove_all(dir, ec);
    }

    K3Run k3(const fs::path& registry, const std::vector<std::string>& args, const std::function<void()>& inChild = {})
    {
        return finish(startK3(dir, "single", registry, args, inChild));
    }

    fs::path dir;
};

// Many k3 started together on a registry that does not exist yet: each
// finds the classes missing and registers them, while some others register
// again as an installer would. Every one must succeed, and each k3 params
// must give the answer of a k3 run alone.
TEST_F(K3Registry, ManyStartedAtOnceOnAFreshRegistryAllSucceed)
{
    constexpr int kRounds = 4;
    constexpr int kProcesses = 24;
    const char* components[] = {"NIDS", "NSHS", "MSXS"};
    std::vector<std::string> alone;
    for (const char* c : components) {
        const K3Run r = k3(dir / "alone.sqlite3", {"params", "--component", c});
        ASSERT_EQ(r.exit, 0) << r.err;
        alone.push_back(r.out);
    }
    const auto isRegister = [](int i) { return i % 4 == 3; };
    for (int round = 0; round < kRounds; ++round) {
        const fs::path registry = dir / ("round" + std::to_string(round)) / "registry.sqlite3";
        // Every k3 waits at a gate until all are forked, so that they meet
        // the registry together.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        const auto waitAtGate = [&gate] {
            ::close(gate[1]);
            char c = 0;
            while (::read(gate[0], &c, 1) > 0) {
            }
            ::close(gate[0]);
        };
        std::vector<k3test::K3Child> pids;
        for (int i = 0; i < kProcesses; ++i) {
            const std::vector<std::string> args =
                isRegister(i) ? std::vector<std::string>{"register"}
                              : std::vector<std::string>{"params", "--component", components[i % 3]};
            pids.push_back(startK3(dir, processName(i), registry, args, waitAtGate));
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (int i = 0; i < kProcesses; ++i) {
            const K3Run r = finish(pids[size_t(i)]);
            EXPECT_EQ(r.exit, 0) << "round " << round << ", k3 " << i << ": " << r.err;
            EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
            if (!isRegister(i)) {
                EXPECT_EQ(r.out, alone[size_t(i % 3)]) << "round " << round << ", k3 " << i;
            }
        }
    }
}

// A run that only reads leaves the registry as it found it: nothing is
// written when nothing changes, and k3 closes the file at exit, so no log is
// left beside it.
TEST_F(K3Registry, RunsThatOnlyReadLeaveTheFileUntouched)
{
    const fs::path registry = dir / "registry.sqlite3";
    ASSERT_EQ(k3(registry, {"register"}).exit, 0);
    EXPECT_FALSE(fs::exists(registry.string() + "-wal"));
    const std::string bytes = slurp(registry);
    struct stat before {};
    ASSERT_EQ(::stat(registry.c_str(), &before), 0);
    for (int run = 0; run < 3; ++run) {
        const K3Run r = k3(registry, {"params"});
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "");
        struct stat after {};
        ASSERT_EQ(::stat(registry.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "run " << run;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "run " << run;
        EXPECT_EQ(slurp(registry), bytes) << "run " << run;
        EXPECT_FALSE(fs::exists(registry.string() + "-wal")) << "run " << run;
    }
}

TEST_F(K3Registry, DamagedRegistryIsOneLineAndExitSix)
{
    const fs::path good = dir / "good.sqlite3";
    ASSERT_EQ(k3(good, {"register"}).exit, 0);
    std::string pagesOverwritten = slurp(good);
    ASSERT_GT(pagesOverwritten.size(), 8192u);
    for (size_t i = 4096; i < pagesOverwritten.size(); ++i)
        pagesOverwritten[i] = char(0x5A);

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"not a database", std::string(6000, 'x')},
        {"pages overwritten", pagesOverwritten},
    };
    for (const Case& c : cases) {
        for (const char* command : {"params", "register"}) {
            const fs::path registry = dir / "damaged.sqlite3";
            writeFile(registry, c.bytes);
            const K3Run r = k3(registry, {command});
            EXPECT_EQ(r.exit, 6) << c.name << ", " << command;
            EXPECT_EQ(r.err, "k3: error: registry " + registry.string() +
                                 " is damaged: remove it or set K3_REGISTRY\n")
                << c.name << ", " << command;
            EXPECT_EQ(r.out, "") << c.name << ", " << command;
            EXPECT_EQ(slurp(registry), c.bytes) << c.name << ", " << command << ": the file is left alone";
        }
    }
}

// Drops root's rights in the child before k3 starts: permission bits do not
// stop root, so the read-only road is taken only by an ordinary user.
void runAsNobody()
{
    if (::geteuid() != 0)
        return;
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        ::_exit(125);
    if (::access(K3_BINARY, X_OK) != 0)
        ::_exit(126); // the build folder is closed to that user
}

// A registry in a folder k3 may not write: look-ups serve as usual, and only
// registering fails, in one line.
TEST_F(K3Registry, ReadOnlyRegistryServesLookUpsAndRefusesRegistering)
{
    const fs::path registered = dir / "registered" / "registry.sqlite3";
    const fs::path empty = dir / "empty" / "registry.sqlite3"; // set up, no classes
    ASSERT_EQ(k3(registered, {"register"}).exit, 0);
    ASSERT_EQ(k3(empty, {"register"}).exit, 0);
    ASSERT_EQ(k3(empty, {"unregister"}).exit, 0);
    const K3Run asRoot = k3(registered, {"params"});
    ASSERT_EQ(asRoot.exit, 0);
    for (const fs::path& f : {registered, empty}) {
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            ASSERT_EQ(::chown(f.c_str(), nobody ? nobody->pw_uid : 65534, gid_t(-1)), 0);
        }
        ASSERT_EQ(::chmod(f.c_str(), 0644), 0); // its owner could write the file, not the folder
        ASSERT_EQ(::chmod(f.parent_path().c_str(), 0555), 0);
    }
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0); // k3's output files

    const K3Run served = k3(registered, {"params"}, runAsNobody);
    if (served.exit == 126)
        GTEST_SKIP() << "the build folder is closed to the user 'nobody'";
    EXPECT_EQ(served.exit, 0) << served.err;
    EXPECT_EQ(served.out, asRoot.out);
    EXPECT_EQ(served.err, "");

    const std::string before = slurp(empty);
    const K3Run refused = k3(empty, {"params"}, runAsNobody);
    EXPECT_EQ(refused.exit, 6);
    EXPECT_EQ(refused.err.rfind("k3: error: registry " + empty.string() + " is read-only", 0), 0u) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(slurp(empty), before);
}

} // namespace
