// TestInprocModule.cpp - a minimal in-process server for the activation tests:
// one aggregatable class built on CUnknown, a class table, and the exported
// entry points a host looks up by name.
#include "TestInproc.h"

#include "com/ClassFactory.h"
#include "registry/Registry.h"

#include <new>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class TestCounter final : public CUnknown, public ITestCounter {
public:
    TestCounter(IUnknown* outer, REFCLSID createdAs) : CUnknown("TestCounter", outer), m_createdAs(createdAs) {}

    DECLARE_IUNKNOWN

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_ITestCounter)
            return GetInterface(static_cast<ITestCounter*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    LONG Increment() override { return ++m_value; }
    CLSID CreatedAs() override { return m_createdAs; }

private:
    LONG m_value = 0;
    CLSID m_createdAs;
};

CUnknown* createCounter(IUnknown* outer, HRESULT* phr)
{
    const CLSID clsid = ComCreationClassId(phr);
    if (clsid == CLSID_TestRefused) {
        *phr = E_ACCESSDENIED;
        return nullptr;
    }
    auto* obj = new (std::nothrow) TestCounter(outer, clsid);
    *phr = obj ? S_OK : E_OUTOFMEMORY;
    return obj;
}

const CFactoryTemplate g_Templates[] = {
    {u"Test counter", &CLSID_TestCounter, createCounter, nullptr, 0, 0},
    {u"Test refused", &CLSID_TestRefused, createCounter, nullptr, 0, 0},
};

} // namespace

TEST_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return ComGetClassObjectFromTable(g_Templates, static_cast<int>(std::size(g_Templates)), clsid, riid, ppv);
}

TEST_EXPORT HRESULT DllCanUnloadNow() { return ComModuleCanUnloadNow(); }

TEST_EXPORT LONG TestInprocObjectCount() { return ComModuleObjectCount(); }

// Creates an HKEY_CLASSES_ROOT key through this module's own copy of the
// registry; returns the Win32 result.
TEST_EXPORT LONG TestInprocCreateKey(const char* path)
{
    HKEY key = nullptr;
    const LONG err = RegCreateKeyA(HKEY_CLASSES_ROOT, path, &key);
    if (err == ERROR_SUCCESS)
        RegCloseKey(key);
    return err;
}
