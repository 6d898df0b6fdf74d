// The panel's resources as the module carries them: every picture the layout
// names at its size as a 32 bpp packed DIB, the four dialog templates byte by
// byte, and the panel's strings.
#include "ModuleResources.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks a module's embedded resources by finding them by type and id through FindModuleResource
// and comparing their raw bytes with tables of wanted values. Pictures are tested twice: against
// the size table, and against the ids that the XML layout names, so table, layout and module must
// change together. Dialog templates go through a small forward-only reader whose calls must follow
// the order of the fields in the template. Strings are compared by exact length and content.
struct Size {
    int w, h;
};

// Every picture of the module with its size in pixels.
const std::map<int, Size> kPictures = {
    {100, {50, 19}},     {101, {50, 19}},     {128, {34, 15}},     {129, {17, 20}},    {130, {17, 20}},
    {131, {17, 20}},     {172, {17, 20}},     {132, {22, 19}},     {133, {22, 19}},    {134, {16, 11}},
    {135, {16, 11}},     {210, {30, 20}},     {211, {30, 20}},     {212, {17, 20}},    {213, {17, 20}},
    {198, {17, 20}},     {199, {17, 20}},     {136, {42, 19}},     {137, {42, 19}},    {138, {34, 18}},
    {139, {16, 158}},    {140, {64, 20}},     {141, {64, 20}},     {142, {64, 20}},    {143, {53, 20}},
    {147, {53, 20}},     {148, {53, 20}},     {149, {53, 20}},     {151, {24, 31}},    {152, {24, 31}},
    {153, {24, 31}},     {154, {24, 31}},     {157, {287, 19}},    {158, {287, 19}},   {161, {33, 20}},
    {162, {33, 20}},     {163, {33, 20}},     {164, {33, 20}},     {165, {217, 19}},   {166, {217, 19}},
    {173, {30, 20}},     {174, {30, 20}},     {175, {30, 20}},     {176, {30, 20}},    {190, {63, 20}},
    {191, {63, 20}},     {192, {63, 20}},     {193, {63, 20}},     {194, {17, 20}},    {195, {17, 20}},
    {196, {17, 20}},     {197, {17, 20}},     {10128, {27, 139}},  {10129, {27, 139}}, {10130, {27, 139}},
    {10131, {192, 24}},  {10132, {192, 24}},  {10134, {16, 158}},  {10141, {268, 149}}, {13700, {290, 290}},
    {13710, {559, 305}}, {13711, {487, 304}}, {13712, {263, 155}},
};

// The sliders' shadow images: named by the layout, absent from the module.
const std::set<int> kAbsentShadows = {10135, 10139};

// Building the value from single bytes works at any alignment and on any host byte order. The
// casts come before the shifts so that a high top byte is not shifted into the sign bit of an int.
// Bytes 28 00 00 00 (hex) give 40.
uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

::testing::AssertionResult isPicture(int id, Size want)
{
    ModuleResource r{};
    if (!FindModuleResource(nullptr, "BITMAP", id, &r))
        return ::testing::AssertionFailure() << "bitmap " << id << " missing";
    const auto* b = static_cast<const uint8_t*>(r.data);
    // The size test comes first: it makes the header reads here and below stay inside the
    // resource.
    if (r.size < 40 || le32(b) != 40)
        return ::testing::AssertionFailure() << id << ": no BITMAPINFOHEADER";
    const int32_t w = static_cast<int32_t>(le32(b + 4)), h = static_cast<int32_t>(le32(b + 8));
    if (w != want.w || h != want.h) // positive height: bottom-up
        return ::testing::AssertionFailure() << id << ": " << w << " x " << h << ", want " << want.w << " x "
                                             << want.h;
    if (le16(b + 12) != 1 || le16(b + 14) != 32 || le32(b + 16) != 0)
        return ::testing::AssertionFailure() << id << ": not one plane of 32 bpp BI_RGB";
    // Width and height already equal the positive table values here, so the conversion to size_t
    // cannot wrap.
    const size_t pixels = static_cast<size_t>(w) * h;
    // Rows of 32-bit pixels are multiples of four bytes and need no padding, so the size is exact:
    // 50 x 19 gives 950 pixels and 40 + 3800 = 3840 bytes. This check also bounds the pixel loop
    // below.
    if (r.size != 40 + pixels * 4)
        return ::testing::AssertionFailure() << id << ": " << r.size << " bytes";
    // The fourth byte of a pixel is its alpha, after blue, green and red.
    for (size_t i = 0; i < pixels; ++i)
        if (b[40 + i * 4 + 3] != 255)
            return ::testing::AssertionFailure() << id << ": pixel " << i << " not opaque";
    return ::testing::AssertionSuccess();
}

