// registry_isolation_test.cpp - before any test runs, K3_REGISTRY points at a
// throw-away file, so that a test which uses the registry without its own
// TempRegistry still never reaches the user's registry.
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

class RegistryIsolation : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string templ = (std::filesystem::temp_directory_path() / "k3reg-run-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        m_dir = templ;
        setenv("K3_REGISTRY", (m_dir / "registry.sqlite3").c_str(), 1);
        RegistrySetDatabasePath(nullptr);
    }
    void TearDown() override
    {
        RegistryClose();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

private:
    std::filesystem::path m_dir;
};

[[maybe_unused]] ::testing::Environment* const g_isolation =
    ::testing::AddGlobalTestEnvironment(new RegistryIsolation);

} // namespace
