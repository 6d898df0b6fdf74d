// com_hresult_names_test.cpp - every HRESULT the system defines has its name,
// so no error message shows a bare number for a value we know.
#include "com/ComApi.h"
#include "com/Guid.h"
#include "com/HResultNames.h"
#include "dshow/DShowGuids.h"
#include "dshow/Stream.h"
#include "user/WinUser.h"
#include "win/WinApi.h"
#include "win/WinTypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// Keeps the HRESULT name lookup in step with the headers. kConstants pairs values with the name
// HResultName must give and with the constant's own spelling. One test looks up each row, another
// scans the source tree for constant definitions and reports those without a row, and the last
// checks the formatted text. A new constant therefore needs both a row here and a name in the
// lookup.
struct NameCase {
    HRESULT value;
    const char* name;     // what HResultName answers
    const char* constant; // the constant as the headers spell it
};

// The # operator takes the argument as written, without expanding it, so the row keeps the
// constant's spelling even if a header defines it as a macro.
#define NAMED(x) NameCase{x, #x, #x}
#define WIN32_NAMED(e) NameCase{HRESULT_FROM_WIN32(uint32_t(e)), "HRESULT_FROM_WIN32(" #e ")", #e}
// For codes whose HRESULT already has another name. ERROR_ACCESS_DENIED is 5 and becomes
// 0x80070005, the value of E_ACCESSDENIED, so the lookup can give only one of the two; the
// constant field keeps the ERROR_ spelling for the source scan.
#define WIN32_AS(e, n) NameCase{HRESULT_FROM_WIN32(uint32_t(e)), n, #e}

// Every HRESULT constant and every Win32 error code of the platform headers.
const NameCase kConstants[] = {
    NAMED(S_OK), NAMED(S_FALSE), NAMED(E_NOTIMPL), NAMED(E_NOINTERFACE), NAMED(E_POINTER), NAMED(E_ABORT),
    NAMED(E_FAIL), NAMED(E_UNEXPECTED), NAMED(E_ACCESSDENIED), NAMED(E_OUTOFMEMORY), NAMED(E_INVALIDARG),
    NAMED(CLASS_E_NOAGGREGATION), NAMED(CLASS_E_CLASSNOTAVAILABLE), NAMED(REGDB_E_CLASSNOTREG),
    NAMED(CO_E_CLASSSTRING), NAMED(CO_E_ERRORINDLL), NAMED(CO_E_OBJNOTREG),
    NAMED(STG_E_READFAULT), NAMED(STG_E_WRITEFAULT), NAMED(STG_E_MEDIUMFULL), NAMED(STG_E_INVALIDFUNCTION),
    NAMED(STG_E_FILENOTFOUND), NAMED(STG_E_ACCESSDENIED), NAMED(STG_E_INVALIDPOINTER), NAMED(STG_E_SEEKERROR),
    NAMED(VFW_S_NO_STOP_TIME), NAMED(VFW_S_NO_MORE_ITEMS), NAMED(VFW_E_INVALID_FILE_FORMAT),
    NAMED(VFW_E_INVALIDMEDIATYPE), NAMED(VFW_E_ENUM_OUT_OF_SYNC), NAMED(VFW_E_ALREADY_CONNECTED),
    NAMED(VFW_E_NO_ACCEPTABLE_TYPES), NAMED(VFW_E_INVALID_DIRECTION), NAMED(VFW_E_NOT_CONNECTED),
    NAMED(VFW_E_NO_ALLOCATOR), NAMED(VFW_E_RUNTIME_ERROR), NAMED(VFW_E_BUFFER_OVERFLOW), NAMED(VFW_E_BADALIGN),
    NAMED(VFW_E_ALREADY_COMMITTED), NAMED(VFW_E_BUFFERS_OUTSTANDING), NAMED(VFW_E_NOT_COMMITTED),
    NAMED(VFW_E_SIZENOTSET), NAMED(VFW_E_NO_TRANSPORT), NAMED(VFW_E_NOT_FOUND), NAMED(VFW_E_CANNOT_CONNECT),
    NAMED(VFW_E_NOT_STOPPED), NAMED(VFW_E_WRONG_STATE), NAMED(VFW_E_TYPE_NOT_ACCEPTED), NAMED(VFW_E_TIMEOUT),
    NAMED(VFW_E_SAMPLE_TIME_NOT_SET), NAMED(VFW_E_NOT_IN_GRAPH),
    // ERROR_SUCCESS maps to S_OK; three codes share their value with an E_ name.
    WIN32_AS(ERROR_SUCCESS, "S_OK"), WIN32_NAMED(ERROR_FILE_NOT_FOUND), WIN32_NAMED(ERROR_PATH_NOT_FOUND),
    WIN32_AS(ERROR_ACCESS_DENIED, "E_ACCESSDENIED"), WIN32_NAMED(ERROR_INVALID_HANDLE),
    WIN32_NAMED(ERROR_NOT_ENOUGH_MEMORY), WIN32_AS(ERROR_OUTOFMEMORY, "E_OUTOFMEMORY"),
    WIN32_NAMED(ERROR_WRITE_FAULT), WIN32_NAMED(ERROR_READ_FAULT), WIN32_NAMED(ERROR_NOT_SUPPORTED),
    WIN32_AS(ERROR_INVALID_PARAMETER, "E_INVALIDARG"), WIN32_NAMED(ERROR_INSUFFICIENT_BUFFER),
    WIN32_NAMED(ERROR_MOD_NOT_FOUND), WIN32_NAMED(ERROR_PROC_NOT_FOUND), WIN32_NAMED(ERROR_BAD_PATHNAME),
    WIN32_NAMED(ERROR_MORE_DATA), WIN32_NAMED(ERROR_NO_MORE_ITEMS), WIN32_NAMED(ERROR_NOACCESS),
    WIN32_NAMED(ERROR_CANTOPEN), WIN32_NAMED(ERROR_CANTREAD), WIN32_NAMED(ERROR_CANTWRITE),
    WIN32_NAMED(ERROR_REGISTRY_CORRUPT), WIN32_NAMED(ERROR_REGISTRY_IO_FAILED), WIN32_NAMED(ERROR_KEY_DELETED),
    WIN32_NAMED(ERROR_NO_UNICODE_TRANSLATION), WIN32_NAMED(ERROR_INVALID_WINDOW_HANDLE), WIN32_NAMED(ERROR_BUSY),
    WIN32_NAMED(ERROR_TLW_WITH_WSCHILD), WIN32_NAMED(ERROR_CANNOT_FIND_WND_CLASS),
    WIN32_NAMED(ERROR_WINDOW_OF_OTHER_THREAD), WIN32_NAMED(ERROR_CLASS_ALREADY_EXISTS),
    WIN32_NAMED(ERROR_CLASS_DOES_NOT_EXIST), WIN32_NAMED(ERROR_CLASS_HAS_WINDOWS), WIN32_NAMED(ERROR_INVALID_INDEX),
    WIN32_NAMED(ERROR_TRANSACTION_NOT_ACTIVE), WIN32_NAMED(ERROR_TRANSACTION_REQUEST_NOT_VALID),
};

