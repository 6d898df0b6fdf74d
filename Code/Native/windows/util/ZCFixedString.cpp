// ZCFixedString.cpp - see ZCFixedString.h.
#include "ZCFixedString.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#if !defined(_WIN32)
#include <strings.h>
#endif

// Edits text in place inside a buffer that the caller owns, tracked by its start, its capacity and
// a pointer to its end. Length is the distance from start to end, not the position of a NUL, so
// the text may hold NUL bytes. Assignments clear the text and then append, and the stream
// operators and number formatting also end in the append overloads, which cut the text at
// capacity. The end stays between the start and start plus capacity, so the terminator of a full
// text sits in the extra byte. Members that pass the text to C string functions restore that
// terminator first.
ZCFixedStringBase::ZCFixedStringBase(char* buffer, unsigned capacity)
    : m_begin(buffer), m_capacity(capacity), m_end(buffer)
{
    // The layout is published (the Windows libraries export this class), so
    // keep it from drifting: begin, capacity, end, nothing else.
    static_assert(offsetof(ZCFixedStringBase, m_begin) == 0);
    static_assert(offsetof(ZCFixedStringBase, m_capacity) == sizeof(char*));
    // With 8-byte pointers, four bytes of padding follow the capacity, which puts the end at
    // offset 16; with 4-byte pointers there is no padding and it is at 8.
    static_assert(offsetof(ZCFixedStringBase, m_end) == 2 * sizeof(char*));
    static_assert(sizeof(std::uint32_t) == sizeof(unsigned));
    *m_begin = 0;
}

// Frees nothing, since the buffer belongs to whoever passed it in.
ZCFixedStringBase::~ZCFixedStringBase()
{
}

const unsigned ZCFixedStringBase::npos;

ZCFixedStringBase& ZCFixedStringBase::operator=(const ZCFixedStringBase& other)
{
    // Without this check clear() would wipe the source before it is read.
    if (this == &other)
        return *this;
    clear();
    return *this << other;
}

ZCFixedStringBase& ZCFixedStringBase::operator=(const char* s)
{
    clear();
    return append(s);
}

ZCFixedStringBase& ZCFixedStringBase::operator=(char c)
{
    clear();
    return append(c, 1);
}

ZCFixedStringBase& ZCFixedStringBase::assign(const char* s)
{
    clear();
    return append(s);
}

ZCFixedStringBase& ZCFixedStringBase::assign(const char* s, unsigned n)
{
    clear();
    return append(s, n);
}

char& ZCFixedStringBase::operator[](unsigned i)
{
    // With capacity 4, index 9 reaches m_begin[4]. Writing through the reference never moves the
    // end, so characters stored past it do not count in size().
    return m_begin[i < m_capacity ? i : m_capacity];
}

char ZCFixedStringBase::operator[](unsigned i) const
{
    return m_begin[i < m_capacity ? i : m_capacity];
}

char* ZCFixedStringBase::peek() const
{
    return m_begin;
}

unsigned ZCFixedStringBase::size() const
{
    return static_cast<unsigned>(m_end - m_begin);
}

unsigned ZCFixedStringBase::length() const
{
    return size();
}

unsigned ZCFixedStringBase::max_size() const
{
    return m_capacity;
}

unsigned ZCFixedStringBase::capacity() const
{
    return m_capacity;
}

bool ZCFixedStringBase::empty() const
{
    return m_begin == m_end;
}

const char* ZCFixedStringBase::c_str() const
{
    terminate();
    return m_begin;
}

void ZCFixedStringBase::clear()
{
    m_end = m_begin;
    *m_end = 0;
}

unsigned ZCFixedStringBase::resize(unsigned n)
{
    // Shrinking overwrites the character at the new end with the terminator. A request above
    // capacity is cut, so callers should use the returned length rather than n.
    m_end = m_begin + (n < m_capacity ? n : m_capacity);
    *m_end = 0;
    return size();
}

ZCFixedStringBase& ZCFixedStringBase::append(char c, unsigned count)
{
    // Capacity 4 holding "ab" takes two of five 'x' and becomes "abxx". The end then stands on the
    // spare byte, which leaves room for the terminator.
    for (; count != 0 && !full(); --count)
        *m_end++ = c;
    *m_end = 0;
    return *this;
}

ZCFixedStringBase& ZCFixedStringBase::append(const char* s)
{
    if (s == nullptr)
        return *this;
    while (*s != 0 && !full())
        *m_end++ = *s++;
    *m_end = 0;
    return *this;
}

ZCFixedStringBase& ZCFixedStringBase::append(const char* first, const char* last)
{
    while (first != last && !full())
        *m_end++ = *first++;
    *m_end = 0;
    return *this;
}

ZCFixedStringBase& ZCFixedStringBase::append(const char* s, unsigned n)
{
    // Counts bytes and does not stop at a NUL, so s must really hold n bytes, or at least as many
    // as still fit.
    for (; n != 0 && !full(); --n)
        *m_end++ = *s++;
    *m_end = 0;
    return *this;
}