TEST(PanelPictures, EveryPictureIsAnOpaqueDibOfItsSize)
{
    // EXPECT rather than ASSERT lets one run report every bad picture.
    for (const auto& [id, size] : kPictures)
        EXPECT_TRUE(isPicture(id, size));
}

std::string trimmed(const char* s)
{
    std::string t(s);
    const size_t a = t.find_first_not_of(" \t\r\n");
    const size_t e = t.find_last_not_of(" \t\r\n");
    // Text with nothing but blanks has no first position and must return early. For "\n 134 " the
    // positions are 2 and 4, so three characters from 2 give "134".
    return a == std::string::npos ? std::string() : t.substr(a, e - a + 1);
}

// A missing or malformed layout is recorded as a failure without stopping the caller, which then
// goes on with whatever document it gets, possibly an empty one.
pugi::xml_document layout()
{
    pugi::xml_document doc;
    ModuleResource r{};
    EXPECT_TRUE(FindModuleResource(nullptr, "XGUI", 1000, &r));
    if (r.data) {
        // load_buffer parses a copy, so the resource bytes stay unchanged and the document does
        // not depend on them afterwards.
        EXPECT_TRUE(doc.load_buffer(r.data, r.size));
    }
    return doc;
}

TEST(PanelPictures, EveryImageTheLayoutNamesIsInTheModuleButTheShadows)
{
    const pugi::xml_document doc = layout();
    // The set folds ids that the layout names more than once. Text that is not a number becomes 0,
    // which has no entry in the size table and so fails below.
    std::set<int> named;
    for (pugi::xpath_node n : doc.select_nodes("//Bitmap/ResID"))
        named.insert(std::atoi(trimmed(n.node().child_value()).c_str()));
    // The algorithm's on/off pairs for the clip lights, swap and the inverters.
    for (int id : {134, 135, 210, 211, 212, 213, 198, 199})
        named.insert(id);
    ASSERT_GT(named.size(), kAbsentShadows.size());
    for (int id : named) {
        ModuleResource r{};
        if (kAbsentShadows.count(id)) {
            // Absence is asserted, not just tolerated: adding such an image to the module means
            // taking its id out of the set.
            EXPECT_FALSE(FindModuleResource(nullptr, "BITMAP", id, &r)) << id;
            continue;
        }
        // Requiring a table entry brings each named image under the size and opacity test as well.
        EXPECT_TRUE(kPictures.count(id)) << "bitmap " << id << " has no size in the table";
        EXPECT_TRUE(FindModuleResource(nullptr, "BITMAP", id, &r)) << "bitmap " << id;
    }
}

TEST(PanelPictures, GraphBackgroundFillsTheGraphOnBothPanels)
{
    const pugi::xml_document doc = layout();
    int graphs = 0;
    for (pugi::xpath_node n : doc.select_nodes("//cCONTROLLER[Class/@Type='OffScreenGraph']")) {
        const pugi::xml_node rect = n.node().child("ControlRect");
        const Size s = kPictures.at(10141);
        // Right and bottom are exclusive, so a plain difference is the extent: left 10 and right
        // 278 would be 268 wide.
        EXPECT_EQ(rect.attribute("right").as_int() - rect.attribute("left").as_int(), s.w);
        EXPECT_EQ(rect.attribute("bottom").as_int() - rect.attribute("top").as_int(), s.h);
        ++graphs;
    }
    // The count keeps the test from passing when the query matches nothing.
    EXPECT_EQ(graphs, 2);
}

// ---------------------------------------------------------------------------
// Dialog templates

struct Reader {
    // Borrowed: the resource bytes must outlive the reader.
    const uint8_t* b;
    size_t size;
    size_t at = 0;
    // Stays false after the first short read, so the caller can check it once at the end.
    bool ok = true;
    uint16_t word()
    {
        // A failed read leaves the position alone and returns 0, so later reads fail too.
        if (at + 2 > size) {
            ok = false;
            return 0;
        }
        const uint16_t v = le16(b + at);
        at += 2;
        return v;
    }
    uint32_t dword()
    {
        // The low word is read in its own statement because the order of two calls within one
        // expression is not fixed. Words 0x0444 and 0x4000 give 0x40000444.
        const uint32_t lo = word();
        return lo | static_cast<uint32_t>(word()) << 16;
    }
    // A sz_Or_Ord: "" for none, "#<n>" for an ordinal, else the text (ASCII).
    std::string szOrOrd()
    {
        const uint16_t first = word();
        if (first == 0)
            return "";
        if (first == 0xFFFF)
            return "#" + std::to_string(word());
        std::string s(1, static_cast<char>(first));
        // A short read also returns 0, so the loop ends on truncated data as well as at the
        // terminator.
        for (uint16_t c = word(); ok && c != 0; c = word())
            s += c < 0x80 ? static_cast<char>(c) : '?';
        return s;
    }
};

