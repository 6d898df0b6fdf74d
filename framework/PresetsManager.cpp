// PresetsManager.cpp - preset records and the factory-preset manager.
#include "PresetsManager.h"

#include "Algorithm.h"
#include "PresetChunkText.h"
#include "ZerlaHelpers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Keeps factory presets parsed from an XML tree and stores user presets as single files in a
// per-user folder. Factory presets are loaded as a whole list, then counted, named and fetched
// through one filter that matches a preset against an algorithm's type and component code. User
// presets bypass that list: they are listed, written and read straight from disk, and the manager
// handles their content as plain text without parsing it. A user preset name must already be in
// its cleaned form before it can become part of a path.
const sPresetData* CPresetInfo::GetStates() const
{
    for (const auto& d : m_data)
        if (d->type == "States")
            return d.get();
    return nullptr;
}

void CPresetInfo::SetFlag(int32_t flag, bool on)
{
    // The flags are packed 32 to a word: flag 33 would be bit 1 of word 1, mask 2. A flag outside
    // the array is ignored here, and GetFlag answers false for it.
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
    // Without an algorithm both codes keep the defaults from their declarations.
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
    // The text "3 -1 7" gives 3, -1, 7. On failure out keeps the states read before the offending
    // token, which goes into bad for the caller's message. Blank text succeeds with no states; the
    // caller's count check decides whether that is acceptable.
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
        // Trailing blanks end here; without this test they would yield an empty last token.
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
    // The old list goes first and the new one is built aside, so any failure leaves the manager
    // with no presets rather than with a partial list. Pointers handed out by GetFactoryPreset are
    // invalid after this call.
    m_presets.clear();
    if (!root || root.GetName() != "PresetXMLTree") {
        error = "factory presets: root element is not PresetXMLTree";
        return false;
    }
    std::vector<std::unique_ptr<CPresetInfo>> presets;
    for (const CXMLElement& el : root.GetChildren("Preset")) {
        std::string where = "factory presets: preset " + std::to_string(presets.size());
        // Captures where by reference, so messages name the preset as soon as its name has been
        // appended below.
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
            // Each pass cuts one comma-separated code: in "abcd, efgh" the first comma is at 4, so
            // the next piece starts at 5 and trimming removes its blank. The loop allows i to
            // equal the size, so a trailing comma still yields a last, empty entry for the code
            // check.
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
        // The header is optional, and so is each of its entries; what is absent keeps the default
        // of the new record.
        if (CXMLElement h = el.GetChild("PresetHeader")) {
            std::string t;
            if (h.GetChildText("PluginName", t))
                info->SetPluginName(t);
            if (h.GetChildText("PluginVersion", t))
                info->SetPluginVersion(t);
            if (h.GetChildText("ReadOnly", t))
                info->SetFlag(ePresetFlagReadOnly, t == "true");
        }
        // The version is read from the root element, so all presets of one tree share it.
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
        // States are matched to parameters by position alone, so a count that differs by even one
        // would make them meaningless.
        if (static_cast<int>(data.states.size()) != numParams)
            return fail("has " + std::to_string(data.states.size()) + " states, the parameter list has " +
                        std::to_string(numParams));
        info->SetPresetData(data);
        presets.push_back(std::move(info));
    }
    m_presets = std::move(presets);
    return true;
}

// The generic type must match in every case. An empty component list then means the preset suits
// any component of that type; otherwise one listed code has to match.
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

// The index counts only the presets offered to alg, in file order. With three presets of which the
// second is not offered, index 1 returns the third. The manager keeps ownership of the result; an
// index past the end gives null.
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

// Uses the same filter as GetFactoryPreset, so the indices from 0 up to one below this count are
// exactly those it can resolve.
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

// ---- user presets ---------------------------------------------------------

std::string CPresetsManager::UserPresetFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME, so the result never depends on
    // the working directory. A HOME of /home/x gives /home/x/.config/k3/presets; with neither
    // usable the result is empty, which callers must test.
    if (xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.config";
    else
        return {};
    return base + "/k3/presets";
}

std::string CPresetsManager::SafeUserPresetName(const std::string& typed)
{
    size_t b = typed.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    size_t e = typed.find_last_not_of(" \t");
    std::string name;
    // Separators and control characters become '_' and leading dots are dropped: "../a" loses both
    // dots, its slash turns into '_' and the result is "_a". A name made only of dots ends up
    // empty.
    for (char ch : typed.substr(b, e - b + 1)) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || ch == '/' || ch == '\\')
            ch = '_';
        if (name.empty() && ch == '.')
            continue;
        name += ch;
    }
    if (name.size() > kUserPresetNameMax) {
        // name[cut] is the first byte to be dropped. If a two-byte character straddles the limit,
        // that byte is its continuation, so cut moves back one and the whole character goes.
        size_t cut = kUserPresetNameMax;
        // Never split a multi-byte character: back up over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    // Cutting to length can expose a blank that was inside the name, so the end is trimmed again.
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    return name;
}