ZCFixedStringBase& ZCFixedStringBase::append_uint(unsigned long long value, int base)
{
    if (base < 2 || base > 36) {
        *m_end = 0;
        return *this;
    }
    // Lowest digit first, then turn round what this call appended: when the
    // text fills up, what stays is the low-order digits that fitted.
    char* first = m_end;
    const unsigned long long b = static_cast<unsigned long long>(base);
    // The test comes last so that zero still yields one digit, "0".
    do {
        const unsigned digit = static_cast<unsigned>(value % b);
        // Once the text is full this appends nothing while the loop runs on. With two places free,
        // 1234 stores '4' and '3', drops the rest, and the reversal below leaves "34".
        append(static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10)), 1);
        value /= b;
    } while (value != 0);
    reverse(first, m_end);
    return *this;
}

ZCFixedStringBase& ZCFixedStringBase::append_double_with_precision(double x, int precision)
{
    char scratch[32];
    // snprintf cuts at 31 characters plus the terminator, losing the tail: 1e30 has 31 integer
    // digits, so no decimals survive. The decimal point follows the C locale.
    std::snprintf(scratch, sizeof scratch, "%.*f", precision, x);
    return append(scratch);
}

ZCFixedStringBase& ZCFixedStringBase::append_hex_binary(const unsigned char* data, unsigned n)
{
    static const char digits[] = "0123456789ABCDEF";
    while (n != 0) {
        // Walks down from the last byte, so when space runs out the low-order bytes are lost, the
        // opposite of append_uint.
        const unsigned char byte = data[--n];
        append(digits[byte >> 4], 1);
        append(digits[byte & 0x0F], 1);
    }
    *m_end = 0;
    return *this;
}

ZCFixedStringBase& ZCFixedStringBase::operator<<(char c)
{
    return append(c, 1);
}

ZCFixedStringBase& ZCFixedStringBase::operator<<(const char* s)
{
    return append(s);
}

ZCFixedStringBase& ZCFixedStringBase::operator<<(bool b)
{
    return append(b ? "true" : "false");
}

ZCFixedStringBase& ZCFixedStringBase::operator<<(const ZCFixedStringBase& other)
{
    if (other.m_begin == nullptr)
        return *this;
    other.terminate();
    // Appending a string to itself: the copy would read what it has just
    // written and repeat the text up to capacity. Copy the original range.
    if (&other == this)
        return append(m_begin, m_begin + size());
    // This copy stops at the first NUL, so a source with embedded NULs arrives shorter than its
    // size(); the self-append above goes by size instead.
    return append(other.m_begin);
}

ZCFixedStringBase& ZCFixedStringBase::operator<<(unsigned long long v)
{
    return append_uint(v, 10);
}

ZCFixedStringBase& ZCFixedStringBase::operator<<(unsigned int v)
{
    return append_uint(v, 10);
}

ZCFixedStringBase& ZCFixedStringBase::operator<<(unsigned long v)
{
    return append_uint(v, 10);
}

ZCFixedStringBase& ZCFixedStringBase::operator<<(long long v)
{
    if (v >= 0)
        return append_uint(static_cast<unsigned long long>(v), 10);
    // The sign is not part of the digits that append_uint turns round. 0 - v
    // in unsigned arithmetic is the magnitude even of the most negative value.
    append('-', 1);
    // The sign has already taken a place: with capacity 3, -1234 becomes "-34".
    return append_uint(0ULL - static_cast<unsigned long long>(v), 10);
}

ZCFixedStringBase& ZCFixedStringBase::operator<<(int v)
{
    return *this << static_cast<long long>(v);
}

ZCFixedStringBase& ZCFixedStringBase::operator<<(long v)
{
    return *this << static_cast<long long>(v);
}

ZCFixedStringBase& ZCFixedStringBase::operator<<(short v)
{
    return *this << static_cast<long long>(v);
}

ZCFixedStringBase& ZCFixedStringBase::operator<<(double x)
{
    return append_double_with_precision(x, 10);
}

ZCFixedStringBase& ZCFixedStringBase::operator<<(float x)
{
    return append_double_with_precision(static_cast<double>(x), 5);
}

