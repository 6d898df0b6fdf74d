// com_guid_test.cpp - registry form of GUIDs.
#include "com/Guid.h"

#include <gtest/gtest.h>

namespace {

// Checks that GUIDs turn into registry text and back without loss, in narrow and wide strings.
// Each GuidCase row pairs a GUID with its expected text and runs through both conversions. The
// separate tests cover lower-case input, malformed text and buffers that are too small.
struct GuidCase {
    GUID guid;
    const char* text;
};

const GuidCase kGuidCases[] = {
    {GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
    {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
    // Byte order: Data1..3 big-endian in the text, Data4 bytes as they stand.
    {{0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
     "{73647561-0000-0010-8000-00AA00389B71}"},
    {{0xFEDCBA98, 0x7654, 0x3210, {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78}},
     "{FEDCBA98-7654-3210-0F1E-2D3C4B5A6978}"},
};

class GuidFormat : public ::testing::TestWithParam<GuidCase> {};

TEST_P(GuidFormat, WritesUpperCaseRegistryFormAndParsesItBack)
{
    const GuidCase& c = GetParam();
    EXPECT_EQ(GuidToString(c.guid), c.text);

    char16_t wide[40];
    // 38 characters plus the terminator make 39. The result is asserted because the parsing below
    // reads wide.
    ASSERT_EQ(StringFromGUID2(c.guid, wide, 40), 39);
    EXPECT_EQ(wide[38], u'\0');
    for (int i = 0; i < 38; ++i)
        EXPECT_EQ(wide[i], static_cast<char16_t>(c.text[i])) << i;

    GUID parsed{};
    ASSERT_TRUE(GuidFromString(std::string_view(c.text), &parsed));
    EXPECT_EQ(parsed, c.guid);
    GUID parsedWide{};
    EXPECT_EQ(CLSIDFromString(wide, &parsedWide), S_OK);
    EXPECT_EQ(parsedWide, c.guid);
}

INSTANTIATE_TEST_SUITE_P(Guids, GuidFormat, ::testing::ValuesIn(kGuidCases));

TEST(Guid, ParsingAcceptsLowerCaseHex)
{
    GUID g{};
    ASSERT_TRUE(GuidFromString(std::string_view("{73647561-0000-0010-8000-00aa00389b71}"), &g));
    EXPECT_EQ(GuidToString(g), "{73647561-0000-0010-8000-00AA00389B71}");
}

TEST(Guid, ParsingRejectsAnythingButTheRegistryForm)
{
    // Three of these, the non-hex digit, the plus sign and the misplaced separator, have the right
    // length of 38, so a length check alone would let them through.
    const char* bad[] = {
        "",
        "73647561-0000-0010-8000-00AA00389B71",    // no braces
        "{73647561-0000-0010-8000-00AA00389B71",   // one brace
        "{73647561-0000-0010-8000-00AA00389B7G}",  // not hex
        "{73647561-0000-0010-8000+00AA00389B71}",  // wrong separator
        "{73647561-0000-0010-800000AA-00389B71}",  // separator misplaced
        "{73647561-0000-0010-8000-00AA00389B71} ", // trailing text
        "{73647561-0000-0010-8000-00AA00389B711}", // too long
    };
    // A starting value other than GUID_NULL shows that a failed parse leaves the output untouched.
    const GUID sentinel = IID_IClassFactory;
    for (const char* text : bad) {
        GUID g = sentinel;
        EXPECT_FALSE(GuidFromString(std::string_view(text), &g)) << text;
        EXPECT_EQ(g, sentinel) << text;
    }
    GUID g{};
    EXPECT_EQ(CLSIDFromString(u"{nonsense}", &g), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(nullptr, &g), E_INVALIDARG);
}

TEST(Guid, StringFromGuid2RefusesABufferTooSmall)
{
    char16_t buf[39];
    for (char16_t& c : buf)
        c = u'#';
    // The text itself would fit in 38 but not its terminator, so the call writes nothing and
    // returns 0; 39 is the smallest size that works.
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, buf, 38), 0);
    EXPECT_EQ(buf[0], u'#'); // nothing written
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, nullptr, 39), 0);
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, buf, 39), 39);
}

} // namespace
