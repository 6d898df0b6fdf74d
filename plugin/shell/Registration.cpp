// Registration.cpp - what the module writes into and removes from the
// registry: its COM classes, its filter keys (which also tell the creation
// routine which component and host kind a class stands for), and the
// installer's extra values.
#include "ClassTable.h"
#include "ModuleExports.h"

#include "com/Guid.h"
#include "registry/Registry.h"
#include "win/WinApi.h"

#include <cctype>
#include <cstring>
#include <string>

namespace k3 {

namespace {

// Major type "auds" and the wildcard sub-type of the pin type keys.
constexpr const char* kAudioMajorType = "{73647561-0000-0010-8000-00AA00389B71}";
constexpr const char* kAnySubtype = "{00000000-0000-0000-0000-000000000000}";
constexpr DWORD kNativeMerit = 0x200000;

// Class names are plain ASCII; the registry's ANSI code page holds them as is.
std::string narrow(const char16_t* text)
{
    std::string out;
    for (; *text; ++text)
        out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key()
    {
        if (h_)
            RegCloseKey(h_);
    }
    LONG create(HKEY parent, const std::string& path)
    {
        return RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                               &h_, nullptr);
    }
    LONG open(HKEY parent, const std::string& path, REGSAM sam)
    {
        return RegOpenKeyExA(parent, path.c_str(), 0, sam, &h_);
    }
    // Text with its terminator, as REG_SZ is normally stored.
    LONG setText(const char* name, const std::string& text)
    {
        return RegSetValueExA(h_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              DWORD(text.size() + 1));
    }
    LONG setBytes(const char* name, DWORD type, const void* data, DWORD size)
    {
        return RegSetValueExA(h_, name, 0, type, static_cast<const BYTE*>(data), size);
    }
    LONG setDword(const char* name, DWORD value) { return setBytes(name, REG_DWORD, &value, sizeof value); }
    HKEY get() const { return h_; }

private:
    HKEY h_ = nullptr;
};

std::string clsidKey(const CFactoryTemplate& t)
{
    return "CLSID\\" + GuidToString(*t.m_ClsID);
}

std::string filterKey(const CFactoryTemplate& t)
{
    return "Filter\\" + GuidToString(*t.m_ClsID);
}

std::string softSynthKey(const CFactoryTemplate& t)
{
    return "Software\\Classes\\MfxSoftSynths\\" + GuidToString(*t.m_ClsID);
}

HRESULT registerComClass(const CFactoryTemplate& t, const std::string& modulePath)
{
    Key cls;
    LONG err = cls.create(HKEY_CLASSES_ROOT, clsidKey(t));
    if (err == ERROR_SUCCESS)
        err = cls.setText(nullptr, narrow(t.m_Name));
    Key server;
    if (err == ERROR_SUCCESS)
        err = server.create(cls.get(), "InprocServer32");
    if (err == ERROR_SUCCESS)
        err = server.setText(nullptr, modulePath);
    if (err == ERROR_SUCCESS)
        err = server.setText("ThreadingModel", "Both");
    return HRESULT_FROM_WIN32(DWORD(err));
}

void registerPin(HKEY pins, const char* name, DWORD direction)
{
    Key pin;
    if (pin.create(pins, name) != ERROR_SUCCESS)
        return;
    pin.setDword("AllowedMany", 0);
    pin.setDword("AllowedZero", 0);
    pin.setDword("Direction", direction);
    pin.setDword("IsRendered", 0);
    Key type;
    type.create(pin.get(), std::string("Types\\") + kAudioMajorType + "\\" + kAnySubtype);
}

// Failures here are not reported: a filter that cannot be described still has
// its COM class, and the host simply does not list it.
void registerFilter(const CFactoryTemplate& t)
{
    const uint32_t kind = t.m_dwFlags & ~uint32_t(KIND_COM_ONLY | KIND_NO_PINS);
    const std::string name = narrow(t.m_Name);

    if ((kind == KIND_NATIVE && !(t.m_dwFlags & KIND_NO_PINS)) || kind == KIND_NATIVE_OFFLINE ||
        kind == KIND_NATIVE_REALTIME || kind == KIND_MFX) {
        Key cls;
        if (cls.create(HKEY_CLASSES_ROOT, clsidKey(t)) == ERROR_SUCCESS) {
            cls.setDword("Merit", kNativeMerit);
            Key pins;
            if (pins.create(cls.get(), "Pins") == ERROR_SUCCESS) {
                registerPin(pins.get(), "In", 0);
                registerPin(pins.get(), "Out", 1);
            }
        }
    }

    if (kind == KIND_MFX) {
        Key synth;
        if (synth.create(HKEY_LOCAL_MACHINE, softSynthKey(t)) == ERROR_SUCCESS)
            synth.setBytes("Description", REG_SZ, name.data(), DWORD(name.size()));
    }

    // A stale key from an older registration is emptied first, so that no
    // value of it survives; one with sub-keys is left as Windows leaves it.
    // The key itself stays: a host that opened it while this registration
    // ran reads the old values or the new ones, where a deleted and
    // recreated key would answer it ERROR_KEY_DELETED.
    Key filter;
    if (filter.create(HKEY_CLASSES_ROOT, filterKey(t)) != ERROR_SUCCESS)
        return;
    DWORD subKeys = 0;
    if (RegQueryInfoKeyA(filter.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        subKeys == 0)
        RegDeleteTreeA(filter.get(), nullptr);
    filter.setText(nullptr, name);
    filter.setText("Version", "5.0");
    if (const char* process = processTextForKind(kind))
        filter.setBytes("Process", REG_SZ, process, DWORD(std::strlen(process)));
    filter.setDword("UniqueID", t.m_dwCode);
}

// The installer hook's buffers: 20 bytes for the value name and its data,
// 5 for the four-character pattern, terminators included.
constexpr size_t kInfoWordMax = 19;
constexpr size_t kPatternMax = 4;

bool patternMatches(const char* pattern, uint32_t code)
{
    for (int i = 0; i < 4; ++i) {
        const char c = char(std::toupper(static_cast<unsigned char>(char(code >> (24 - 8 * i)))));
        const char p = pattern[i];
        if (p != '?' && p != '*' && p != c)
            return false;
    }
    return true;
}

} // namespace

// Both entry points run as one registry transaction: a host that looks the
// classes up while another process registers sees the old entries or the new
// ones, never the Filter keys half rewritten.
HRESULT registerServer()
{
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(moduleInstance(), path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return HRESULT_FROM_WIN32(DWORD(n == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER));
    const std::string modulePath(path, n);

    LONG err = RegistryBeginTransaction();
    if (err != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(DWORD(err));
    HRESULT hr = S_OK;
    HRESULT firstFailure = S_OK;
    for (const CFactoryTemplate& t : g_Templates) {
        hr = registerComClass(t, modulePath);
        if (FAILED(hr) && SUCCEEDED(firstFailure))
            firstFailure = hr;
        if ((t.m_dwFlags & KIND_COM_ONLY) == 0 && t.m_dwFlags != 0)
            registerFilter(t);
    }
    // A class that could not be registered takes the whole registration
    // with it: a later success must not report a half-written one as done.
    if (FAILED(firstFailure)) {
        RegistryRollbackTransaction();
        return firstFailure;
    }
    err = RegistryCommitTransaction();
    return err == ERROR_SUCCESS ? hr : HRESULT_FROM_WIN32(DWORD(err));
}

HRESULT unregisterServer()
{
    // No class of the table carries filter-mapper setup data, so there is no
    // mapper to ask; only the keys written above remain to be removed.
    const LONG begun = RegistryBeginTransaction();
    if (begun != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(DWORD(begun));
    HRESULT hr = S_OK;
    for (const CFactoryTemplate& t : g_Templates) {
        const LONG err = RegDeleteTreeA(HKEY_CLASSES_ROOT, clsidKey(t).c_str());
        if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND)
            hr = HRESULT_FROM_WIN32(DWORD(err));
    }
    for (const CFactoryTemplate& t : g_Templates) {
        RegDeleteTreeA(HKEY_CLASSES_ROOT, filterKey(t).c_str());
        if (t.m_dwFlags == KIND_MFX)
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, softSynthKey(t).c_str());
    }
    const LONG err = RegistryCommitTransaction();
    return err == ERROR_SUCCESS ? hr : HRESULT_FROM_WIN32(DWORD(err));
}

int additionalInfoRegister(const char* commandLine)
{
    if (commandLine == nullptr)
        return -1;
    // Split into at most three blank-separated words. A word longer than its
    // buffer refuses the whole command: cutting it would write a value the
    // installer did not ask for.
    std::string words[3];
    int count = 0;
    const char* p = commandLine;
    while (count < 3) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0')
            break;
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != '\t')
            ++p;
        words[count++].assign(start, p);
    }
    if (count < 2)
        return -1;
    if (words[0].size() > kInfoWordMax || words[1].size() > kInfoWordMax ||
        (count == 3 && words[2].size() > kPatternMax))
        return -1;

    char pattern[kPatternMax + 1] = {};
    const bool havePattern = count == 3;
    for (size_t i = 0; havePattern && i < words[2].size(); ++i)
        pattern[i] = char(std::toupper(static_cast<unsigned char>(words[2][i])));

    // REG_SZ of exactly 20 bytes: the data, its terminator, zero fill.
    char data[kInfoWordMax + 1] = {};
    std::memcpy(data, words[1].data(), words[1].size());

    for (const CFactoryTemplate& t : g_Templates) {
        if ((t.m_dwFlags & ~uint32_t(KIND_COM_ONLY)) == 0)
            continue;
        if (havePattern && !patternMatches(pattern, t.m_dwCode))
            continue;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, filterKey(t).c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            continue;
        RegSetValueExA(key, words[0].c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof data);
        RegCloseKey(key);
    }
    return 0;
}

} // namespace k3
