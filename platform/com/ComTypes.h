// ComTypes.h - the core of our COM stand-in: GUID, HRESULT and its values,
// IUnknown. Shaped like the Windows API (names, values, byte layouts), written
// from what the plug-in and our host need. The rest of platform/com builds on it.
#ifndef K3_PLATFORM_COM_TYPES_H
#define K3_PLATFORM_COM_TYPES_H

#include <cstdint>
#include <cstring>

using HRESULT = int32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using BOOL = int32_t;
using WCHAR = char16_t;
using LPCWSTR = const char16_t*;
using LPWSTR = char16_t*;
using REFERENCE_TIME = int64_t;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// The fields take 4 + 2 + 2 + 8 bytes with no padding. Comparing and copying a GUID as raw memory
// depends on that.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// HRESULT values exactly as the system uses them.
constexpr HRESULT S_OK = 0;
// A success code that is not S_OK: SUCCEEDED accepts it, while a test against S_OK does not.
constexpr HRESULT S_FALSE = 1;
// Failure values have the top bit set, so the cast makes them negative: 0x80004001 becomes
// -2147467263.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = static_cast<HRESULT>(0x8004022Fu);
// A success value despite its place among the errors: the top bit is clear, so FAILED answers
// false.
constexpr HRESULT VFW_S_NO_STOP_TIME = static_cast<HRESULT>(0x00040270);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);

// The sign alone decides, which is why HRESULT must stay a signed 32-bit type.
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

// A Windows system error code (ERROR_*) in its HRESULT form, 0x8007xxxx.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t err)
{
    // Zero is handled apart, since adding the 0x8007 prefix would turn success into a failure.
    // Error 2 becomes 0x80070002; bits above the low 16 are dropped.
    return err == 0 ? S_OK : static_cast<HRESULT>((err & 0x0000FFFFu) | 0x80070000u);
}

constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Execution contexts of CoCreateInstance/CoGetClassObject. Our stand-in
// activates in-process servers only.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
// The union is 0x17. It includes CLSCTX_INPROC_SERVER, the one bit CoGetClassObject tests, so this
// context can reach registry servers, whereas CLSCTX_LOCAL_SERVER alone cannot.
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// The order of the virtual methods fixes their vtable slots. Separately built modules call through
// those slots, so methods must not be reordered or inserted here.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected, so nobody can delete an object through an interface pointer and must call Release
    // instead. Being non-virtual, it adds no vtable slot.
    ~IUnknown() = default;
};

// Its own methods follow the three inherited ones in the vtable, so CreateInstance is the fourth
// slot and LockServer the fifth.
struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

#endif // K3_PLATFORM_COM_TYPES_H
