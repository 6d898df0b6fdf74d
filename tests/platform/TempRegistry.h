// TempRegistry.h - points the registry at a fresh file in a temporary folder
// for the lifetime of a fixture, so that no test touches the user's registry.
#ifndef K3_TESTS_PLATFORM_TEMP_REGISTRY_H
#define K3_TESTS_PLATFORM_TEMP_REGISTRY_H

#include "registry/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

class TempRegistry {
public:
    TempRegistry()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "k3reg-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            std::abort();
        m_dir = templ;
        m_file = (m_dir / "registry.sqlite3").string();
        RegistrySetDatabasePath(m_file.c_str());
    }
    ~TempRegistry()
    {
        // Back to the process-wide throw-away file (registry_isolation_test.cpp).
        RegistrySetDatabasePath(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    const std::filesystem::path& dir() const { return m_dir; }
    const std::string& file() const { return m_file; }

private:
    std::filesystem::path m_dir;
    std::string m_file;
};

#endif // K3_TESTS_PLATFORM_TEMP_REGISTRY_H
