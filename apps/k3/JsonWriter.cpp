// JsonWriter.cpp
#include "JsonWriter.h"

#include <cmath>
#include <cstdio>

namespace k3host {

namespace {

// Builds indented JSON text in one growing string as calls arrive. A stack holds one flag per open
// container, telling whether a comma is due and, by its depth, how far to indent. Inside an object
// each value must follow key(), which writes the separator and name and sets a flag so that
// beforeValue() adds nothing more. Strings and names pass through quote(), which relies on the two
// UTF-8 helpers.
void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one
// (overlong forms and surrogates count as invalid).
size_t utf8Length(std::string_view s, size_t i)
{
    const auto b = [&](size_t k) { return uint8_t(s[k]); };
    const uint8_t c = b(i);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // The length check comes first, so the continuation bytes read below stay inside the text.
    if (n == 0 || i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
    // Lead bytes 0xC0 and 0xC1 could only encode values below 0x80, which are overlong.
    if (n == 2 && c < 0xC2)
        return 0;
    if (n == 3) {
        const uint32_t cp = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
            return 0;
    }
    if (n == 4) {
        const uint32_t cp = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
        if (cp < 0x10000 || cp > 0x10FFFF)
            return 0;
    }
    return n;
}

} // namespace

std::string JsonWriter::quote(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        switch (c) {
        case '"': out += "\\\""; ++i; continue;
        case '\\': out += "\\\\"; ++i; continue;
        case '\b': out += "\\b"; ++i; continue;
        case '\f': out += "\\f"; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        case '\t': out += "\\t"; ++i; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
            continue;
        }
        const size_t n = utf8Length(text, i);
        if (n == 0) {
            // Only one byte is consumed, so the next is judged afresh. Here c is at least 0x80:
            // 0xE9 becomes 0xC3 0xA9.
            appendUtf8(out, c); // a lone 8-bit byte: its Latin-1 character
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    out += '"';
    return out;
}

void JsonWriter::newline()
{
    m_out += '\n';
    // Two spaces per open container, so callers must push or pop the stack before calling this.
    m_out.append(2 * m_hasElement.size(), ' ');
}

void JsonWriter::beforeValue()
{
    // key() has already written the comma and indentation; the flag is cleared so the next value
    // gets its own.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_hasElement.empty()) {
        if (m_hasElement.back())
            m_out += ',';
        m_hasElement.back() = true;
        newline();
    }
}

JsonWriter& JsonWriter::key(std::string_view name)
{
    if (!m_hasElement.empty()) {
        if (m_hasElement.back())
            m_out += ',';
        m_hasElement.back() = true;
        newline();
    }
    m_out += quote(name);
    m_out += ": ";
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::beginObject()
{
    beforeValue();
    m_out += '{';
    m_hasElement.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endObject()
{
    // Needs an open container. The flag is read before the pop, and the pop precedes newline() so
    // the brace aligns with the line that opened it. An empty object stays {}.
    const bool had = m_hasElement.back();
    m_hasElement.pop_back();
    if (had)
        newline();
    m_out += '}';
    // Closing the outermost object ends the document with a line break; endArray() adds none.
    if (m_hasElement.empty())
        m_out += '\n';
    return *this;
}

JsonWriter& JsonWriter::beginArray()
{
    beforeValue();
    m_out += '[';
    m_hasElement.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray()
{
    const bool had = m_hasElement.back();
    m_hasElement.pop_back();
    if (had)
        newline();
    m_out += ']';
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text)
{
    beforeValue();
    m_out += quote(text);
    return *this;
}

JsonWriter& JsonWriter::value(double number)
{
    beforeValue();
    if (!std::isfinite(number)) {
        m_out += "null";
        return *this;
    }
    char buf[32];
    // Ten significant digits: 1.0/3 is written as 0.3333333333, and 2.0 as 2.
    std::snprintf(buf, sizeof buf, "%.10g", number);
    m_out += buf;
    return *this;
}

JsonWriter& JsonWriter::value(int64_t number)
{
    beforeValue();
    m_out += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag)
{
    beforeValue();
    m_out += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null()
{
    beforeValue();
    m_out += "null";
    return *this;
}

} // namespace k3host
