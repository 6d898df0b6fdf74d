// ClassFactory.h - the class-object plumbing of an in-process server, in the
// shape of the DirectShow base classes: a table of factory templates (one per
// class the module publishes) and a generic class factory bound to one entry.
#ifndef K3_PLATFORM_COM_CLASS_FACTORY_H
#define K3_PLATFORM_COM_CLASS_FACTORY_H

#include "Unknown.h"

// A creation routine. outer: the aggregating object or null. phr points at a
// 16-byte exchange block that holds the class ID being created on entry (read
// it with ComCreationClassId); the routine writes its result code into the
// first 32-bit word. It returns the new object with reference count 0, or null.
using LPFNNewCOMObject = CUnknown* (*)(LPUNKNOWN outer, HRESULT* phr);

// Called for every entry when the module loads (TRUE) and unloads (FALSE).
using LPFNInitRoutine = void (*)(BOOL loading, const CLSID* clsid);

// One class the module publishes. m_dwFlags and m_dwCode are ours (the
// registration kind and component code the module's registration reads);
// aggregate-initialise in this order.
struct CFactoryTemplate {
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    DWORD m_dwFlags;
    DWORD m_dwCode;

    bool IsClassID(REFCLSID clsid) const { return m_ClsID && *m_ClsID == clsid; }
};

// The 16-byte block a creation routine receives through its HRESULT pointer.
struct ComCreationBlock {
    HRESULT words[4];
};
static_assert(sizeof(ComCreationBlock) == sizeof(GUID));

// The class ID held in the exchange block that phr points at.
CLSID ComCreationClassId(const HRESULT* phr);

// The class object of one template entry. Counts as a live object of the
// module. Starts with reference count 0.
class CClassFactory final : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* tmpl);

    // [any thread] IUnknown and IClassFactory only.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // [host thread] Creates one object of the entry: null ppv -> E_POINTER;
    // an outer with riid other than IID_IUnknown -> E_NOINTERFACE; then the
    // creation routine with the exchange block. No object -> the routine's
    // code if it is a failure, else E_OUTOFMEMORY; an object with a failure
    // code is destroyed and the code returned; else the object is AddRef'd,
    // queried for riid, Released, and the query's result returned (a failed
    // query therefore destroys the object). *ppv owns one reference on success.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;

    // [any thread] Raises (TRUE) or lowers (FALSE) the module's lock count.
    HRESULT LockServer(BOOL lock) override;

private:
    ~CClassFactory() override = default;

    std::atomic<LONG> m_cRef{0};
    const CFactoryTemplate* m_pTemplate;
};

// What a module's DllGetClassObject does with its table: riid must be
// IID_IClassFactory or IID_IUnknown (else E_NOINTERFACE); the class is looked
// up (none -> CLASS_E_CLASSNOTAVAILABLE); a new class factory bound to the
// entry is returned AddRef'd (E_OUTOFMEMORY if it cannot be allocated).
HRESULT ComGetClassObjectFromTable(const CFactoryTemplate* table, int count, REFCLSID clsid, REFIID riid,
                                   void** ppv);

#endif // K3_PLATFORM_COM_CLASS_FACTORY_H
