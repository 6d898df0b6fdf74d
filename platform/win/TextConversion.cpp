// TextConversion.cpp - UTF-8 <-> UTF-16 in the shape of the Windows calls.
#include "WinApi.h"

#include <string>

namespace {

// Converts text between UTF-8 and UTF-16 in both directions. Each call checks its arguments,
// builds the whole result in a local string and only then compares its length with the caller's
// buffer, so a sizing call and a writing call run the same conversion, and a failed call leaves
// the buffer untouched. Failures return 0 with the reason in SetLastError; success does not reset
// that code.
constexpr char32_t kReplacement = 0xFFFD;

bool supported(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

// Decodes one UTF-8 sequence at s[i..n); advances i. Returns false for a
// malformed sequence (overlong, surrogate, beyond U+10FFFF, cut short), after
// skipping one byte so that decoding resumes at the next one.
bool decodeUtf8(const unsigned char* s, size_t n, size_t& i, char32_t& cp)
{
    const unsigned char b = s[i];
    if (b < 0x80) {
        cp = b;
        ++i;
        return true;
    }
    int extra;
    // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        min = 0x80;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        min = 0x800;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        min = 0x10000;
        cp = b & 0x07;
    } else {
        ++i;
        return false;
    }
    for (int k = 1; k <= extra; ++k) {
        // The bounds test comes first, so a sequence cut short by n is never read past the end. i
        // stays on the lead byte until the outcome is known: E2 82 41 fails at 41, then 82 fails
        // as a lead byte, and 41 still decodes as A.
        if (i + static_cast<size_t>(k) >= n || (s[i + static_cast<size_t>(k)] & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        cp = cp << 6 | (s[i + static_cast<size_t>(k)] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += static_cast<size_t>(extra) + 1;
    return true;
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multi, int cbMulti, LPWSTR wide, int cchWide)
{
    if (!supported(codePage) || !multi || cbMulti == 0 || cbMulti < -1 || cchWide < 0 || (cchWide > 0 && !wide)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(multi);
    // With -1 the result carries its own terminator; an explicit length converts exactly that many
    // bytes and adds none.
    const size_t n = cbMulti == -1 ? std::char_traits<char>::length(multi) + 1 : static_cast<size_t>(cbMulti);

    std::u16string out;
    // Enough for any input: a four-byte sequence gives two units, and every other sequence or
    // invalid byte gives one.
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        char32_t cp = 0;
        if (!decodeUtf8(s, n, i, cp)) {
            if (flags & MB_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            cp = kReplacement;
        }
        if (cp >= 0x10000) {
            // Splits the 20 bits left after the subtraction into two halves: U+1F600 becomes
            // 0xF600, giving D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    if (cchWide == 0)
        return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(cchWide)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    out.copy(wide, out.size());
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWide, LPSTR multi, int cbMulti,
                        LPCSTR /*defaultChar*/, BOOL* usedDefault)
{
    if (!supported(codePage) || !wide || cchWide == 0 || cchWide < -1 || cbMulti < 0 || (cbMulti > 0 && !multi)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t n = cchWide == -1 ? std::char_traits<char16_t>::length(wide) + 1 : static_cast<size_t>(cchWide);

    std::string out;
    // One unit takes at most three bytes; a surrogate pair takes four for its two units.
    out.reserve(n * 3);
    bool replaced = false;
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = wide[i];
        // A high surrogate in the last position has no partner within n, so it falls to the
        // unpaired branch below. D83D DE00 joins back to U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t{wide[i + 1]} - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (flags & WC_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            cp = kReplacement;
            replaced = true;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    // Set ahead of the size checks, so sizing calls and calls with too small a buffer report it
    // too; the earlier error returns leave it alone.
    if (usedDefault)
        *usedDefault = replaced ? TRUE : FALSE;
    if (cbMulti == 0)
        return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(cbMulti)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    out.copy(multi, out.size());
    return static_cast<int>(out.size());
}