struct ItemWant {
    uint16_t id;
    const char* text;
    int16_t x, y, cx, cy;
};

// The item is compared only when the item count is 1; a dialog without items leaves it empty.
struct DialogWant {
    int id;
    uint32_t style;
    const char* windowClass;
    int16_t cx, cy;
    int items;
    ItemWant item;
};

TEST(PanelDialogs, TemplatesHoldTheirStyleSizeClassFontAndBitmapButton)
{
    const DialogWant cases[] = {
        {2002, 0x40000444, "", 332, 11, 0, {}},
        {102, 0x40000040, "K3ClassR5.0", 103, 38, 1, {5000, "!13710", 14, 7, 51, 14}},
        {103, 0x40000040, "K3ClassR5.0", 93, 41, 1, {5001, "!13711", 21, 14, 48, 14}},
        {2003, 0x40000040, "K3ClassR5.0", 115, 57, 1, {5002, "!13712", 17, 22, 64, 16}},
    };
    for (const DialogWant& c : cases) {
        SCOPED_TRACE(c.id);
        ModuleResource r{};
        ASSERT_TRUE(FindModuleResource(nullptr, "DIALOG", c.id, &r));
        Reader rd{static_cast<const uint8_t*>(r.data), r.size};
        EXPECT_EQ(rd.dword(), c.style);
        EXPECT_EQ(rd.dword(), 0u); // exStyle
        EXPECT_EQ(rd.word(), c.items);
        EXPECT_EQ(rd.word(), 0); // x
        EXPECT_EQ(rd.word(), 0); // y
        EXPECT_EQ(rd.word(), c.cx);
        EXPECT_EQ(rd.word(), c.cy);
        EXPECT_EQ(rd.szOrOrd(), "");      // menu
        EXPECT_EQ(rd.szOrOrd(), c.windowClass);
        EXPECT_EQ(rd.szOrOrd(), "");      // title
        // The font fields exist only because all four styles contain the bit 0x40 (DS_SETFONT).
        EXPECT_EQ(rd.word(), 8);          // DS_SETFONT: point size
        EXPECT_EQ(rd.szOrOrd(), "MS Sans Serif");
        // All earlier reads are whole words, so the padding is either nothing or two bytes.
        if (c.items == 1) {
            // Items start on a 4-byte boundary of the template, padded with 0.
            while (rd.at % 4 != 0)
                EXPECT_EQ(rd.b[rd.at++], 0);
            EXPECT_EQ(rd.dword(), 0x50000000u); // WS_CHILD | WS_VISIBLE
            EXPECT_EQ(rd.dword(), 0u);
            // Coordinates are signed 16-bit values in the template, while the reader returns
            // unsigned words.
            EXPECT_EQ(static_cast<int16_t>(rd.word()), c.item.x);
            EXPECT_EQ(static_cast<int16_t>(rd.word()), c.item.y);
            EXPECT_EQ(static_cast<int16_t>(rd.word()), c.item.cx);
            EXPECT_EQ(static_cast<int16_t>(rd.word()), c.item.cy);
            EXPECT_EQ(rd.word(), c.item.id);
            EXPECT_EQ(rd.szOrOrd(), "CWndBitButR5.0");
            EXPECT_EQ(rd.szOrOrd(), c.item.text);
            EXPECT_EQ(rd.word(), 0); // no creation data
        }
        EXPECT_TRUE(rd.ok);
        // Together with the flag this pins the length from both sides: the flag catches a template
        // that is too short, the position one with extra bytes.
        EXPECT_EQ(rd.at, r.size); // nothing after the last item
    }
}

// ---------------------------------------------------------------------------
// Strings

TEST(PanelStrings, FontComponentCodesAndProductTitle)
{
    const struct {
        int id;
        const char* text;
    } cases[] = {{50000, "Tahoma, 9"}, {20000, "SHUF"}, {20001, "NIDS"},
                 {20002, "NSHS"},      {20003, "MSXS"}, {30000, "Zerla K3 Stereo Imager"}};
    for (const auto& c : cases) {
        ModuleResource r{};
        ASSERT_TRUE(FindModuleResource(nullptr, "STR", c.id, &r)) << c.id;
        // The string is built from the resource's size, so a stored terminator would count as a
        // character and fail: "SHUF" must take exactly four bytes.
        EXPECT_EQ(std::string(static_cast<const char*>(r.data), r.size), c.text);
    }
}

} // namespace
