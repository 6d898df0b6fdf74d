// ComApi.cpp - in-process activation.
#include "ComApi.h"
#include "Guid.h"

#include "registry/Registry.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

// Finds class objects by class ID and creates objects through them. CoGetClassObject searches the
// classes registered in this process, then takes a server path from the registry, opens that
// module and calls its DllGetClassObject; CoCreateInstance builds on that. The list of local
// classes and the map of open modules share one Activation and one mutex. CoInitialize and its
// companions touch none of it, so activation needs no earlier call.
HRESULT CoInitialize(void*) { return S_OK; }
HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }
void CoUninitialize() {}

namespace {

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();

// One registration, removed by its cookie and not by its class ID. The same clsid may be listed
// twice; the look-up goes from the front, so the older entry answers until it is revoked.
struct LocalClass {
    CLSID clsid;
    IUnknown* factory;
    DWORD cookie;
};

// Process-wide activation state. Modules stay open from first activation until
// CoFreeUnusedLibraries finds them idle, so that objects they created never
// outlive their code.
struct Activation {
    std::mutex lock;
    std::map<std::string, void*> modules; // path as registered -> dlopen handle
    std::vector<LocalClass> local;
    DWORD nextCookie = 1;
};

Activation& activation()
{
    static Activation* a = new Activation; // never destroyed: modules stay valid at exit
    return *a;
}

// The default value of the class's InprocServer32 key, or a failure.
HRESULT inprocServerPath(REFCLSID clsid, std::string* path)
{
    HKEY key = nullptr;
    LONG err = RegOpenKeyExA(HKEY_CLASSES_ROOT, ComInprocServerKey(clsid).c_str(), 0, KEY_READ, &key);
    if (err == ERROR_FILE_NOT_FOUND)
        return REGDB_E_CLASSNOTREG;
    if (err != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(static_cast<uint32_t>(err));
    DWORD type = 0;
    DWORD size = 0;
    // Asks for the size alone; the second query then fills a string of that many bytes. An empty
    // value skips the second query and ends as REGDB_E_CLASSNOTREG below.
    err = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size);
    std::string value(size, '\0');
    if (err == ERROR_SUCCESS && size > 0)
        err = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (err == ERROR_FILE_NOT_FOUND)
        return REGDB_E_CLASSNOTREG;
    if (err != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(static_cast<uint32_t>(err));
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return REGDB_E_CLASSNOTREG;
    // Cuts the string to the bytes the last query reported before terminators are stripped. A
    // four-character path stored with its terminator arrives as 5 bytes and leaves as 4.
    value.resize(size);
    // The writer may or may not have counted a terminator.
    while (!value.empty() && value.back() == '\0')
        value.pop_back();
    if (value.empty())
        return REGDB_E_CLASSNOTREG;
    *path = std::move(value);
    return S_OK;
}

HRESULT openModule(const std::string& path, void** handle)
{
    Activation& a = activation();
    // Held across dlopen, so two threads asking for the same path cannot both open it. Each map
    // entry then stands for one dlopen, matched by the single dlclose in CoFreeUnusedLibraries.
    std::lock_guard<std::mutex> guard(a.lock);
    auto it = a.modules.find(path);
    if (it != a.modules.end()) {
        *handle = it->second;
        return S_OK;
    }
    // RTLD_NOW makes unresolved symbols fail here instead of at some later call. RTLD_LOCAL keeps
    // the module's exports out of the global scope, which matters because each server exports the
    // same entry-point names.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = dlerror();
        std::fprintf(stderr, "k3: cannot load in-process server %s: %s\n", path.c_str(), why ? why : "unknown error");
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    }
    a.modules.emplace(path, h);
    *handle = h;
    return S_OK;
}

} // namespace

std::string ComInprocServerKey(REFCLSID clsid) { return "CLSID\\" + GuidToString(clsid) + "\\InprocServer32"; }

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, void* /*serverInfo*/, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;

    {
        Activation& a = activation();
        IUnknown* local = nullptr;
        {
            std::lock_guard<std::mutex> guard(a.lock);
            for (const LocalClass& c : a.local) {
                if (c.clsid == clsid) {
                    local = c.factory;
                    // Taken under the lock, so that a concurrent CoRevokeClassObject cannot drop
                    // the last reference before the query. The query itself runs unlocked, which
                    // lets the factory call back into these functions.
                    local->AddRef();
                    break;
                }
            }
        }
        if (local) {
            const HRESULT hr = local->QueryInterface(riid, ppv);
            local->Release();
            return hr;
        }
    }

    // Tested after the local search, so a class registered in this process is found whatever the
    // context says.
    if (!(clsctx & CLSCTX_INPROC_SERVER)) {
        std::fprintf(stderr, "k3: CoGetClassObject: only in-process servers are supported (context 0x%x)\n",
                     static_cast<unsigned>(clsctx));
        return E_NOTIMPL;
    }

    std::string path;
    HRESULT hr = inprocServerPath(clsid, &path);
    if (FAILED(hr))
        return hr;
    void* module = nullptr;
    hr = openModule(path, &module);
    if (FAILED(hr))
        return hr;
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    if (!getClassObject) {
        std::fprintf(stderr, "k3: %s exports no DllGetClassObject\n", path.c_str());
        return CO_E_ERRORINDLL;
    }
    return getClassObject(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, clsctx, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    // Released whether or not creation succeeded; a created object is held by the caller's own
    // reference in ppv.
    factory->Release();
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD /*clsctx*/, DWORD /*flags*/, DWORD* cookie)
{
    if (!factory || !cookie)
        return E_INVALIDARG;
    Activation& a = activation();
    std::lock_guard<std::mutex> guard(a.lock);
    factory->AddRef();
    a.local.push_back({clsid, factory, a.nextCookie});
    *cookie = a.nextCookie++;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    IUnknown* factory = nullptr;
    {
        Activation& a = activation();
        std::lock_guard<std::mutex> guard(a.lock);
        for (auto it = a.local.begin(); it != a.local.end(); ++it) {
            if (it->cookie == cookie) {
                factory = it->factory;
                a.local.erase(it);
                break;
            }
        }
    }
    if (!factory)
        return CO_E_OBJNOTREG;
    factory->Release(); // outside the lock: the factory's destructor may call back
    return S_OK;
}

void CoFreeUnusedLibraries()
{
    Activation& a = activation();
    std::lock_guard<std::mutex> guard(a.lock);
    for (auto it = a.modules.begin(); it != a.modules.end();) {
        auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(it->second, "DllCanUnloadNow"));
        // Runs with the mutex held, and the mutex is not recursive, so a module's DllCanUnloadNow
        // must not call activation functions. S_FALSE is a success code too, hence the comparison
        // with S_OK.
        if (canUnload && canUnload() == S_OK) {
            dlclose(it->second);
            it = a.modules.erase(it);
        } else {
            ++it;
        }
    }
}