namespace {

// A name is accepted only if cleaning would leave it unchanged. This keeps path separators and
// leading dots out of presetPath, and means callers have to clean typed text themselves first.
bool isUsableName(const std::string& name)
{
    return !name.empty() && CPresetsManager::SafeUserPresetName(name) == name;
}

std::string presetPath(const std::string& folder, const std::string& name)
{
    return folder + "/" + name + CPresetsManager::kUserPresetSuffix;
}

std::string errnoText(int e)
{
    return std::error_code(e, std::generic_category()).message();
}

} // namespace

std::vector<std::string> CPresetsManager::ListUserPresets()
{
    std::vector<std::string> names;
    std::string folder = UserPresetFolder();
    if (folder.empty())
        return names;
    DIR* dir = opendir(folder.c_str());
    // A folder that does not exist yet or cannot be opened simply gives an empty list, with no
    // error.
    if (!dir)
        return names;
    const std::string suffix = kUserPresetSuffix;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_type == DT_DIR)
            continue;
        std::string file = entry->d_name;
        // The size test also rejects a file whose name is nothing but the suffix.
        if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string name = file.substr(0, file.size() - suffix.size());
        // Lists only names that ReadUserPreset would accept; the leading dot of WriteUserPreset's
        // temporary files rules those out.
        if (isUsableName(name))
            names.push_back(name);
    }
    closedir(dir);
    // readdir returns entries in no defined order; the sort compares bytes, so capitals come
    // before small letters.
    std::sort(names.begin(), names.end());
    return names;
}

bool CPresetsManager::WriteUserPreset(const std::string& name, const std::string& text, std::string& error)
{
    if (!isUsableName(name)) {
        error = "The preset name is not usable as a file name.";
        return false;
    }
    std::string folder = UserPresetFolder();
    if (folder.empty()) {
        error = "There is no folder for user presets: neither XDG_CONFIG_HOME nor HOME is an absolute path.";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "Cannot create the preset folder " + folder + ": " + ec.message() + ".";
        return false;
    }
    std::string target = presetPath(folder, name);
    // The text goes to a temporary file in the target's own folder, so the final rename stays
    // within one directory and replaces an older preset in one step. mkstemp fills in the X
    // characters in place, hence the writable buffer.
    std::string temp = folder + "/.tmp-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "Cannot write into the preset folder " + folder + ": " + errnoText(errno) + ".";
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        // write may take fewer bytes than asked, so done advances by what was accepted and the
        // loop goes on from there. An interrupted call is repeated.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // The error number is saved at once because the close and unlink below may overwrite errno.
    int e = ok ? 0 : errno;
    // The data is flushed before the rename, so the preset's name is not moved onto content that
    // failed to reach the disk.
    if (ok && fsync(fd) != 0)
        ok = false, e = errno;
    if (::close(fd) != 0 && ok)
        ok = false, e = errno;
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0)
        ok = false, e = errno;
    if (!ok) {
        ::unlink(temp.c_str());
        error = "Cannot save the preset " + target + ": " + errnoText(e) + ".";
    }
    return ok;
}

bool CPresetsManager::ReadUserPreset(const std::string& name, std::string& text, std::string& error)
{
    text.clear();
    if (!isUsableName(name)) {
        error = "The preset name is not usable as a file name.";
        return false;
    }
    std::string folder = UserPresetFolder();
    if (folder.empty()) {
        error = "There is no folder for user presets: neither XDG_CONFIG_HOME nor HOME is an absolute path.";
        return false;
    }
    std::string path = presetPath(folder, name);
    // Non-blocking open: a FIFO of that name must not hang the panel.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot open the preset " + path + ": " + errnoText(errno) + ".";
        return false;
    }
    struct stat st {};
    // The test looks at the opened descriptor, not the path, so it applies to the very file that
    // is read next.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "The preset " + path + " is not a regular file.";
        return false;
    }
    bool ok = true;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "Cannot read the preset " + path + ": " + errnoText(errno) + ".";
            ok = false;
            break;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        // Checked after every block, so an oversized file stops the loop at no more than one
        // 4096-byte buffer beyond the limit. The limit is the one ParsePresetChunkText applies to
        // its input.
        if (text.size() > kPresetChunkTextMax) {
            error = "The preset " + path + " is too large to be a preset.";
            ok = false;
            break;
        }
    }
    ::close(fd);
    // Text read before a failure is discarded, so callers never receive half a preset.
    if (!ok)
        text.clear();
    return ok;
}
