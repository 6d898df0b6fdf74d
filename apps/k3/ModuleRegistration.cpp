// ModuleRegistration.cpp
#include "ModuleRegistration.h"

#include "HostError.h"
#include "K3ClassIds.h"
#include "com/ComApi.h"
#include "com/Guid.h"
#include "com/HResultNames.h"
#include "registry/Registry.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <thread>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k3host {

namespace {

std::string executableDirectory()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = '\0';
    std::string path(buf);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// k3 tells registry trouble in its own one line; the registry's lines would
// only repeat it.
HostError registryError(LONG err)
{
    const std::string file = RegistryDatabasePath();
    switch (err) {
    case ERROR_REGISTRY_CORRUPT:
        return HostError(kExitModule, "registry " + file + " is damaged: remove it or set K3_REGISTRY");
    case ERROR_BUSY:
        return HostError(kExitModule, "registry " + file + " stayed locked by another process; try again");
    case ERROR_CANTOPEN:
        return HostError(kExitModule,
                         "cannot open or create registry " + file + ": set K3_REGISTRY to a file k3 may write");
    case ERROR_ACCESS_DENIED:
        return HostError(kExitModule, "registry " + file + " is read-only and holds no registry: set K3_REGISTRY");
    default:
        return HostError(kExitModule,
                         "cannot read registry " + file + " (" + HResultText(HRESULT_FROM_WIN32(DWORD(err))) + ")");
    }
}

// Failures of the registry itself, as opposed to a key or value that is not there.
bool registryFailed(LONG err)
{
    return err == ERROR_REGISTRY_CORRUPT || err == ERROR_REGISTRY_IO_FAILED || err == ERROR_BUSY ||
           err == ERROR_CANTOPEN || err == ERROR_NOT_ENOUGH_MEMORY;
}

// Opens the registry before k3 reads or writes it, so that a damaged or
// unreachable file is one clear error rather than classes that seem missing.
// Returns whether changes are possible.
bool openRegistry()
{
    RegistrySetQuiet(true);
    bool writable = false;
    const LONG err = RegistryOpen(&writable);
    if (err != ERROR_SUCCESS)
        throw registryError(err);
    return writable;
}

using EntryPoint = HRESULT (*)();

void callEntry(const std::string& path, const char* entry)
{
    if (!openRegistry())
        throw HostError(kExitModule, "registry " + RegistryDatabasePath() +
                                         " is read-only: cannot change the module's registration (set K3_REGISTRY "
                                         "to a file k3 may write)");
    if (!fileExists(path))
        throw HostError(kExitModule, "module not found: '" + path + "' (build it first)");
    // RTLD_LOCAL: the module's symbols stay its own, as a DLL's would.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw HostError(kExitModule, std::string("cannot load module: ") + ::dlerror());
    auto fn = reinterpret_cast<EntryPoint>(::dlsym(handle, entry));
    if (!fn) {
        ::dlclose(handle);
        throw HostError(kExitModule, "module '" + path + "' has no " + entry);
    }
    const HRESULT hr = fn();
    // The module stays loaded, as activation keeps the modules it opens: its
    // registry connection and other process-wide state live in it until exit.
    if (FAILED(hr))
        throw HostError(kExitModule, std::string(entry) + " of '" + path + "' failed with " + HResultText(hr) +
                                         " (registry: " + RegistryDatabasePath() + ")");
}

bool filterRegistered(Component c)
{
    const std::string key = "Filter\\" + GuidToString(componentClassId(c));
    HKEY h = nullptr;
    LONG r = RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h);
    if (r == ERROR_SUCCESS) {
        DWORD code = 0, size = sizeof code, type = 0;
        r = RegQueryValueExA(h, "UniqueID", nullptr, &type, reinterpret_cast<BYTE*>(&code), &size);
        RegCloseKey(h);
        if (r == ERROR_SUCCESS)
            return type == REG_DWORD;
    }
    if (registryFailed(r))
        throw registryError(r);
    return false;
}

} // namespace

const CLSID& componentClassId(Component c)
{
    switch (c) {
    case Component::Shuffler: return k3::CLSID_K3Shuffler;
    case Component::Imager: return k3::CLSID_K3Imager;
    case Component::MsMatrix: return k3::CLSID_K3MsMatrix;
    }
    return k3::CLSID_K3Shuffler;
}

std::string bundledModulePath()
{
    // Installed, the module has a folder of its own (lib/k3); in the build
    // tree it lies in lib itself. Named when neither exists: the build's.
    const std::string dir = executableDirectory();
    std::string path;
    for (const char* rel : {"/../lib/k3/K3.so", "/../lib/K3.so"}) {
        path = dir + rel;
        if (fileExists(path))
            break;
    }
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string registeredModulePath(Component c)
{
    openRegistry();
    const std::string key = ComInprocServerKey(componentClassId(c));
    HKEY h = nullptr;
    LONG r = RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h);
    if (registryFailed(r))
        throw registryError(r);
    if (r != ERROR_SUCCESS)
        return "";
    DWORD size = 0, type = 0;
    r = RegQueryValueExA(h, nullptr, nullptr, &type, nullptr, &size);
    std::string value(size, '\0');
    if (r == ERROR_SUCCESS && size > 0)
        r = RegQueryValueExA(h, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(h);
    if (registryFailed(r))
        throw registryError(r);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return "";
    value.resize(size);
    // The writer may or may not have counted a terminator.
    while (!value.empty() && value.back() == '\0')
        value.pop_back();
    return value;
}

bool classesRegistered()
{
    for (Component c : {Component::Shuffler, Component::Imager, Component::MsMatrix}) {
        // A registration whose module file has gone (a moved or deleted
        // build) is as good as none: activation would fail on it.
        if (!fileExists(registeredModulePath(c)) || !filterRegistered(c))
            return false;
    }
    return true;
}

void registerModule(const std::string& path) { callEntry(path, "DllRegisterServer"); }

void unregisterModule(const std::string& path) { callEntry(path, "DllUnregisterServer"); }

void ensureRegistered(bool quiet)
{
    if (classesRegistered())
        return;
    // Many k3 may start at once on a fresh registry, and each registers:
    // every registration is one transaction, so once this one is committed
    // the classes are there, unless another process removed them meanwhile;
    // then registering again mends it.
    constexpr int kAttempts = 3;
    const std::string path = bundledModulePath();
    for (int attempt = 1;; ++attempt) {
        registerModule(path);
        if (classesRegistered())
            break;
        if (attempt == kAttempts)
            throw HostError(kExitModule, "the module's classes are still missing after registering '" + path + "'");
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
    if (!quiet)
        std::fprintf(stderr, "k3: registered the K3 module's classes (%s) in %s\n", path.c_str(),
                     RegistryDatabasePath().c_str());
}

} // namespace k3host
