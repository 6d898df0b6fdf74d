// ZCFixedString.h - a text class that never allocates.
//
// ZCFixedStringBase writes into a character buffer of fixed capacity that
// someone else owns, silently drops whatever does not fit, and keeps the text
// NUL-terminated. ZCFixedString<N> carries its own buffer of N + 1 bytes.
//
// Nothing here fails or reports: overlong input is cut at capacity, null
// C strings are ignored where noted, indexes are clamped. No call allocates,
// locks or touches global state, so any thread may use its own strings freely;
// one string is not safe to share between threads without the owner's lock.
//
// The newer Windows kernel libraries export the whole class, with
// ZCFixedString<4> as the one exported instance: that build defines
// ZC_EXPORTS, which turns ZC_API into dllexport. Everywhere else ZC_API is
// empty and the class is an ordinary static-library class.
#ifndef ZC_FIXED_STRING_H
#define ZC_FIXED_STRING_H

#if defined(_WIN32) && defined(ZC_EXPORTS)
#define ZC_API __declspec(dllexport)
#else
#define ZC_API
#endif

class ZC_API ZCFixedStringBase {
public:
    // Searches answer npos when nothing is found. Defined in the .cpp as
    // well, so that the Windows libraries export it with the class.
    static const unsigned npos = 0xFFFFFFFFu;

    // The buffer must hold capacity + 1 bytes; its first byte becomes 0.
    ZCFixedStringBase(char* buffer, unsigned capacity);
    // A copy would share the other's buffer; ZCFixedString copies the text.
    ZCFixedStringBase(const ZCFixedStringBase&) = delete;

    // Assignment copies the text, not the buffer: the result is cut at this
    // string's own capacity. Self-assignment changes nothing.
    ZCFixedStringBase& operator=(const ZCFixedStringBase& other);
    ZCFixedStringBase& operator=(const char* s); // null just clears
    ZCFixedStringBase& operator=(char c);
    ZCFixedStringBase& assign(const char* s);             // null just clears
    ZCFixedStringBase& assign(const char* s, unsigned n); // s holds n bytes

    // Any index is safe: it is clamped to capacity (not length), so an index
    // at or past capacity reaches the terminator slot.
    char& operator[](unsigned i);
    char operator[](unsigned i) const;

    // peek() gives the buffer as it stands; c_str() first writes the
    // terminator (a caller may have written over it through operator[]).
    char* peek() const;
    const char* c_str() const;

    unsigned size() const;
    unsigned length() const;
    unsigned max_size() const;
    unsigned capacity() const;
    bool empty() const;

    void clear();
    // Growing does not fill: the characters between the old and the new end
    // are whatever the buffer held. Returns the new length.
    unsigned resize(unsigned n);

    // Every append stops silently at capacity, then writes the terminator.
    ZCFixedStringBase& append(char c, unsigned count);
    ZCFixedStringBase& append(const char* s);                     // null: nothing at all
    ZCFixedStringBase& append(const char* first, const char* last);
    ZCFixedStringBase& append(const char* s, unsigned n);         // n bytes, NULs included
    // Digits above 9 are the upper-case letters. Bases outside 2..36 append
    // nothing (there are no digits for them).
    ZCFixedStringBase& append_uint(unsigned long long value, int base);
    // printf "%.*f" into a 32-byte scratch: at most 31 characters reach the text.
    ZCFixedStringBase& append_double_with_precision(double x, int precision);
    // A little-endian number of n bytes, printed most significant byte first
    // as upper-case hex pairs: {0x01, 0xAB} gives "AB01".
    ZCFixedStringBase& append_hex_binary(const unsigned char* data, unsigned n);

