// win_test.cpp - module file names, last error, text conversion, message box.
#include "inproc/TestInproc.h"

#include "win/WinApi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

TEST(ModuleFileName, NamesTheModuleThatHoldsAnAddress)
{
    // An address inside the test server gives the server's absolute path.
    void* h = dlopen(K3_TEST_INPROC_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    // Any exported function will do: its address only has to lie inside the loaded library.
    void* entry = dlsym(h, "DllGetClassObject");
    ASSERT_NE(entry, nullptr);
    HMODULE module = ModuleHandleOf(entry);
    EXPECT_EQ(module, ModuleHandleOf(dlsym(h, "DllCanUnloadNow"))); // one handle per module
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, buf, MAX_PATH);
    ASSERT_GT(n, 0u);
    // Built from the returned count, so the comparison also fails if the count included the
    // terminator.
    const std::string serverPath(buf, n);
    EXPECT_EQ(serverPath, std::filesystem::absolute(K3_TEST_INPROC_PATH).string());

    // The executable: by an address in it, and by null.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    // ModuleHandleOf is linked into the test program, so its own address identifies the
    // executable.
    ASSERT_GT(GetModuleFileNameA(ModuleHandleOf(reinterpret_cast<const void*>(&ModuleHandleOf)), buf, MAX_PATH), 0u);
    EXPECT_EQ(std::string(buf), exe);
    ASSERT_GT(GetModuleFileNameA(nullptr, buf, MAX_PATH), 0u);
    EXPECT_EQ(std::string(buf), exe);

    // Too small: cut, terminated, size returned, and the reason left behind.
    char small[8];
    // On truncation the result is the buffer size, 8, although only seven characters and the
    // terminator were stored. A caller detects the cut by a result equal to the size it passed.
    EXPECT_EQ(GetModuleFileNameA(module, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(small), serverPath.substr(0, sizeof small - 1));
    EXPECT_EQ(std::strlen(small), sizeof small - 1);

    // An address in no module.
    int onStack = 0;
    // Clears the error left by the small buffer, so the one checked below must come from this
    // part.
    SetLastError(0);
    // The stack belongs to no loaded module, so the lookup gives null. The same address forced
    // into a handle is refused by GetModuleFileNameA as well.
    EXPECT_EQ(ModuleHandleOf(&onStack), nullptr);
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&onStack), buf, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // Comes last because the handle and the addresses above are valid only while the library stays
    // loaded.
    dlclose(h);
}

TEST(LastError, IsPerThread)
{
    SetLastError(ERROR_MORE_DATA);
    // Starts at 1, so the 0 seen afterwards must have been read by the new thread. The join makes
    // it safe to look at.
    DWORD seen = 1;
    std::thread([&] { seen = GetLastError(); }).join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
}

// One text in both encodings. Both are string objects with a length of their own, so a NUL inside
// counts as a character; name becomes part of the test's name.
struct TextCase {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// Byte and unit counts differ on purpose: the surrogate pair case has 5 bytes but 3 units. The
// literal before "e" is split because e is a hex digit and would be read as part of the escape.
const TextCase kTextCases[] = {
    {"Ascii", "Zerla K3-Shuffler", u"Zerla K3-Shuffler"},
    {"Latin", "Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00FC\u00DFe"},
    {"ThreeByte", "\xE2\x82\xAC 5", u"\u20AC 5"},
    {"SurrogatePair", "\xF0\x9F\x8E\xA7!", u"\U0001F3A7!"},
    {"EmbeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
};

class TextConversion : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextConversion, RoundTripsWithExplicitLengthsAndTerminators)
{
    const TextCase& c = GetParam();
    const int n8 = static_cast<int>(c.utf8.size());
    const int n16 = static_cast<int>(c.utf16.size());

