// The persist-stream version header and the CPersistStream mix-in.
#include "dshow/PersistStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that a version number is written and read as a 24-byte UTF-16 header, and that
// CPersistStream places it before the object's own data. This helper builds expected or malformed
// input, CMemoryStream holds it and can be told to fail, and CWordState is a small persistent
// object with a four-byte body. Save writes the header and then the body; Load goes on to the body
// once the header has been accepted. Reading starts at the stream's current position, so a stream
// just written has to be rewound first.
std::vector<uint8_t> utf16(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        // Low byte first, whatever the machine's own order: U+0661 becomes 61 06.
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

TEST(DShowPersistHeader, WritesElevenDigitsAndABlankInUtf16)
{
    struct Case {
        int version;
        std::u16string text;
    };
    // Eleven places and a blank make 12 characters, or 24 bytes. A minus sign takes one of the
    // eleven places, so -1 is padded to ten digits.
    const Case cases[] = {
        {2, u"00000000002 "},
        {0, u"00000000000 "},
        {2147483647, u"02147483647 "},
        {-1, u"-0000000001 "},
    };
    for (const Case& c : cases) {
        CMemoryStream s;
        ASSERT_EQ(WritePersistHeader(&s, c.version), S_OK);
        EXPECT_EQ(s.Data(), utf16(c.text)) << c.version;
        EXPECT_EQ(s.Data().size(), PERSIST_HEADER_BYTES);
        s.Rewind();
        // A value that no case uses, so a reader that returned S_OK without storing a version
        // would be noticed.
        int back = 12345;
        EXPECT_EQ(ReadPersistHeader(&s, &back), S_OK);
        EXPECT_EQ(back, c.version);
    }
}

struct ReadCase {
    const char* name;
    std::u16string text;
    HRESULT expected;
    int version;        // when expected is S_OK
    // In bytes, two for each character, with the terminator or the refused character included.
    size_t bytesRead;   // the header reader's consumption
};

class DShowPersistHeaderRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DShowPersistHeaderRead, FollowsTheReadingRules)
{
    const ReadCase& c = GetParam();
    std::vector<uint8_t> bytes = utf16(c.text);
    bytes.push_back(0xAA); // something after the header that must stay unread
    bytes.push_back(0x00);
    CMemoryStream s(bytes);
    int version = -7;
    EXPECT_EQ(ReadPersistHeader(&s, &version), c.expected);
    if (c.expected == S_OK)
        EXPECT_EQ(version, c.version);
    else
        EXPECT_EQ(version, -7) << "no version on failure";
    EXPECT_EQ(s.Position(), c.bytesRead);
}

