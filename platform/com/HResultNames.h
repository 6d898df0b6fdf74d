// HResultNames.h - the symbolic names of the HRESULT values this system
// defines, so that a message can say "E_OUTOFMEMORY (0x8007000E)" rather
// than a bare number. One table for the whole platform: COM, storage,
// DirectShow and the Win32 error codes in their 0x8007xxxx form.
#ifndef K3_PLATFORM_COM_HRESULT_NAMES_H
#define K3_PLATFORM_COM_HRESULT_NAMES_H

#include "ComTypes.h"

#include <string>

// The name of hr ("E_POINTER", "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"),
// or null for a value the system does not define. [any thread]
const char* HResultName(HRESULT hr);

// "E_OUTOFMEMORY (0x8007000E)"; a value without a name as "0x80001234".
// [any thread]
std::string HResultText(HRESULT hr);

#endif // K3_PLATFORM_COM_HRESULT_NAMES_H
