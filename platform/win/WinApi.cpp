// WinApi.cpp - last error, module names, message box.
#include "WinApi.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {
// Keeps the per-thread error code, finds a module's handle and path from an address inside it by
// asking the dynamic loader, and prints message boxes to stderr. The path lookup reports its
// outcome through that error code, and the wide message box converts its texts to UTF-8 and goes
// through the narrow one.
thread_local DWORD t_lastError = 0;
} // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD err) { t_lastError = err; }

HMODULE ModuleHandleOf(const void* addressInsideModule)
{
    Dl_info info;
    if (!addressInsideModule || dladdr(addressInsideModule, &info) == 0 || !info.dli_fbase)
        return nullptr;
    return info.dli_fbase;
}

namespace {

// The absolute path of the module containing address, or "" if none.
std::string modulePath(const void* address)
{
    std::error_code ec;
    if (address) {
        Dl_info info;
        link_map* map = nullptr;
        if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map)
            return {};
        // The executable's own link map entry has an empty name.
        if (map->l_name && map->l_name[0]) {
            const std::filesystem::path p = std::filesystem::absolute(map->l_name, ec);
            return ec ? std::string(map->l_name) : p.string();
        }
    }
    // Reached for a null address and for an address in the executable itself.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

} // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR buf, DWORD size)
{
    if (!buf && size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string path = modulePath(module);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Equality is already too long, since the terminator needs a byte: a 10-character path with
    // size 10 is cut to 9 characters and returns 10.
    if (path.size() >= size) {
        std::memcpy(buf, path.data(), size - 1);
        buf[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buf, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

int MessageBoxA(HWND /*owner*/, LPCSTR text, LPCSTR caption, UINT type)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "Error", text ? text : "");
    std::fflush(stderr);
    // The low four bits select the button set; the mask drops icon flags, so MB_YESNO |
    // MB_ICONQUESTION (0x24) gives 4.
    switch (type & 0xF) {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}

namespace {
std::string narrow(LPCWSTR text)
{
    if (!text)
        return {};
    // The first call only measures. n counts the terminator, so even an empty text gives 1, and
    // the buffer must hold it until pop_back.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back(); // the terminator
    return out;
}
} // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    const std::string t = narrow(text);
    const std::string c = narrow(caption);
    // A null caption stays null so that MessageBoxA puts "Error" in its place; an empty one is
    // printed as empty.
    return MessageBoxA(owner, t.c_str(), caption ? c.c_str() : nullptr, type);
}