// A refused character is the last one read: in 000000a0002 the letter is the seventh, hence 14
// bytes. TwelveDigits and BeyondInt32 both stop at 24 for different reasons: the first has a digit
// where the terminator must be, the second ends properly but does not fit an int. EndsWithNul adds
// its terminator separately, because the string constructor would stop at a zero inside the
// literal.
INSTANTIATE_TEST_SUITE_P(
    Rules, DShowPersistHeaderRead,
    ::testing::Values(ReadCase{"Version2", u"00000000002 ", S_OK, 2, 24},
                      ReadCase{"Version1", u"00000000001 ", S_OK, 1, 24},
                      ReadCase{"EndsWithNul", std::u16string(u"7") + char16_t(0), S_OK, 7, 4},
                      ReadCase{"EndsWithTab", u"12\t", S_OK, 12, 6},
                      ReadCase{"EndsWithCr", u"3\r", S_OK, 3, 4},
                      ReadCase{"EndsWithLf", u"4\n", S_OK, 4, 4},
                      ReadCase{"Negative", u"-0000000005 ", S_OK, -5, 24},
                      ReadCase{"Empty", u" ", S_OK, 0, 2},
                      ReadCase{"LetterAmongDigits", u"000000a0002 ", VFW_E_INVALID_FILE_FORMAT, 0, 14},
                      ReadCase{"SignAfterDigits", u"1-", VFW_E_INVALID_FILE_FORMAT, 0, 4},
                      ReadCase{"WideCharacter", u"1\u0661 ", VFW_E_INVALID_FILE_FORMAT, 0, 4},
                      ReadCase{"TwelveDigits", u"000000000002 ", VFW_E_INVALID_FILE_FORMAT, 0, 24},
                      ReadCase{"BeyondInt32", u"99999999999 ", VFW_E_INVALID_FILE_FORMAT, 0, 24},
                      ReadCase{"BelowInt32", u"-9999999999 ", VFW_E_INVALID_FILE_FORMAT, 0, 24}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(DShowPersistHeader, EndlessDigitsAndTruncationAreRefused)
{
    // A stream of a million digits is refused after the twelfth, not read to its end.
    CMemoryStream endless(utf16(std::u16string(1000000, u'0')));
    int version = 0;
    EXPECT_EQ(ReadPersistHeader(&endless, &version), VFW_E_INVALID_FILE_FORMAT);
    EXPECT_EQ(endless.Position(), 24u);

    struct Case {
        std::vector<uint8_t> bytes;
    };
    // No bytes, half a character, and ten digits without a terminator. Running out of data counts
    // as a format error, not as a read error.
    const Case truncated[] = {{{}}, {{'0'}}, {utf16(u"0000000000")}};
    for (const Case& c : truncated) {
        CMemoryStream s(c.bytes);
        EXPECT_EQ(ReadPersistHeader(&s, &version), VFW_E_INVALID_FILE_FORMAT) << c.bytes.size();
    }

    CMemoryStream faulty(utf16(u"00000000002 "));
    // Six bytes are three characters, so the failure falls inside the header.
    faulty.SetReadFailAfter(6);
    EXPECT_EQ(ReadPersistHeader(&faulty, &version), STG_E_READFAULT) << "a medium failure stays itself";
}

// A persistent object with one 32-bit word of state.
class CWordState : public CPersistStream {
public:
    CWordState() : CPersistStream(nullptr, nullptr) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The tests keep these objects on the stack, so the count is a constant and Release destroys
    // nothing.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = GUID_NULL;
        return S_OK;
    }

    uint32_t word = 0;
    int loadedVersion = -1;
    int softwareVersion = 2;

protected:
    int GetSoftwareVersion() override { return softwareVersion; }
    // The body alone. GetSizeMax adds the 24 header bytes, which gives 28.
    int SizeMax() override { return 4; }
    HRESULT WriteToStream(IStream* s) override { return s->Write(&word, 4, nullptr); }
    HRESULT ReadFromStream(IStream* s) override
    {
        // The header has been parsed by now, so the file's version can decide how the body is
        // read. For a version other than 2, word keeps its value.
        loadedVersion = mPS_dwFileVersion;
        if (mPS_dwFileVersion != 2)
            return S_OK; // other versions carry nothing we read
        return s->Read(&word, 4, nullptr);
    }
};

TEST(DShowPersistStream, SavesHeaderThenBodyAndTracksDirt)
{
    CWordState a;
    a.word = 0x01020304;
    a.SetDirty(TRUE);
    EXPECT_EQ(a.IsDirty(), S_OK);
    CMemoryStream s;
    EXPECT_EQ(a.Save(&s, FALSE), S_OK);
    EXPECT_EQ(a.IsDirty(), S_OK) << "saving without clearDirty leaves the flag";
    EXPECT_EQ(s.Data().size(), 28u);
    EXPECT_EQ(std::vector<uint8_t>(s.Data().begin(), s.Data().begin() + 24), utf16(u"00000000002 "));
    // The word is written as it lies in memory, so this check expects a little-endian machine,
    // where the low byte 0x04 comes first.
    EXPECT_EQ(s.Data()[24], 0x04);

    // Saving to a second stream leaves the first at its 28 bytes for the load below.
    CMemoryStream again;
    EXPECT_EQ(a.Save(&again, TRUE), S_OK);
    EXPECT_EQ(a.IsDirty(), S_FALSE);

    ULARGE_INTEGER size;
    EXPECT_EQ(a.GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 28u);
    EXPECT_EQ(size.HighPart, 0u);

    CWordState b;
    // Made dirty beforehand, so that S_FALSE after the load shows that Load cleared the flag.
    b.SetDirty(TRUE);
    s.Rewind();
    EXPECT_EQ(b.Load(&s), S_OK);
    EXPECT_EQ(b.word, 0x01020304u);
    EXPECT_EQ(b.loadedVersion, 2);
    EXPECT_EQ(b.IsDirty(), S_FALSE) << "a loaded object is clean";
}

TEST(DShowPersistStream, LoadStopsAtABadHeaderAndSaveStopsAtAFailedWrite)
{
    CWordState b;
    CMemoryStream bad(utf16(u"0000000x002 "));
    EXPECT_EQ(b.Load(&bad), VFW_E_INVALID_FILE_FORMAT);
    EXPECT_EQ(b.loadedVersion, -1) << "the body is not read";

    // A header with no body after it. It loads because ReadFromStream returns before reading for
    // version 1.
    CMemoryStream v1(utf16(u"00000000001 "));
    EXPECT_EQ(b.Load(&v1), S_OK);
    EXPECT_EQ(b.loadedVersion, 1);

    CWordState a;
    a.SetDirty(TRUE);
    CMemoryStream full;
    // The limit of 10 stops the save inside the header. The 26 used below lets the 24 header bytes
    // through and stops the body after 2 of its 4. The dirty flag has to survive both, so it may
    // be cleared just after the last write has succeeded.
    full.SetWriteLimit(10);
    EXPECT_EQ(a.Save(&full, TRUE), STG_E_MEDIUMFULL);
    EXPECT_EQ(a.IsDirty(), S_OK) << "a failed save leaves the object dirty";
    CMemoryStream bodyFull;
    bodyFull.SetWriteLimit(26);
    EXPECT_EQ(a.Save(&bodyFull, TRUE), STG_E_MEDIUMFULL);
    EXPECT_EQ(a.IsDirty(), S_OK);
}

} // namespace