    ZCFixedStringBase& operator<<(char c);
    ZCFixedStringBase& operator<<(const char* s);
    ZCFixedStringBase& operator<<(bool b);
    ZCFixedStringBase& operator<<(const ZCFixedStringBase& other);
    // Decimal. Negative values print "-" and the magnitude, taken in 64 bits
    // so that the most negative value prints correctly. When the digits do not
    // all fit, the lowest-order digits that fit are kept.
    ZCFixedStringBase& operator<<(unsigned long long v);
    ZCFixedStringBase& operator<<(unsigned int v);
    ZCFixedStringBase& operator<<(unsigned long v);
    ZCFixedStringBase& operator<<(long long v);
    ZCFixedStringBase& operator<<(int v);
    ZCFixedStringBase& operator<<(long v);
    ZCFixedStringBase& operator<<(short v);
    ZCFixedStringBase& operator<<(double x); // ten decimals
    ZCFixedStringBase& operator<<(float x);  // five decimals

    // -1, 0 or 1, bytes compared as unsigned characters; 1 against a null text.
    int compare(const char* s) const;
    int compare(const ZCFixedStringBase& other) const;
    // The C library's case-insensitive result as it comes; 1 against a null text.
    int case_insensitive_compare(const char* s) const;
    int case_insensitive_compare(const ZCFixedStringBase& other) const;

    // Positions are offsets from the first character.
    unsigned find(char c) const;
    unsigned find(const char* s) const; // npos for an empty s or text, or s longer than the text
    unsigned find_first_of(const char* set, unsigned pos = 0) const;
    unsigned find_first_not_of(const char* set, unsigned pos = 0) const;
    // These two answer the LAST match at or after pos: they search forward
    // from pos, not backward from it as std::string does.
    unsigned find_last_of(const char* set, unsigned pos = 0) const;
    unsigned find_last_not_of(const char* set, unsigned pos = 0) const;

    ZCFixedStringBase& erase(unsigned pos, unsigned count);
    ZCFixedStringBase& erase_all_of(const char* set);
    ZCFixedStringBase& erase_all_not_of(const char* set);
    ZCFixedStringBase& reverse();
    static void reverse(char* first, char* last); // any range, not only the text
    ZCFixedStringBase& to_lower();
    ZCFixedStringBase& to_upper();

protected:
    ~ZCFixedStringBase();

private:
    // Writes only when needed, so that a text that is already terminated is
    // never written to through a const object.
    void terminate() const
    {
        if (*m_end != 0)
            *m_end = 0;
    }
    bool full() const { return m_end == m_begin + m_capacity; }

    // This order (begin, capacity, end) is the class's published layout.
    char* m_begin;
    unsigned m_capacity;
    char* m_end;
};

// Members are defined outside the class so that they are not implicitly
// inline: the explicit instantiation of ZCFixedString<4> in the Windows
// libraries then emits and exports every one of them.
template <unsigned N>
class ZCFixedString : public ZCFixedStringBase {
public:
    ZCFixedString();
    ZCFixedString(const ZCFixedString& other);
    // The text is assigned first, then the whole raw buffer is copied, so the
    // bytes past the terminator match the source's as well.
    ZCFixedString& operator=(const ZCFixedString& other);
    using ZCFixedStringBase::operator=;
    ~ZCFixedString();

private:
    char m_buffer[N + 1];
};

template <unsigned N>
ZCFixedString<N>::ZCFixedString() : ZCFixedStringBase(m_buffer, N)
{
}

template <unsigned N>
ZCFixedString<N>::ZCFixedString(const ZCFixedString& other) : ZCFixedStringBase(m_buffer, N)
{
    *this << other;
}

template <unsigned N>
ZCFixedString<N>& ZCFixedString<N>::operator=(const ZCFixedString& other)
{
    if (this != &other) {
        ZCFixedStringBase::operator=(other);
        for (unsigned i = 0; i < N + 1; ++i)
            m_buffer[i] = other.m_buffer[i];
    }
    return *this;
}

template <unsigned N>
ZCFixedString<N>::~ZCFixedString()
{
}

#endif // ZC_FIXED_STRING_H
