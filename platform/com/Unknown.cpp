// Unknown.cpp - module counts and the aggregation base.
#include "Unknown.h"

namespace {
std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};
} // namespace

LONG ComModuleObjectCount() { return g_objects.load(); }

LONG ComModuleLockServer(BOOL lock)
{
    return lock ? ++g_locks : --g_locks;
}

LONG ComModuleLockCount() { return g_locks.load(); }

HRESULT ComModuleCanUnloadNow()
{
    return (g_objects.load() == 0 && g_locks.load() <= 0) ? S_OK : S_FALSE;
}

CBaseObject::CBaseObject(const char* name) : m_pName(name) { ++g_objects; }

CBaseObject::~CBaseObject() { --g_objects; }

CUnknown::CUnknown(const char* name, IUnknown* outer)
    : CBaseObject(name), m_inner(this), m_pUnknown(outer ? outer : static_cast<IUnknown*>(&m_inner))
{
}

CUnknown::CUnknown(const char* name, IUnknown* outer, HRESULT* /*phr*/) : CUnknown(name, outer) {}

CUnknown::~CUnknown() = default;

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown)
        return GetInterface(&m_inner, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

ULONG CUnknown::NonDelegatingRelease()
{
    const LONG left = --m_cRef;
    if (left == 0) {
        // Destruction may release interfaces that come back to us (a
        // contained object releasing its outer): hold the count at one so
        // that those calls cannot reach zero a second time.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left);
}

HRESULT GetInterface(IUnknown* pUnk, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
