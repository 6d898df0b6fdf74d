// com_activation_test.cpp - in-process activation end to end: class ID ->
// HKEY_CLASSES_ROOT "CLSID\{...}\InprocServer32" -> dlopen -> DllGetClassObject
// -> CreateInstance, with the small server built beside this test.
#include "TempRegistry.h"
#include "inproc/TestInproc.h"

#include "com/ClassFactory.h"
#include "com/ComApi.h"
#include "com/Guid.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes what activation looks up: the module path as the key's default value, and a threading
// model. The ASSERT macros return from this function only, so a failure here is recorded but does
// not stop the caller.
void registerServer(REFCLSID clsid, const std::string& path)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, ComInprocServerKey(clsid).c_str(), &key), ERROR_SUCCESS);
    // A null name addresses the default value. The size is path.size() + 1 because a REG_SZ value
    // counts its terminating NUL.
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    const char both[] = "Both";
    ASSERT_EQ(RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(both), sizeof both),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The server's own entry points, looked up the way activation does.
template <class Fn>
Fn serverExport(const char* name)
{
    // RTLD_NOLOAD finds the module only if it is already loaded, so a null result also tells a
    // test that the module is gone, and the lookup never loads it again.
    void* h = dlopen(K3_TEST_INPROC_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!h)
        return nullptr;
    auto fn = reinterpret_cast<Fn>(dlsym(h, name));
    dlclose(h); // drops only the reference RTLD_NOLOAD took
    return fn;
}

class ActivationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerServer(CLSID_TestCounter, K3_TEST_INPROC_PATH);
        registerServer(CLSID_TestRefused, K3_TEST_INPROC_PATH);
    }
    // The registry is redirected when the fixture is constructed, before SetUp writes to it, and
    // the redirection ends when the fixture is destroyed.
    TempRegistry reg;
};

TEST_F(ActivationTest, CreatesTheRegisteredClassFromItsModule)
{
    ITestCounter* counter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                               reinterpret_cast<void**>(&counter)),
              S_OK);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->Increment(), 1);
    EXPECT_EQ(counter->Increment(), 2);
    EXPECT_EQ(counter->CreatedAs(), CLSID_TestCounter);

    // The server counts its own objects, apart from this executable's count.
    auto serverObjects = serverExport<TestInprocObjectCountFn>("TestInprocObjectCount");
    auto canUnload = serverExport<HRESULT (*)()>("DllCanUnloadNow");
    ASSERT_TRUE(serverObjects && canUnload);
    EXPECT_EQ(serverObjects(), 1);
    EXPECT_EQ(canUnload(), S_FALSE);
    const LONG ownBefore = ComModuleObjectCount();

    void* again = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown, &again), S_OK);
    EXPECT_EQ(serverObjects(), 2);
    EXPECT_EQ(ComModuleObjectCount(), ownBefore);
    static_cast<IUnknown*>(again)->Release();

    // While an object lives the module stays loaded.
    CoFreeUnusedLibraries();
    EXPECT_EQ(counter->Increment(), 3);
    EXPECT_EQ(counter->Release(), 0u);
    EXPECT_EQ(serverObjects(), 0);
    EXPECT_EQ(canUnload(), S_OK);

    CoFreeUnusedLibraries();
    // No object is left and DllCanUnloadNow agreed, so the module was released. serverObjects and
    // canUnload now point into unloaded code and must not be called any more.
    EXPECT_EQ(serverExport<HRESULT (*)()>("DllCanUnloadNow"), nullptr); // unloaded
}

TEST_F(ActivationTest, LockServerKeepsTheModuleLoaded)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // With the factory released right after this, the lock is the only thing that keeps the module
    // from being unloaded.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    CoFreeUnusedLibraries();
    auto canUnload = serverExport<HRESULT (*)()>("DllCanUnloadNow");
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_FALSE);

    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // The unlock goes through a newly obtained factory pointer, since the lock outlives the
    // reference through which it was taken.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_EQ(canUnload(), S_OK);
}

// An outer object in this executable aggregating the server's counter.
class Outer final : public IUnknown {
public:
    // Passes this object as the controlling one and asks for IUnknown. m_inner then holds the
    // server object's own unknown, through which the outer reaches its interfaces and ends its
    // life.
    HRESULT init()
    {
        return CoCreateInstance(CLSID_TestCounter, this, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&m_inner));
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // The outer answers IUnknown itself, so a caller sees one identity whichever interface it
        // starts from.
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        // The counter pointer comes from the server, but its reference is counted on the outer;
        // that is why refs() reads 2 in the test.
        if (riid == IID_ITestCounter)
            return m_inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG Release() override
    {
        // The result is kept in a local because m_refs is gone after delete this. The inner object
        // is released first, while the outer still exists. m_inner is null when creation failed.
        const LONG left = --m_refs;
        if (left == 0) {
            if (m_inner)
                m_inner->Release();
            delete this;
        }
        return static_cast<ULONG>(left);
    }
    LONG refs() const { return m_refs; }

private:
    ~Outer() = default;
    // Starts with the creator's reference, so new is not followed by AddRef.
    LONG m_refs = 1;
    IUnknown* m_inner = nullptr;
};

