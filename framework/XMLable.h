// XMLable.h - objects that read and write themselves as one XML element
// (CXMLable), and the readers of the small values layouts are made of:
// rectangles and colours.
#ifndef K3_FRAMEWORK_XMLABLE_H
#define K3_FRAMEWORK_XMLABLE_H

#include "ZerlaHelpers.h"
#include "zrXML.h"

#include <string>

class CXMLable {
public:
    CXMLable() = default;
    CXMLable(const CXMLable&) = default;
    CXMLable& operator=(const CXMLable&) = default;
    virtual ~CXMLable() = default;

    // Reads the object from its element; false when the element is malformed
    // (what could be read is kept).
    virtual bool ReadFromXML(const CXMLElement& element) = 0;
    // Appends the object's element, as text, to `out`.
    virtual void WriteToXML(std::string& out) const = 0;
};

namespace zrXML {

// A rectangle from the attributes top, left, bottom, right (decimal, 16-bit).
// A missing attribute leaves that side as it was; false when an attribute is
// not a whole number in the 16-bit range (that side is left as it was too).
bool ReadFromXML(const CXMLElement& element, Rect& rect);
// A colour from the attributes red, green, blue (0..255). Each channel is
// held in 16 bits (the value times 257); a missing attribute leaves the
// channel as it was, so a caller that presets 65535 gets full intensity.
// False when an attribute is not a whole number in 0..255.
bool ReadFromXML(const CXMLElement& element, RGBColor& color);

// Text for an attribute value or element text: &, <, >, " escaped.
std::string EscapeText(const std::string& text);

} // namespace zrXML

#endif // K3_FRAMEWORK_XMLABLE_H
