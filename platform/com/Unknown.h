// Unknown.h - the object plumbing every COM object of ours is built on, in
// the shape of the DirectShow base classes: a live-object count per module
// (what DllCanUnloadNow reads), IUnknown with aggregation (CUnknown with its
// non-delegating unknown, DECLARE_IUNKNOWN, GetInterface) and the critical
// section wrappers CCritSec / CAutoLock.
//
// The counts are ordinary globals of this static library. Every module that
// links it (the plug-in, a test module, the host) is built with hidden
// visibility, so each module has its own count, as a Windows DLL would.
#ifndef K3_PLATFORM_COM_UNKNOWN_H
#define K3_PLATFORM_COM_UNKNOWN_H

#include "ComTypes.h"

#include <atomic>
#include <mutex>
#include <thread>

// ---------------------------------------------------------------------------
// Module counts

// Number of CBaseObject-derived objects of this module alive now. [any thread]
LONG ComModuleObjectCount();

// LockServer(TRUE/FALSE) of any class factory of this module raises/lowers it.
// [any thread] Returns the count after the change.
LONG ComModuleLockServer(BOOL lock);
LONG ComModuleLockCount();

// S_OK when no object of this module lives and no lock is held, else S_FALSE:
// the answer DllCanUnloadNow gives. [any thread]
HRESULT ComModuleCanUnloadNow();

// A named object that counts itself into the module's live-object count for
// as long as it exists. The name is for diagnostics only and is not copied.
class CBaseObject {
public:
    explicit CBaseObject(const char* name);
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject();

    const char* Name() const { return m_pName; }
    static LONG ObjectsActive() { return ComModuleObjectCount(); }

private:
    const char* m_pName;
};

// ---------------------------------------------------------------------------
// IUnknown with aggregation

// The inner, non-delegating IUnknown of an object that can be aggregated. Its
// three members own the object's reference count and identity; the public
// IUnknown members (DECLARE_IUNKNOWN) forward to the owner, which is the outer
// object when aggregated and this object's own non-delegating unknown else.
struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};
using PNDUNKNOWN = INonDelegatingUnknown*;
using LPUNKNOWN = IUnknown*;

// Base of every aggregatable object. The object starts with reference count 0;
// the creator AddRefs it (the class factory does so before its query).
// The object deletes itself when the non-delegating count falls to zero.
class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    // outer: the controlling unknown when this object is aggregated, else
    // null. The outer is not AddRef'd: the outer owns the inner, not back.
    CUnknown(const char* name, IUnknown* outer);
    // The DirectShow form; *phr is left as it is (construction cannot fail here).
    CUnknown(const char* name, IUnknown* outer, HRESULT* phr);
    ~CUnknown() override;

    // The unknown that QueryInterface/AddRef/Release of every interface of
    // this object forward to. [any thread]
    IUnknown* GetOwner() const { return m_pUnknown; }

    // This object's own, non-delegating IUnknown as an IUnknown pointer: what
    // an aggregating outer keeps and queries. Not AddRef'd.
    IUnknown* NonDelegatingUnknown() { return &m_inner; }

    // Answers IID_IUnknown with the non-delegating unknown; derived classes
    // answer their interfaces first and call this for the rest. [any thread]
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

protected:
    std::atomic<LONG> m_cRef{0};

private:
    // The non-delegating unknown seen through the IUnknown vtable, so that an
    // outer object can hold it as a plain IUnknown*.
    struct NonDelegatingAdapter final : IUnknown {
        explicit NonDelegatingAdapter(CUnknown* o) : owner(o) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner->NonDelegatingQueryInterface(riid, ppv); }
        ULONG AddRef() override { return owner->NonDelegatingAddRef(); }
        ULONG Release() override { return owner->NonDelegatingRelease(); }
        CUnknown* owner;
    };

    NonDelegatingAdapter m_inner;
    IUnknown* const m_pUnknown;
};

// Hands out pUnk through *ppv, AddRef'd. E_POINTER when ppv is null.
HRESULT GetInterface(IUnknown* pUnk, void** ppv);

// The public IUnknown of a class derived from CUnknown and one or more
// interfaces: everything goes to the owner, so that an aggregated object shows
// the outer object's identity and reference count.
#define DECLARE_IUNKNOWN                                                             \
    HRESULT QueryInterface(REFIID riid, void** ppv) override                         \
    {                                                                                \
        return GetOwner()->QueryInterface(riid, ppv);                                \
    }                                                                                \
    ULONG AddRef() override { return GetOwner()->AddRef(); }                         \
    ULONG Release() override { return GetOwner()->Release(); }

// ---------------------------------------------------------------------------
// Critical sections

// A recursive lock, as a Windows critical section is: the owning thread may
// enter again. Remembers its owner so that CritCheckIn can tell.
class CCritSec {
public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock()
    {
        m_mutex.lock();
        if (m_depth++ == 0)
            m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void Unlock()
    {
        if (--m_depth == 0)
            m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }
    bool HeldByCurrentThread() const
    {
        return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0; // guarded by m_mutex
};

// Holds a CCritSec for the lifetime of the scope.
class CAutoLock {
public:
    explicit CAutoLock(CCritSec* cs) : m_pLock(cs) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_pLock;
};

// TRUE when the calling thread holds cs (for assertions).
inline BOOL CritCheckIn(const CCritSec* cs) { return cs->HeldByCurrentThread() ? TRUE : FALSE; }

#endif // K3_PLATFORM_COM_UNKNOWN_H