int ZCFixedStringBase::compare(const char* s) const
{
    terminate();
    if (s == nullptr)
        return 1;
    const int r = std::strcmp(m_begin, s); // strcmp compares as unsigned char
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 here.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int ZCFixedStringBase::compare(const ZCFixedStringBase& other) const
{
    if (other.m_begin == nullptr)
        return 1;
    other.terminate();
    return compare(other.m_begin);
}

int ZCFixedStringBase::case_insensitive_compare(const char* s) const
{
    terminate();
    if (s == nullptr)
        return 1;
#if defined(_WIN32)
    return _stricmp(m_begin, s);
#else
    return strcasecmp(m_begin, s);
#endif
}

int ZCFixedStringBase::case_insensitive_compare(const ZCFixedStringBase& other) const
{
    if (other.m_begin == nullptr)
        return 1;
    other.terminate();
    return case_insensitive_compare(other.m_begin);
}

unsigned ZCFixedStringBase::find(char c) const
{
    // Runs to the end pointer, so searching for NUL finds an embedded one but never the
    // terminator.
    for (const char* p = m_begin; p != m_end; ++p)
        if (*p == c)
            return static_cast<unsigned>(p - m_begin);
    return npos;
}

unsigned ZCFixedStringBase::find(const char* s) const
{
    if (s == nullptr || *s == 0 || empty())
        return npos;
    const std::size_t n = std::strlen(s);
    // Keeps p + n in the loop below from starting beyond the end of the text.
    if (n > size())
        return npos;
    for (const char* p = m_begin; p + n <= m_end; ++p)
        if (std::memcmp(p, s, n) == 0)
            return static_cast<unsigned>(p - m_begin);
    return npos;
}

namespace {

// The set's terminator is not one of its characters (strchr would say it is).
// A null set is empty.
bool inSet(char c, const char* set)
{
    // As a result, erase_all_not_of with a null set empties the text, and find_first_not_of
    // returns pos whenever pos lies inside it.
    if (set == nullptr)
        return false;
    for (; *set != 0; ++set)
        if (*set == c)
            return true;
    return false;
}

} // namespace

unsigned ZCFixedStringBase::find_first_of(const char* set, unsigned pos) const
{
    for (unsigned i = pos; i < size(); ++i)
        if (inSet(m_begin[i], set))
            return i;
    return npos;
}

unsigned ZCFixedStringBase::find_first_not_of(const char* set, unsigned pos) const
{
    for (unsigned i = pos; i < size(); ++i)
        if (!inSet(m_begin[i], set))
            return i;
    return npos;
}

unsigned ZCFixedStringBase::find_last_of(const char* set, unsigned pos) const
{
    unsigned found = npos;
    for (unsigned i = pos; i < size(); ++i)
        if (inSet(m_begin[i], set))
            found = i;
    return found;
}

unsigned ZCFixedStringBase::find_last_not_of(const char* set, unsigned pos) const
{
    unsigned found = npos;
    for (unsigned i = pos; i < size(); ++i)
        if (!inSet(m_begin[i], set))
            found = i;
    return found;
}

ZCFixedStringBase& ZCFixedStringBase::erase(unsigned pos, unsigned count)
{
    const unsigned len = size();
    if (pos >= len || count == 0)
        return *this;
    // Comparing with len - pos avoids computing pos + count, which could wrap for a count such as
    // npos.
    const unsigned n = count < len - pos ? count : len - pos;
    // The ranges may overlap, hence memmove. Erasing 3 at 1 from "hello" moves one byte and leaves
    // "ho".
    std::memmove(m_begin + pos, m_begin + pos + n, len - pos - n);
    m_end -= n;
    *m_end = 0;
    return *this;
}

ZCFixedStringBase& ZCFixedStringBase::erase_all_of(const char* set)
{
    char* out = m_begin;
    // The write position never passes the read position, so filtering in place overwrites no
    // unread character.
    for (const char* p = m_begin; p != m_end; ++p)
        if (!inSet(*p, set))
            *out++ = *p;
    m_end = out;
    *m_end = 0;
    return *this;
}

ZCFixedStringBase& ZCFixedStringBase::erase_all_not_of(const char* set)
{
    char* out = m_begin;
    for (const char* p = m_begin; p != m_end; ++p)
        if (inSet(*p, set))
            *out++ = *p;
    m_end = out;
    *m_end = 0;
    return *this;
}

ZCFixedStringBase& ZCFixedStringBase::reverse()
{
    reverse(m_begin, m_end);
    *m_end = 0;
    return *this;
}

void ZCFixedStringBase::reverse(char* first, char* last)
{
    // The first test protects an empty range from the decrement and ends even lengths; the second
    // stops odd lengths at the middle character.
    while (first != last && first != --last) {
        const char t = *first;
        *first++ = *last;
        *last = t;
    }
}

ZCFixedStringBase& ZCFixedStringBase::to_lower()
{
    // tolower requires a value in unsigned char range, and a plain char may be negative, hence the
    // cast. Bytes are converted singly, by the C locale.
    for (char* p = m_begin; p != m_end; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    *m_end = 0;
    return *this;
}

ZCFixedStringBase& ZCFixedStringBase::to_upper()
{
    for (char* p = m_begin; p != m_end; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    *m_end = 0;
    return *this;
}

// The one instance the Windows libraries export; elsewhere it just proves
// the template compiles in full.
template class ZC_API ZCFixedString<4>;