    // A null buffer of size 0 asks for the needed length. With an explicit input length no
    // terminator is counted.
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, c.utf8.data(), n8, nullptr, 0), n16);
    // The filler makes any unit the conversion failed to write show up in the comparison, and the
    // buffer has no room to spare.
    std::u16string wide(static_cast<size_t>(n16), u'#');
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, c.utf8.data(), n8, wide.data(), n16), n16);
    EXPECT_EQ(wide, c.utf16);

    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, c.utf16.data(), n16, nullptr, 0, nullptr, nullptr), n8);
    std::string narrow(static_cast<size_t>(n8), '#');
    // Starts TRUE so that the conversion itself has to clear it.
    BOOL usedDefault = TRUE;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, c.utf16.data(), n16, narrow.data(), n8, nullptr, &usedDefault), n8);
    EXPECT_EQ(narrow, c.utf8);
    EXPECT_FALSE(usedDefault);

    // -1: up to and including the terminator (an embedded NUL ends the text).
    const std::u16string first = c.utf16.substr(0, c.utf16.find(u'\0'));
    // For the embedded NUL case only "a" counts, so the buffer has 2 units and the call must
    // return 2.
    std::u16string terminated(first.size() + 1, u'#');
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, c.utf8.c_str(), -1, terminated.data(), static_cast<int>(terminated.size())),
              static_cast<int>(first.size() + 1));
    EXPECT_EQ(terminated, first + u'\0');

    // One character short: nothing useful, and the reason.
    if (n16 > 1) {
        std::u16string tooSmall(static_cast<size_t>(n16 - 1), u'#');
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.utf8.data(), n8, tooSmall.data(), n16 - 1), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    }
}

// Uses the name field as the suffix, so names must be unique and made of characters allowed in a
// test name.
INSTANTIATE_TEST_SUITE_P(Texts, TextConversion, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameterised suite runs under the prefix Texts/, so this plain suite can share its name
// without mixing fixtures.
TEST(TextConversion, InvalidInputIsReplacedOrRefused)
{
    const char bad[] = "a\xC3(b\xED\xA0\x80" "c\xC0\xAF"; // cut sequence, surrogate, overlong
    char16_t wide[32];
    const int n = MultiByteToWideChar(CP_ACP, 0, bad, -1, wide, 32);
    ASSERT_GT(n, 0);
    // The input length of -1 includes the terminator, so it is the last unit of the result. How
    // many replacement characters appear is left open; finding the c shows that decoding goes on
    // after the bad bytes.
    const std::u16string got(wide, static_cast<size_t>(n));
    EXPECT_EQ(got.front(), u'a');
    EXPECT_NE(got.find(u'\uFFFD'), std::u16string::npos);
    EXPECT_NE(got.find(u'c'), std::u16string::npos);
    EXPECT_EQ(got.back(), u'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bad, -1, wide, 32), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    char out[16];
    BOOL usedDefault = FALSE;
    const int m = WideCharToMultiByte(CP_ACP, 0, lone, -1, out, 16, nullptr, &usedDefault);
    // The lone surrogate turns into the three bytes of U+FFFD, so the result is 1 + 3 + 1 bytes
    // plus the terminator, and the flag reports the replacement.
    EXPECT_EQ(std::string(out, static_cast<size_t>(m)), std::string("x\xEF\xBF\xBDy", 5) + '\0');
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, lone, -1, out, 16, nullptr, nullptr), 0);

    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, wide, 32), 0); // only the UTF-8 code pages
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 1, wide, 32), 0);
}

TEST(MessageBox, WritesCaptionAndTextAndReturnsAtOnce)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "cBaseAmShell::GetPresetName", "Null name passed", MB_OK), IDOK);
    // A null caption is printed as "Error", and the wide text comes out as UTF-8.
    EXPECT_EQ(MessageBoxW(nullptr, u"gr\u00FC\u00DF", nullptr, MB_OK | MB_ICONWARNING), IDOK);
    // Nobody is there to answer, so a yes/no box returns IDYES.
    EXPECT_EQ(MessageBoxA(nullptr, "sure?", "Ask", MB_YESNO), IDYES);
    // Each box is one line with the caption first, although the text comes first in the arguments.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Null name passed: cBaseAmShell::GetPresetName\nError: gr\xC3\xBC\xC3\x9F\nAsk: sure?\n");
}

} // namespace
