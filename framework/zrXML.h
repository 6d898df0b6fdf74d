// zrXML.h - the framework's XML reader: a tree built from a module resource or
// from text, and read-only element access on top of pugixml. The parameter,
// preset, component and panel readers use it; none of them sees pugixml.
#ifndef K3_FRAMEWORK_ZRXML_H
#define K3_FRAMEWORK_ZRXML_H

#include "win/WinTypes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
}

// One element of a parsed document. Copies share the document, so an element
// stays valid as long as any copy of it (or of its tree's root) lives. A
// default-constructed element is "missing": every query on it answers empty.
class CXMLElement {
public:
    CXMLElement() = default;

    bool IsValid() const { return m_node != nullptr; }
    explicit operator bool() const { return IsValid(); }

    std::string GetName() const;
    // The element's own text (its first text child), untrimmed.
    std::string GetText() const;
    // Attribute value; false when the attribute is absent.
    bool GetAttribute(const char* name, std::string& value) const;
    std::string GetAttribute(const char* name) const;
    bool HasAttribute(const char* name) const;

    // First child element of that name, or a missing element.
    CXMLElement GetChild(const char* name) const;
    // Child elements in document order; with a name, only those of that name.
    // Comments and text are never returned.
    std::vector<CXMLElement> GetChildren(const char* name = nullptr) const;

    // Text of the named child, trimmed of blanks; false when the child is missing.
    bool GetChildText(const char* name, std::string& text) const;

    // Where the element sits in its source text (byte offset), for error texts.
    long GetOffset() const;

private:
    friend class CXMLTreeBuilder;
    CXMLElement(std::shared_ptr<pugi::xml_document> doc, const void* node);

    std::shared_ptr<pugi::xml_document> m_doc;
    const void* m_node = nullptr; // pugi's node record inside m_doc
};

class CXMLTreeBuilder {
public:
    // The root element of the XML resource (type, id) of `module` (any address
    // inside the binary, or null for the binary holding the framework). On
    // failure answers a missing element and, if `error` is given, a sentence
    // saying what went wrong. Any thread; allocates the tree.
    static CXMLElement BuildFromResource(const char* type, int id, HMODULE module,
                                         std::string* error = nullptr);
    // Same for text held in memory (the text is copied).
    static CXMLElement BuildFromString(std::string_view text, std::string* error = nullptr);
};

// Strict number parsing for resource values: the whole trimmed text must be the
// number. Answers false for empty text, trailing garbage, or out-of-range values.
bool ParseXMLDouble(std::string_view text, double& value);
bool ParseXMLLong(std::string_view text, long& value);
std::string TrimXMLText(std::string_view text);

#endif // K3_FRAMEWORK_ZRXML_H
