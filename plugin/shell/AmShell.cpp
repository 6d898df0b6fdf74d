#include "AmShell.h"

#include "ClassTable.h"
#include "K3Alg.h"
#include "ModuleExports.h"

#include "com/Guid.h"
#include "registry/Registry.h"

#include <new>
#include <string>

AmShell::AmShell(uint32_t componentCode, IUnknown* outer, REFCLSID createdAs, cALGORITHM* algorithm, HRESULT* phr)
    : cZerlaInPlace(outer, createdAs, algorithm, componentCode, phr),
      CZerlaControls(k3::moduleInstance(), algorithm),
      m_Tool(k3::moduleInstance(), algorithm)
{
    // The toolbar's captions and redraws work on this object's controllers.
    m_Tool.SetPanelControllers(&GetControls(), &GetToolButtons());
}

AmShell::~AmShell()
{
    // The algorithm goes first: it points at this shell's blocks and lock.
    // The controllers, destroyed after this body, no longer touch it.
    delete m_pAlgorithm;
    m_pAlgorithm = nullptr;
}

namespace k3 {

namespace {

// What registration wrote for the class: its component code ("UniqueID") and
// host kind ("Process"). ERROR_FILE_NOT_FOUND when either is missing or not
// what registration writes; the registry's own error when the registry
// itself failed (busy, damaged, unreadable).
LONG readFilterRegistration(REFCLSID clsid, uint32_t* componentCode, uint32_t* processCode)
{
    const std::string path = "Filter\\" + GuidToString(clsid);
    HKEY key = nullptr;
    LONG err = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
    if (err != ERROR_SUCCESS)
        return err;
    DWORD code = 0;
    DWORD size = sizeof code;
    err = RegQueryValueExA(key, "UniqueID", nullptr, nullptr, reinterpret_cast<BYTE*>(&code), &size);
    char process[MAX_PATH + 1] = {};
    DWORD processSize = MAX_PATH; // one byte stays free: the value has no terminator
    if (err == ERROR_SUCCESS)
        err = RegQueryValueExA(key, "Process", nullptr, nullptr, reinterpret_cast<BYTE*>(process), &processSize);
    RegCloseKey(key);
    if (err == ERROR_MORE_DATA || (err == ERROR_SUCCESS && size != sizeof code))
        return ERROR_FILE_NOT_FOUND;
    if (err != ERROR_SUCCESS)
        return err;
    *componentCode = code;
    *processCode = processCodeFromText(process);
    return ERROR_SUCCESS;
}

// A registration that is not there (or not readable as one) is
// E_OUTOFMEMORY, as hosts know it; trouble with the registry itself keeps
// its own code, so that a busy or damaged registry is not taken for memory.
HRESULT registrationFailure(LONG err)
{
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_KEY_DELETED:
        return E_OUTOFMEMORY;
    default:
        return HRESULT_FROM_WIN32(DWORD(err));
    }
}

} // namespace

// The creation routine of the eleven filter classes. [host thread] phr points
// at the exchange block holding the class ID; the result code goes into its
// first word. Answers the new object (reference count 0) or null.
CUnknown* createFilter(LPUNKNOWN outer, HRESULT* phr)
{
    const CLSID clsid = ComCreationClassId(phr);
    uint32_t componentCode = 0;
    uint32_t processCode = 0;
    const LONG err = readFilterRegistration(clsid, &componentCode, &processCode);
    if (err != ERROR_SUCCESS) {
        *phr = registrationFailure(err);
        return nullptr;
    }
    HRESULT hr = S_OK;
    cALGORITHM* algorithm = CreateK3Algorithm(componentCode, processCode, moduleInstance(), &hr);
    if (algorithm == nullptr) {
        *phr = FAILED(hr) ? hr : E_OUTOFMEMORY;
        return nullptr;
    }
    hr = S_OK;
    AmShell* shell = new (std::nothrow) AmShell(componentCode, outer, clsid, algorithm, &hr);
    if (shell == nullptr) {
        delete algorithm;
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    *phr = hr;
    return shell;
}

} // namespace k3
