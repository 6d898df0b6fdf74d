// ModuleRegistration.cpp
#include "ModuleRegistration.h"

#include "HostError.h"
#include "K3ClassIds.h"
#include "com/ComApi.h"
#include "com/Guid.h"
#include "registry/Registry.h"

#include <climits>
#include <cstdlib>
#include <cstdio>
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

std::string hresultText(HRESULT hr)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

using EntryPoint = HRESULT (*)();

void callEntry(const std::string& path, const char* entry)
{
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
        throw HostError(kExitModule, std::string(entry) + " of '" + path + "' failed with " + hresultText(hr) +
                                         " (registry: " + RegistryDatabasePath() + ")");
}

bool filterRegistered(Component c)
{
    const std::string key = "Filter\\" + GuidToString(componentClassId(c));
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    DWORD code = 0, size = sizeof code, type = 0;
    const LONG r = RegQueryValueExA(h, "UniqueID", nullptr, &type, reinterpret_cast<BYTE*>(&code), &size);
    RegCloseKey(h);
    return r == ERROR_SUCCESS && type == REG_DWORD;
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
    const std::string path = executableDirectory() + "/../lib/K3.so";
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string registeredModulePath(Component c)
{
    const std::string key = ComInprocServerKey(componentClassId(c));
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return "";
    DWORD size = 0, type = 0;
    LONG r = RegQueryValueExA(h, nullptr, nullptr, &type, nullptr, &size);
    std::string value(size, '\0');
    if (r == ERROR_SUCCESS && size > 0)
        r = RegQueryValueExA(h, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(h);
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
    const std::string path = bundledModulePath();
    registerModule(path);
    if (!classesRegistered())
        throw HostError(kExitModule, "the module's classes are still missing after registering '" + path + "'");
    if (!quiet)
        std::fprintf(stderr, "k3: registered the K3 module's classes (%s) in %s\n", path.c_str(),
                     RegistryDatabasePath().c_str());
}

} // namespace k3host
