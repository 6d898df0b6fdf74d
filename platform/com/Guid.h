// Guid.h - the registry form of a GUID, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// with upper-case hexadecimal, as StringFromGUID2 writes it, and its parsing.
#ifndef K3_PLATFORM_COM_GUID_H
#define K3_PLATFORM_COM_GUID_H

#include "ComTypes.h"

#include <string>
#include <string_view>

// Characters of the registry form including the terminator.
constexpr int kGuidStringChars = 39;

constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

// Writes the registry form of guid with its terminator into buf (cchMax
// characters). Returns the characters written including the terminator (39),
// or 0 when buf is null or too small (nothing is written then). [any thread]
int StringFromGUID2(REFGUID guid, LPWSTR buf, int cchMax);

// The registry form as narrow text (38 characters, no terminator counted).
std::string GuidToString(REFGUID guid);

// Parses the registry form: braces required, hexadecimal in either case,
// nothing before or after. Returns false and leaves *out alone on any other text.
bool GuidFromString(std::string_view text, GUID* out);
bool GuidFromString(std::u16string_view text, GUID* out);

// The Windows call: S_OK, or CO_E_CLASSSTRING for text that is not the
// registry form, E_INVALIDARG for null arguments.
HRESULT CLSIDFromString(LPCWSTR text, CLSID* out);

#endif // K3_PLATFORM_COM_GUID_H
