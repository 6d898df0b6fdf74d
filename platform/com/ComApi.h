// ComApi.h - the COM library calls of our stand-in: task memory, in-process
// activation by class ID through the registry, and process-local class
// objects. There are no apartments and no marshalling: every object is called
// directly on whatever thread calls it, as a "Both" threaded in-process server
// allows.
#ifndef K3_PLATFORM_COM_API_H
#define K3_PLATFORM_COM_API_H

#include "ComTypes.h"

#include <cstddef>
#include <string>

// Task memory: blocks one side allocates and the other frees (for instance the
// page list of ISpecifyPropertyPages::GetPages). Null on exhaustion.
// A zero-byte request still gives a distinct block. [any thread]
void* CoTaskMemAlloc(size_t cb);
// pv null -> as CoTaskMemAlloc; cb 0 -> frees pv and returns null; on failure
// returns null and pv stays valid. [any thread]
void* CoTaskMemRealloc(void* pv, size_t cb);
void CoTaskMemFree(void* pv);

// There are no apartments to set up: these succeed and do nothing, so that
// code written for Windows may keep its calls.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

// [any thread] The class object of clsid. Classes registered in this process
// with CoRegisterClassObject are answered first; otherwise the in-process
// server named by HKEY_CLASSES_ROOT "CLSID\{...}\InprocServer32" (default
// value, a file path) is opened with dlopen, kept loaded, and asked through
// its exported DllGetClassObject. Results: REGDB_E_CLASSNOTREG when the class
// has no such entry, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when the module
// cannot be opened, CO_E_ERRORINDLL when it exports no DllGetClassObject (both
// with a line on stderr), E_NOTIMPL for contexts without CLSCTX_INPROC_SERVER,
// else what DllGetClassObject answers. *ppv owns one reference on success.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, void* serverInfo, REFIID riid, void** ppv);

// [any thread] Class object of clsid -> CreateInstance(outer, riid, ppv) ->
// class object released. Returns the first failure or CreateInstance's result.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv);

// Makes factory the class object of clsid for this process (before any
// registry look-up). The table AddRefs it until CoRevokeClassObject.
// flags/clsctx are accepted for shape; every registration is multi-use.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD clsctx, DWORD flags, DWORD* cookie);
// CO_E_OBJNOTREG for a cookie that is not registered.
HRESULT CoRevokeClassObject(DWORD cookie);

// Closes every module opened by activation whose DllCanUnloadNow answers
// S_OK. [host thread] Modules without that export stay loaded.
void CoFreeUnusedLibraries();

// "CLSID\{...}\InprocServer32": the HKEY_CLASSES_ROOT key activation reads.
std::string ComInprocServerKey(REFCLSID clsid);

constexpr HRESULT CO_E_OBJNOTREG = static_cast<HRESULT>(0x800401FBu);
constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;

#endif // K3_PLATFORM_COM_API_H
