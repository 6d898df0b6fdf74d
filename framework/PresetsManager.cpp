// PresetsManager.cpp - preset records and the factory-preset manager.
#include "PresetsManager.h"

#include "Algorithm.h"
#include "ZerlaHelpers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

const sPresetData* CPresetInfo::GetStates() const
{
    for (const auto& d : m_data)
        if (d->type == "States")
            return d.get();
    return nullptr;
}

void CPresetInfo::SetFlag(int32_t flag, bool on)
{
    if (flag < 0 || flag / 32 >= static_cast<int32_t>(sizeof m_flags / sizeof m_flags[0]))
        return;
    uint32_t mask = 1u << (flag % 32);
    m_flags[flag / 32] = on ? (m_flags[flag / 32] | mask) : (m_flags[flag / 32] & ~mask);
}

bool CPresetInfo::GetFlag(int32_t flag) const
{
    if (flag < 0 || flag / 32 >= static_cast<int32_t>(sizeof m_flags / sizeof m_flags[0]))
        return false;
    return (m_flags[flag / 32] >> (flag % 32)) & 1u;
}

CPublicAlg::CPublicAlg(const cALGORITHM* algorithm)
{
    if (algorithm) {
        m_componentCode = algorithm->GetComponentCode();
        m_genericType = algorithm->GetGenericPresetType();
    }
}

namespace {

// Splits at blanks, tabs and line breaks; every token must be a whole number
// of at least -1 that fits 32 bits.
bool parseStates(const std::string& text, std::vector<int32_t>& out, std::string& bad)
{
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
        if (i >= text.size())
            break;
        size_t j = i;
        while (j < text.size() && !(text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n'))
            ++j;
        std::string tok = text.substr(i, j - i);
        long v = 0;
        if (!ParseXMLLong(tok, v) || v < -1 || v > INT32_MAX) {
            bad = tok;
            return false;
        }
        out.push_back(static_cast<int32_t>(v));
        i = j;
    }
    return true;
}

} // namespace

bool CPresetsManager::LoadFromXML(const CXMLElement& root, int numParams, std::string& error)
{
    m_presets.clear();
    if (!root || root.GetName() != "PresetXMLTree") {
        error = "factory presets: root element is not PresetXMLTree";
        return false;
    }
    std::vector<std::unique_ptr<CPresetInfo>> presets;
    for (const CXMLElement& el : root.GetChildren("Preset")) {
        std::string where = "factory presets: preset " + std::to_string(presets.size());
        auto fail = [&](const std::string& why) {
            error = where + ": " + why;
            return false;
        };
        auto info = std::make_unique<CPresetInfo>();
        std::string name = el.GetAttribute("Name");
        if (name.empty())
            return fail("has no Name");
        where += " (" + name + ")";
        info->SetPresetName(name);
        uint32_t generic = 0;
        std::string g = el.GetAttribute("GenericType");
        if (!ZParseFourCC(g, generic))
            return fail("GenericType '" + g + "' is not a four-character code");
        info->SetGenericType(generic);
        info->SetGroupType(g);
        std::string sub;
        if (el.GetAttribute("SubComp", sub)) {
            size_t i = 0;
            while (i <= sub.size()) {
                size_t comma = sub.find(',', i);
                std::string code = TrimXMLText(sub.substr(i, comma == std::string::npos ? std::string::npos : comma - i));
                uint32_t c = 0;
                if (!ZParseFourCC(code, c))
                    return fail("SubComp entry '" + code + "' is not a four-character code");
                info->subComponents.push_back(c);
                if (comma == std::string::npos)
                    break;
                i = comma + 1;
            }
        }
        if (CXMLElement h = el.GetChild("PresetHeader")) {
            std::string t;
            if (h.GetChildText("PluginName", t))
                info->SetPluginName(t);
            if (h.GetChildText("PluginVersion", t))
                info->SetPluginVersion(t);
            if (h.GetChildText("ReadOnly", t))
                info->SetFlag(ePresetFlagReadOnly, t == "true");
        }
        info->SetPresetVersion(root.GetAttribute("version"));
        info->SetFlag(ePresetFlagFactory, true);
        info->SetChosenMenuItemType(eMenuItemFactoryPreset);
        CXMLElement params = el.GetChild("PresetData").GetChild("Parameters");
        if (!params)
            return fail("missing element PresetData/Parameters");
        sPresetData data;
        data.type = params.GetAttribute("Type");
        if (data.type != "States")
            return fail("Parameters Type '" + data.type + "' is not \"States\"");
        std::string bad;
        if (!parseStates(params.GetText(), data.states, bad))
            return fail("state '" + bad + "' is not a whole number of at least -1");
        if (static_cast<int>(data.states.size()) != numParams)
            return fail("has " + std::to_string(data.states.size()) + " states, the parameter list has " +
                        std::to_string(numParams));
        info->SetPresetData(data);
        presets.push_back(std::move(info));
    }
    m_presets = std::move(presets);
    return true;
}

bool CPresetsManager::offered(const CPresetInfo& p, const CPublicAlg& alg) const
{
    if (p.GetGenericType() != alg.GetGenericType())
        return false;
    if (p.subComponents.empty())
        return true;
    for (uint32_t c : p.subComponents)
        if (c == alg.GetComponentCode())
            return true;
    return false;
}

const CPresetInfo* CPresetsManager::GetFactoryPreset(const CPublicAlg& alg, long index) const
{
    if (index < 0)
        return nullptr;
    for (const auto& p : m_presets) {
        if (!offered(*p, alg))
            continue;
        if (index-- == 0)
            return p.get();
    }
    return nullptr;
}

long CPresetsManager::GetNumFactoryPresets(const CPublicAlg& alg) const
{
    long n = 0;
    for (const auto& p : m_presets)
        if (offered(*p, alg))
            ++n;
    return n;
}

bool CPresetsManager::GetFactoryPresetName(const CPublicAlg& alg, long index, std::string& name) const
{
    const CPresetInfo* p = GetFactoryPreset(alg, index);
    if (!p)
        return false;
    name = p->GetPresetName();
    return true;
}