TEST(HResultNames, NameEveryConstantTheHeadersDefine)
{
    for (const NameCase& c : kConstants) {
        const char* name = HResultName(c.value);
        // Fatal, so the test stops at the first value without a name, while a wrong name is
        // recorded and the loop goes on.
        ASSERT_NE(name, nullptr) << c.constant;
        EXPECT_STREQ(name, c.name) << c.constant;
    }
}

// The table above must grow with the headers: any HRESULT constant or Win32
// error code defined anywhere in the system's sources has to be listed.
TEST(HResultNames, TableCoversEveryConstantInTheSources)
{
    std::set<std::string> listed;
    for (const NameCase& c : kConstants)
        listed.insert(c.constant);
    // Group 1 catches an HRESULT constant, group 2 a LONG whose name begins with ERROR_. The
    // equals sign must follow the name, so a constexpr function returning HRESULT does not match.
    const std::regex definition(R"(constexpr\s+(?:HRESULT\s+(\w+)|LONG\s+(ERROR_\w+))\s*=)");
    const std::filesystem::path root = K3_SOURCE_DIR;
    size_t seen = 0;
    for (const char* dir : {"platform", "framework", "plugin", "apps", "util", "Code"}) {
        // recursive_directory_iterator throws on a missing directory, so absent ones are skipped.
        if (!std::filesystem::exists(root / dir))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / dir)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            // The whole file is held in one string because a definition may break across lines,
            // and s must outlive the iterator, whose matches point into it.
            const std::string s = text.str();
            for (std::sregex_iterator m(s.begin(), s.end(), definition), end; m != end; ++m) {
                const std::string name = (*m)[1].matched ? (*m)[1].str() : (*m)[2].str();
                ++seen;
                EXPECT_TRUE(listed.count(name)) << name << " in " << entry.path() << " has no entry";
            }
        }
    }
    // Without this a wrong root would skip each directory and the test would pass having checked
    // nothing.
    EXPECT_GT(seen, 0u) << "no definitions found under " << root;
}

TEST(HResultNames, TextShowsNameBesideTheHexCode)
{
    EXPECT_EQ(HResultText(E_OUTOFMEMORY), "E_OUTOFMEMORY (0x8007000E)");
    // ERROR_MOD_NOT_FOUND is 126, or 0x7E, which lands in the low 16 bits under the prefix 0x8007.
    EXPECT_EQ(HResultText(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)),
              "HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) (0x8007007E)");
    // With no known name the text is the hex code alone, without parentheses.
    EXPECT_EQ(HResultText(static_cast<HRESULT>(0x80001234u)), "0x80001234");
    EXPECT_EQ(HResultName(static_cast<HRESULT>(0x80001234u)), nullptr);
}

} // namespace
