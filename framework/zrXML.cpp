// zrXML.cpp - CXMLElement and CXMLTreeBuilder on pugixml.
#include "zrXML.h"

#include "win/ModuleResources.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a stored pointer back into a pugi handle; the pointer must come from recordOf or be null,
// and its document must still be alive. The cast drops const because the class keeps the record as
// const void*.
pugi::xml_node nodeOf(const void* p)
{
    // pugi::xml_node is a thin handle around its internal record pointer.
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(p)));
}

const void* recordOf(pugi::xml_node n)
{
    return n.internal_object();
}

} // namespace

CXMLElement::CXMLElement(std::shared_ptr<pugi::xml_document> doc, const void* node)
    : m_doc(std::move(doc)), m_node(node)
{
}

std::string CXMLElement::GetName() const
{
    return m_node ? nodeOf(m_node).name() : "";
}

std::string CXMLElement::GetText() const
{
    return m_node ? nodeOf(m_node).text().get() : "";
}

bool CXMLElement::GetAttribute(const char* name, std::string& value) const
{
    if (!m_node)
        return false;
    pugi::xml_attribute a = nodeOf(m_node).attribute(name);
    if (!a)
        return false;
    value = a.value();
    return true;
}

std::string CXMLElement::GetAttribute(const char* name) const
{
    // Stays empty when the attribute is absent, so this overload cannot tell an absent attribute
    // from an empty one; the two-argument form and HasAttribute can.
    std::string v;
    GetAttribute(name, v);
    return v;
}

bool CXMLElement::HasAttribute(const char* name) const
{
    return m_node && nodeOf(m_node).attribute(name);
}

CXMLElement CXMLElement::GetChild(const char* name) const
{
    if (!m_node)
        return {};
    pugi::xml_node c = nodeOf(m_node).child(name);
    // The child takes a share of m_doc because its record is memory of the document; without that
    // share it would dangle once the parent was gone.
    return c ? CXMLElement(m_doc, recordOf(c)) : CXMLElement();
}

std::vector<CXMLElement> CXMLElement::GetChildren(const char* name) const
{
    std::vector<CXMLElement> out;
    if (!m_node)
        return out;
    for (pugi::xml_node c : nodeOf(m_node).children()) {
        // pugi also lists text and CDATA nodes as children, so they are skipped here even when no
        // name is asked for.
        if (c.type() != pugi::node_element)
            continue;
        if (name && std::strcmp(c.name(), name) != 0)
            continue;
        out.push_back(CXMLElement(m_doc, recordOf(c)));
    }
    return out;
}

bool CXMLElement::GetChildText(const char* name, std::string& text) const
{
    CXMLElement c = GetChild(name);
    if (!c)
        return false;
    text = TrimXMLText(c.GetText());
    return true;
}

long CXMLElement::GetOffset() const
{
    return m_node ? static_cast<long>(nodeOf(m_node).offset_debug()) : -1;
}

CXMLElement CXMLTreeBuilder::BuildFromString(std::string_view text, std::string* error)
{
    auto doc = std::make_shared<pugi::xml_document>();
    // load_buffer parses its own copy, so the text need not be null-terminated or outlive this
    // call.
    pugi::xml_parse_result r = doc->load_buffer(text.data(), text.size(), pugi::parse_default);
    if (!r) {
        if (error)
            *error = std::string("XML error at byte ") + std::to_string(r.offset) + ": " + r.description();
        return {};
    }
    pugi::xml_node root = doc->document_element();
    if (!root) {
        if (error)
            *error = "XML text has no root element";
        return {};
    }
    return CXMLElement(doc, recordOf(root));
}

CXMLElement CXMLTreeBuilder::BuildFromResource(const char* type, int id, HMODULE module, std::string* error)
{
    ModuleResource res{};
    // A null type is refused before the lookup, and the message substitutes a fixed word because
    // appending a null char pointer to a string is undefined.
    if (!type || !FindModuleResource(module, type, id, &res) || !res.data) {
        if (error)
            *error = std::string("resource ") + (type ? type : "(null)") + " " + std::to_string(id) + " not found";
        return {};
    }
    std::string inner;
    CXMLElement root = BuildFromString(std::string_view(static_cast<const char*>(res.data), res.size), &inner);
    // The parser's message gets the resource's type and id in front; on success the caller's
    // string is left untouched.
    if (!root && error)
        *error = std::string("resource ") + type + " " + std::to_string(id) + ": " + inner;
    return root;
}

std::string TrimXMLText(std::string_view text)
{
    const char* ws = " \t\r\n";
    size_t b = text.find_first_not_of(ws);
    if (b == std::string_view::npos)
        return {};
    size_t e = text.find_last_not_of(ws);
    // A non-blank character exists here, so e is at least b: for "  ab " b is 2 and e is 3, giving
    // length 2.
    return std::string(text.substr(b, e - b + 1));
}

bool ParseXMLDouble(std::string_view text, double& value)
{
    std::string t = TrimXMLText(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    double v = std::strtod(t.c_str(), &end);
    // "1.5x" stops one character short of the end and is refused. strtod also reads "inf" and
    // "nan", which the finite check turns away; value is written only after every test passes.
    if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool ParseXMLLong(std::string_view text, long& value)
{
    std::string t = TrimXMLText(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // Base 10 is fixed, so "010" gives 10, while "0x10" stops at the x and is refused below.
    long v = std::strtol(t.c_str(), &end, 10);
    if (end != t.c_str() + t.size() || errno == ERANGE)
        return false;
    value = v;
    return true;
}
