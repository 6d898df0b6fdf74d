// ClassFactory.cpp - generic class object and the table look-up.
#include "ClassFactory.h"

#include <new>

// Turns a class ID into a live object in two steps. ComGetClassObjectFromTable finds the matching
// template entry and wraps it in a CClassFactory, whose CreateInstance then runs that entry's
// creation routine. One 16-byte block carries the class ID into the routine and its result code
// back out. A factory keeps only a pointer to its entry, so the table must outlive it.
CLSID ComCreationClassId(const HRESULT* phr)
{
    CLSID clsid;
    std::memcpy(&clsid, phr, sizeof clsid);
    return clsid;
}

CClassFactory::CClassFactory(const CFactoryTemplate* tmpl) : CBaseObject("Class factory"), m_pTemplate(tmpl) {}

HRESULT CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CClassFactory::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CClassFactory::Release()
{
    // Copied before the test, because m_cRef is gone once the object deletes itself.
    const LONG left = --m_cRef;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // An aggregating object needs the inner object's own IUnknown to control it, so no other
    // interface may be asked for first.
    if (outer && riid != IID_IUnknown)
        return E_NOINTERFACE;
    if (!m_pTemplate->m_lpfnNew || !m_pTemplate->m_ClsID)
        return E_UNEXPECTED;

    ComCreationBlock block;
    std::memcpy(&block, m_pTemplate->m_ClsID, sizeof block);
    CUnknown* obj = m_pTemplate->m_lpfnNew(outer, &block.words[0]);
    // Word 0 holds Data1 of the class ID until the routine overwrites it, so every routine must
    // store a result, S_OK included.
    const HRESULT hr = block.words[0];
    if (!obj)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete obj;
        return hr;
    }
    obj->NonDelegatingAddRef();
    const HRESULT qhr = obj->NonDelegatingQueryInterface(riid, ppv);
    obj->NonDelegatingRelease();
    return qhr;
}

HRESULT CClassFactory::LockServer(BOOL lock)
{
    ComModuleLockServer(lock);
    return S_OK;
}

HRESULT ComGetClassObjectFromTable(const CFactoryTemplate* table, int count, REFCLSID clsid, REFIID riid,
                                   void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IClassFactory && riid != IID_IUnknown)
        return E_NOINTERFACE;
    for (int i = 0; i < count; ++i) {
        if (!table[i].IsClassID(clsid))
            continue;
        auto* factory = new (std::nothrow) CClassFactory(&table[i]);
        if (!factory)
            return E_OUTOFMEMORY;
        factory->AddRef();
        *ppv = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}
