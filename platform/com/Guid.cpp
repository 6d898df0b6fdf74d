// Guid.cpp - registry form of GUIDs.
#include "Guid.h"

namespace {

// Turns GUIDs into braced text and back, for narrow and UTF-16 characters alike. The two templates
// do the work, and the exported functions wrap them with argument checks, buffer sizing and the
// terminator. Both directions pass through a 16-byte array laid out in text order, so the loops
// can treat fields of different sizes as one run of bytes.
constexpr char kHex[] = "0123456789ABCDEF";

// The 32 hex digits of a GUID in text order: Data1 (8), Data2 (4), Data3 (4),
// then the eight Data4 bytes; dashes after digit 8, 12, 16 and 20.
template <class Char>
void format(REFGUID g, Char* out)
{
    // Shifts give the most significant byte first whatever the machine's byte order, so Data1
    // 0x12345678 becomes 12 34 56 78; copying the struct's memory would reverse it on a
    // little-endian machine.
    unsigned char bytes[16];
    bytes[0] = static_cast<unsigned char>(g.Data1 >> 24);
    bytes[1] = static_cast<unsigned char>(g.Data1 >> 16);
    bytes[2] = static_cast<unsigned char>(g.Data1 >> 8);
    bytes[3] = static_cast<unsigned char>(g.Data1);
    bytes[4] = static_cast<unsigned char>(g.Data2 >> 8);
    bytes[5] = static_cast<unsigned char>(g.Data2);
    bytes[6] = static_cast<unsigned char>(g.Data3 >> 8);
    bytes[7] = static_cast<unsigned char>(g.Data3);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = g.Data4[i];

    int o = 0;
    out[o++] = '{';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[o++] = '-';
        out[o++] = static_cast<Char>(kHex[bytes[i] >> 4]);
        out[o++] = static_cast<Char>(kHex[bytes[i] & 15]);
    }
    out[o++] = '}';
}

// Takes the full code unit: cutting U+0141 to a byte would make it pass for 'A'. A negative char
// widens to a huge value and ends at -1.
int hexValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    return -1;
}

template <class View>
bool parse(View text, GUID* out)
{
    // 38 is 32 digits, 4 dashes and 2 braces. Testing the size before front() and back() covers
    // empty text and keeps each index below in range.
    if (!out || text.size() != 38 || text.front() != '{' || text.back() != '}')
        return false;
    unsigned char bytes[16];
    size_t pos = 1;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (text[pos++] != '-')
                return false;
        }
        const int hi = hexValue(static_cast<char32_t>(text[pos++]));
        const int lo = hexValue(static_cast<char32_t>(text[pos++]));
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    GUID g;
    g.Data1 = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    *out = g;
    return true;
}

} // namespace

int StringFromGUID2(REFGUID guid, LPWSTR buf, int cchMax)
{
    if (!buf || cchMax < kGuidStringChars)
        return 0;
    format(guid, buf);
    // format writes 38 characters and no terminator, so index 38 is filled here.
    buf[kGuidStringChars - 1] = u'\0';
    return kGuidStringChars;
}

std::string GuidToString(REFGUID guid)
{
    std::string s(kGuidStringChars - 1, '\0');
    format(guid, s.data());
    return s;
}

bool GuidFromString(std::string_view text, GUID* out) { return parse(text, out); }

bool GuidFromString(std::u16string_view text, GUID* out) { return parse(text, out); }

HRESULT CLSIDFromString(LPCWSTR text, CLSID* out)
{
    if (!text || !out)
        return E_INVALIDARG;
    return parse(std::u16string_view(text), out) ? S_OK : CO_E_CLASSSTRING;
}
