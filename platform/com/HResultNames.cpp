// HResultNames.cpp
#include "HResultNames.h"

#include "ComApi.h"
#include "Guid.h"
#include "win/WinTypes.h"

#include <cstdio>

namespace {

// Maps HRESULT values to their symbolic names for use in messages. The names sit in a constant
// table, many of its rows built by two macros that derive the text from the same token as the
// value. HResultName scans that table from the top, and HResultText calls it and adds the number
// in hexadecimal. Because the first match wins, the order of rows decides which name a shared
// value shows.
struct NamedResult {
    HRESULT value;
    const char* name;
};

// The # operator takes the argument's spelling before macro expansion, so a constant that is
// itself a macro still yields its name and not its number.
#define K3_NAMED(x) {x, #x}
// Adjacent string literals are joined, so ERROR_FILE_NOT_FOUND, which is 2, gives the value
// 0x80070002 and the text HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
#define K3_NAMED_WIN32(e) {HRESULT_FROM_WIN32(uint32_t(e)), "HRESULT_FROM_WIN32(" #e ")"}

// Where two names share a value the first one wins: E_ACCESSDENIED is also
// HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), and callers know it by the former.
constexpr NamedResult kNames[] = {
    K3_NAMED(S_OK),
    K3_NAMED(S_FALSE),
    K3_NAMED(E_NOTIMPL),
    K3_NAMED(E_NOINTERFACE),
    K3_NAMED(E_POINTER),
    K3_NAMED(E_ABORT),
    K3_NAMED(E_FAIL),
    K3_NAMED(E_UNEXPECTED),
    K3_NAMED(E_ACCESSDENIED),
    K3_NAMED(E_OUTOFMEMORY),
    K3_NAMED(E_INVALIDARG),
    K3_NAMED(CLASS_E_NOAGGREGATION),
    K3_NAMED(CLASS_E_CLASSNOTAVAILABLE),
    K3_NAMED(REGDB_E_CLASSNOTREG),
    K3_NAMED(CO_E_CLASSSTRING),
    K3_NAMED(CO_E_ERRORINDLL),
    K3_NAMED(CO_E_OBJNOTREG),
    K3_NAMED(STG_E_READFAULT),
    K3_NAMED(STG_E_WRITEFAULT),
    K3_NAMED(STG_E_MEDIUMFULL),
    // The storage and DirectShow values are defined by the layer above this
    // one; their numbers are written out here, and the platform's tests hold
    // them to the constants.
    {static_cast<HRESULT>(0x80030001u), "STG_E_INVALIDFUNCTION"},
    {static_cast<HRESULT>(0x80030002u), "STG_E_FILENOTFOUND"},
    {static_cast<HRESULT>(0x80030005u), "STG_E_ACCESSDENIED"},
    {static_cast<HRESULT>(0x80030009u), "STG_E_INVALIDPOINTER"},
    {static_cast<HRESULT>(0x80030019u), "STG_E_SEEKERROR"},
    K3_NAMED(VFW_S_NO_STOP_TIME),
    K3_NAMED(VFW_E_INVALID_FILE_FORMAT),
    {static_cast<HRESULT>(0x00040103), "VFW_S_NO_MORE_ITEMS"},
    {static_cast<HRESULT>(0x80040200u), "VFW_E_INVALIDMEDIATYPE"},
    {static_cast<HRESULT>(0x80040203u), "VFW_E_ENUM_OUT_OF_SYNC"},
    {static_cast<HRESULT>(0x80040204u), "VFW_E_ALREADY_CONNECTED"},
    {static_cast<HRESULT>(0x80040207u), "VFW_E_NO_ACCEPTABLE_TYPES"},
    {static_cast<HRESULT>(0x80040208u), "VFW_E_INVALID_DIRECTION"},
    {static_cast<HRESULT>(0x80040209u), "VFW_E_NOT_CONNECTED"},
    {static_cast<HRESULT>(0x8004020Au), "VFW_E_NO_ALLOCATOR"},
    {static_cast<HRESULT>(0x8004020Bu), "VFW_E_RUNTIME_ERROR"},
    {static_cast<HRESULT>(0x8004020Du), "VFW_E_BUFFER_OVERFLOW"},
    {static_cast<HRESULT>(0x8004020Eu), "VFW_E_BADALIGN"},
    {static_cast<HRESULT>(0x8004020Fu), "VFW_E_ALREADY_COMMITTED"},
    {static_cast<HRESULT>(0x80040210u), "VFW_E_BUFFERS_OUTSTANDING"},
    {static_cast<HRESULT>(0x80040211u), "VFW_E_NOT_COMMITTED"},
    {static_cast<HRESULT>(0x80040212u), "VFW_E_SIZENOTSET"},
    {static_cast<HRESULT>(0x80040215u), "VFW_E_NO_TRANSPORT"},
    {static_cast<HRESULT>(0x80040216u), "VFW_E_NOT_FOUND"},
    {static_cast<HRESULT>(0x80040217u), "VFW_E_CANNOT_CONNECT"},
    {static_cast<HRESULT>(0x80040224u), "VFW_E_NOT_STOPPED"},
    {static_cast<HRESULT>(0x80040227u), "VFW_E_WRONG_STATE"},
    {static_cast<HRESULT>(0x8004022Au), "VFW_E_TYPE_NOT_ACCEPTED"},
    {static_cast<HRESULT>(0x8004022Eu), "VFW_E_TIMEOUT"},
    {static_cast<HRESULT>(0x80040249u), "VFW_E_SAMPLE_TIME_NOT_SET"},
    {static_cast<HRESULT>(0x8004025Fu), "VFW_E_NOT_IN_GRAPH"},
    // Win32 error codes that reach callers as HRESULTs (registry, loader,
    // file streams).
    K3_NAMED_WIN32(ERROR_FILE_NOT_FOUND),
    K3_NAMED_WIN32(ERROR_PATH_NOT_FOUND),
    K3_NAMED_WIN32(ERROR_ACCESS_DENIED),
    K3_NAMED_WIN32(ERROR_INVALID_HANDLE),
    K3_NAMED_WIN32(ERROR_NOT_ENOUGH_MEMORY),
    K3_NAMED_WIN32(ERROR_OUTOFMEMORY),
    K3_NAMED_WIN32(ERROR_WRITE_FAULT),
    K3_NAMED_WIN32(ERROR_READ_FAULT),
    {HRESULT_FROM_WIN32(31), "HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)"},
    K3_NAMED_WIN32(ERROR_NOT_SUPPORTED),
    K3_NAMED_WIN32(ERROR_INVALID_PARAMETER),
    K3_NAMED_WIN32(ERROR_INSUFFICIENT_BUFFER),
    K3_NAMED_WIN32(ERROR_MOD_NOT_FOUND),
    K3_NAMED_WIN32(ERROR_PROC_NOT_FOUND),
    K3_NAMED_WIN32(ERROR_BUSY),
    K3_NAMED_WIN32(ERROR_BAD_PATHNAME),
    K3_NAMED_WIN32(ERROR_MORE_DATA),
    K3_NAMED_WIN32(ERROR_NO_MORE_ITEMS),
    K3_NAMED_WIN32(ERROR_NOACCESS),
    K3_NAMED_WIN32(ERROR_CANTOPEN),
    K3_NAMED_WIN32(ERROR_CANTREAD),
    K3_NAMED_WIN32(ERROR_CANTWRITE),
    K3_NAMED_WIN32(ERROR_REGISTRY_CORRUPT),
    K3_NAMED_WIN32(ERROR_REGISTRY_IO_FAILED),
    K3_NAMED_WIN32(ERROR_KEY_DELETED),
    K3_NAMED_WIN32(ERROR_NO_UNICODE_TRANSLATION),
    {HRESULT_FROM_WIN32(1400), "HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE)"},
    K3_NAMED_WIN32(ERROR_TRANSACTION_NOT_ACTIVE),
    K3_NAMED_WIN32(ERROR_TRANSACTION_REQUEST_NOT_VALID),
};

#undef K3_NAMED
#undef K3_NAMED_WIN32

} // namespace

// Compares whole values, so success codes such as S_FALSE are found just as failures are.
// 0x80070057 is both E_INVALIDARG and the HRESULT form of ERROR_INVALID_PARAMETER; the scan
// returns E_INVALIDARG, whose row comes first. The result points at a string literal, so the
// caller must not free it and may keep it.
const char* HResultName(HRESULT hr)
{
    for (const NamedResult& n : kNames)
        if (n.value == hr)
            return n.name;
    // Null is an ordinary answer here, so callers must test for it before building a string.
    return nullptr;
}

std::string HResultText(HRESULT hr)
{
    // The text needs 11 bytes: 0x, eight digits and the terminator.
    char hex[16];
    // An HRESULT is signed while %X takes an unsigned int. The cast keeps the bits, and the
    // padding gives eight digits even for small codes: S_FALSE prints as 0x00000001.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
    const char* name = HResultName(hr);
    // Wrapping name in std::string makes each + a string concatenation, and the test comes first
    // because a std::string cannot be built from null. E_POINTER gives E_POINTER (0x80004003).
    return name ? std::string(name) + " (" + hex + ")" : std::string(hex);
}
