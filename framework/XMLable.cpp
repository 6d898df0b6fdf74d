// XMLable.cpp - readers of rectangles and colours, and text escaping.
#include "XMLable.h"

#include <cstdint>

namespace {

// Reads rectangles and colours from element attributes and escapes text for writing. The number
// readers go through readLong, which leaves the caller's value alone when an attribute is absent
// or bad, so a partly good element still fills what it can.
bool readLong(const CXMLElement& e, const char* name, long lo, long hi, long& out)
{
    std::string text;
    if (!e.GetAttribute(name, text))
        return true; // absent: keep the caller's value
    long v = 0;
    if (!ParseXMLLong(text, v) || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool readSide(const CXMLElement& e, const char* name, int16_t& side)
{
    // The side's own value goes in as the default, so writing it back after a missing or rejected
    // attribute changes nothing.
    long v = side;
    bool ok = readLong(e, name, INT16_MIN, INT16_MAX, v);
    side = static_cast<int16_t>(v);
    return ok;
}

bool readChannel(const CXMLElement& e, const char* name, uint16_t& channel)
{
    // -1 lies outside 0..255 and so marks an absent attribute.
    long v = -1;
    if (!readLong(e, name, 0, 255, v))
        return false;
    // The factor 257 spreads a byte over 16 bits: 255 becomes 65535 and 128 becomes 32896.
    if (v >= 0)
        channel = static_cast<uint16_t>(v * 257);
    return true;
}

} // namespace

namespace zrXML {

bool ReadFromXML(const CXMLElement& element, Rect& rect)
{
    if (!element)
        return false;
    bool ok = readSide(element, "top", rect.top);
    // The reader call stands before && ok, so a bad side does not keep the later ones from being
    // read.
    ok = readSide(element, "left", rect.left) && ok;
    ok = readSide(element, "bottom", rect.bottom) && ok;
    ok = readSide(element, "right", rect.right) && ok;
    return ok;
}

bool ReadFromXML(const CXMLElement& element, RGBColor& color)
{
    if (!element)
        return false;
    bool ok = readChannel(element, "red", color.red);
    ok = readChannel(element, "green", color.green) && ok;
    ok = readChannel(element, "blue", color.blue) && ok;
    return ok;
}

std::string EscapeText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace zrXML
