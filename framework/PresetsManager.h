// PresetsManager.h - preset records (CPresetInfo), the factory-preset
// manager that reads them from the preset resource ("XPST" 1000) and offers
// the ones that fit the running component, and the user's presets as files.
#ifndef K3_FRAMEWORK_PRESETS_MANAGER_H
#define K3_FRAMEWORK_PRESETS_MANAGER_H

#include "zrXML.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class cALGORITHM;

enum EMenuItemType : int32_t {
    eMenuItemNone = 0,
    eMenuItemFactoryPreset = 1,
    eMenuItemUserPreset = 2,
};

enum EPresetInfoFlags : int32_t {
    ePresetFlagReadOnly = 0,
    ePresetFlagFactory = 1,
    ePresetFlagCount
};

// One block of preset data: here always a state vector ("States").
struct sPresetData {
    std::string type;
    std::vector<int32_t> states;
};

class CPresetInfo {
public:
    const std::vector<std::unique_ptr<sPresetData>>& GetPresetDataVec() const { return m_data; }
    void SetPresetData(const sPresetData& data) { m_data.push_back(std::make_unique<sPresetData>(data)); }
    // The first "States" vector, or null.
    const sPresetData* GetStates() const;

    std::string GetPresetName() const { return m_name; }
    void SetPresetName(const std::string& s) { m_name = s; }
    std::string GetPresetVersion() const { return m_version; }
    void SetPresetVersion(const std::string& s) { m_version = s; }
    const std::string& GetGroupType() const { return m_groupType; }
    void SetGroupType(const std::string& s) { m_groupType = s; }
    std::string GetPluginName() const { return m_pluginName; }
    void SetPluginName(const std::string& s) { m_pluginName = s; }
    std::string GetPluginVersion() const { return m_pluginVersion; }
    void SetPluginVersion(const std::string& s) { m_pluginVersion = s; }
    std::string GetInfoString() const { return m_info; }
    void SetInfoString(const std::string& s) { m_info = s; }
    uint32_t GetGenericType() const { return m_genericType; }
    void SetGenericType(uint32_t t) { m_genericType = t; }
    EMenuItemType GetChosenMenuItemType() const { return m_menuItemType; }
    void SetChosenMenuItemType(EMenuItemType t) { m_menuItemType = t; }
    // Bit (flag mod 32) of word (flag / 32).
    void SetFlag(int32_t flag, bool on);
    bool GetFlag(int32_t flag) const;

    // The component codes of SubComp; empty when the preset applies to all.
    std::vector<uint32_t> subComponents;

private:
    std::vector<std::unique_ptr<sPresetData>> m_data;
    std::string m_name, m_version, m_groupType, m_pluginName, m_pluginVersion, m_info;
    uint32_t m_genericType = 0;
    EMenuItemType m_menuItemType = eMenuItemNone;
    uint32_t m_flags[(ePresetFlagCount + 31) / 32] = {};
};

// What the preset manager may know of an algorithm.
class CPublicAlg {
public:
    explicit CPublicAlg(const cALGORITHM* algorithm);
    CPublicAlg(uint32_t componentCode, uint32_t genericType) : m_componentCode(componentCode), m_genericType(genericType) {}
    uint32_t GetComponentCode() const { return m_componentCode; }
    uint32_t GetGenericType() const { return m_genericType; }

private:
    uint32_t m_componentCode = 0;
    uint32_t m_genericType = 0;
};

class CPresetsManager {
public:
    // Reads a preset document (root PresetXMLTree). Each preset needs a Name,
    // a four-character GenericType and a "States" vector of exactly
    // `numParams` whole numbers, each -1 or above. A malformed document answers
    // false with a sentence naming the preset and the fault, and keeps no
    // preset. [any thread, at creation]
    bool LoadFromXML(const CXMLElement& root, int numParams, std::string& error);

    // Presets offered to the algorithm: generic type equal to its own, and no
    // SubComp or a SubComp listing its component code.
    long GetNumFactoryPresets(const CPublicAlg& alg) const;
    bool GetFactoryPresetName(const CPublicAlg& alg, long index, std::string& name) const;
    const CPresetInfo* GetFactoryPreset(const CPublicAlg& alg, long index) const;
    // Every preset read, unfiltered.
    const std::vector<std::unique_ptr<CPresetInfo>>& GetAllPresets() const { return m_presets; }

    // ---- user presets: one file per preset, <folder>/<name>.k3preset,
    // holding the whole-state text (PresetChunkText.h) of one setup. The
    // folder is $XDG_CONFIG_HOME/k3/presets, or $HOME/.config/k3/presets
    // when XDG_CONFIG_HOME is unset, empty or relative; empty when neither
    // gives an absolute folder. [ui thread; nothing here is cached]
    static constexpr const char* kUserPresetSuffix = ".k3preset";
    // The longest name kept, in bytes (a longer one is cut at a character).
    static constexpr size_t kUserPresetNameMax = 64;
    static std::string UserPresetFolder();
    // The file-safe form of a typed name: blanks trimmed at both ends, path
    // separators and control characters replaced by '_', leading dots
    // dropped (so no "." or "..", no hidden file), cut to
    // kUserPresetNameMax bytes. Empty when nothing usable is left.
    static std::string SafeUserPresetName(const std::string& typed);
    // The user presets in the folder, by name (no suffix), sorted. A file
    // whose name is not its own safe form is left out; a malformed content
    // is listed (loading it says what is wrong).
    static std::vector<std::string> ListUserPresets();
    // Writes `text` as preset `name` (which must be a safe name) through a
    // temporary file renamed over the old one, so a reader sees the old or
    // the new preset, never a part. False with a sentence in `error`.
    static bool WriteUserPreset(const std::string& name, const std::string& text, std::string& error);
    // Reads preset `name` (a safe name) into `text`: a regular file of at
    // most kPresetChunkTextMax bytes. False with a sentence in `error`.
    static bool ReadUserPreset(const std::string& name, std::string& text, std::string& error);

private:
    bool offered(const CPresetInfo& p, const CPublicAlg& alg) const;
    std::vector<std::unique_ptr<CPresetInfo>> m_presets;
};

#endif // K3_FRAMEWORK_PRESETS_MANAGER_H