TEST_F(ActivationTest, AggregatesAcrossTheModuleBoundary)
{
    auto* outer = new Outer;
    ASSERT_EQ(outer->init(), S_OK);
    ITestCounter* counter = nullptr;
    ASSERT_EQ(outer->QueryInterface(IID_ITestCounter, reinterpret_cast<void**>(&counter)), S_OK);
    EXPECT_EQ(outer->refs(), 2);
    void* identity = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, &identity), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
    static_cast<IUnknown*>(identity)->Release();
    counter->Release();

    auto serverObjects = serverExport<TestInprocObjectCountFn>("TestInprocObjectCount");
    ASSERT_NE(serverObjects, nullptr);
    EXPECT_EQ(serverObjects(), 1);
    // This is the last reference, so the inner object goes too and the server's count falls from 1
    // to 0.
    outer->Release();
    EXPECT_EQ(serverObjects(), 0);

    // With an outer, only IUnknown may be asked for.
    void* out = nullptr;
    auto* other = new Outer;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, other, CLSCTX_INPROC_SERVER, IID_ITestCounter, &out),
              E_NOINTERFACE);
    other->Release();
}

TEST_F(ActivationTest, FailuresNameTheirCause)
{
    // A value other than null, so that the check below proves the failed call cleared it.
    void* out = reinterpret_cast<void*>(0x1);
    // Not registered at all.
    const CLSID unknown = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);

    // Registered, but its creation routine refuses: the routine's code.
    EXPECT_EQ(CoCreateInstance(CLSID_TestRefused, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
              E_ACCESSDENIED);

    // A key without a default value is not a registration.
    HKEY key = nullptr;
    // The class IDs made up in this test differ only in the last byte, 16 to 19, so that no case
    // finds another's key.
    const CLSID bare = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 17}};
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, ComInprocServerKey(bare).c_str(), &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(CoCreateInstance(bare, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);

    // A module that cannot be opened, and one without the entry point.
    const CLSID missing = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 18}};
    registerServer(missing, "/nonexistent/K3.so");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CoCreateInstance(missing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("/nonexistent/K3.so"), std::string::npos);

    const CLSID noEntry = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 19}};
    // A real library that loads but has no DllGetClassObject, which separates this failure from
    // that of a module that cannot be opened.
    registerServer(noEntry, "libm.so.6");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CoCreateInstance(noEntry, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CO_E_ERRORINDLL);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("DllGetClassObject"), std::string::npos);

    // Out-of-process servers are not built.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &out), E_NOTIMPL);
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
}

// The host and a module it loads each link their own copy of the registry;
// K3_REGISTRY is what keeps them on one file, even when it changes.
TEST_F(ActivationTest, HostAndModuleFollowK3RegistryTogether)
{
    void* obj = nullptr;
    // The object keeps the module loaded, so createKey stays callable until the release at the
    // end.
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &obj), S_OK);
    auto createKey = serverExport<TestInprocCreateKeyFn>("TestInprocCreateKey");
    ASSERT_NE(createKey, nullptr);

    const char* saved = std::getenv("K3_REGISTRY");
    // Copied because the pointer from getenv may no longer hold after setenv changes the variable.
    const std::string savedValue = saved ? saved : "";
    RegistrySetDatabasePath(nullptr); // this executable follows the environment too
    for (const char* name : {"first.sqlite3", "second.sqlite3"}) {
        const std::string file = (reg.dir() / name).string();
        setenv("K3_REGISTRY", file.c_str(), 1);
        // The module writes the key through its own registry copy and the host then opens it
        // through the other. That succeeds only if both have moved to the file just named.
        ASSERT_EQ(createKey(name), ERROR_SUCCESS);
        EXPECT_EQ(RegistryDatabasePath(), file);
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, name, &key), ERROR_SUCCESS) << name;
        RegCloseKey(key);
    }
    HKEY key = nullptr;
    // The first key lives in the first file; its absence shows that the host really switched.
    EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "first.sqlite3", &key), ERROR_FILE_NOT_FOUND);

    if (saved)
        setenv("K3_REGISTRY", savedValue.c_str(), 1);
    static_cast<IUnknown*>(obj)->Release();
}

// A process-local class object answers before the registry is asked.
CUnknown* createNothing(IUnknown*, HRESULT* phr)
{
    *phr = CLASS_E_CLASSNOTAVAILABLE;
    return nullptr;
}
// The table uses the class ID of the registered server, but with a routine that always fails.
// Activation through the registry would return S_OK, so CLASS_E_CLASSNOTAVAILABLE proves that this
// table answered.
const CFactoryTemplate kLocal[] = {{u"Local", &CLSID_TestCounter, createNothing, nullptr, 0, 0}};

TEST_F(ActivationTest, RegisteredClassObjectsComeFirst)
{
    IUnknown* factory = nullptr;
    ASSERT_EQ(ComGetClassObjectFromTable(kLocal, 1, CLSID_TestCounter, IID_IUnknown,
                                         reinterpret_cast<void**>(&factory)),
              S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestCounter, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    // The registration must hold a reference of its own, since the class object is used after this
    // release.
    factory->Release();
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    // With the entry revoked, the same call falls through to the registry and creates the real
    // object.
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
}

} // namespace
