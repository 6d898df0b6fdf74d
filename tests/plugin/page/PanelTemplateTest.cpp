// What the page reads from and does to a panel template, and where it puts
// the panel's windows.
#include "PageSupport.h"
#include "PanelTemplate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace k3page;

namespace {

// A template built by hand: header (DS_SETFONT), class name, then items.
class TemplateWriter {
public:
    // Writes the fixed header, then the menu, class and title, then the font size and face. The
    // item count is stored before the items exist, so a test must add exactly that many
    // afterwards.
    TemplateWriter(const std::u16string& className, uint16_t itemCount)
    {
        dword(0x40000040);
        dword(0);
        word(itemCount);
        // Position 0, 0 and a size of 103 by 38 dialog units; the page size tests work out their
        // fallback from these two numbers.
        word(0), word(0), word(103), word(38);
        word(0); // no menu
        text(className);
        text(u"");
        word(8);
        text(u"MS Sans Serif");
    }
    void item(const std::u16string& className, const std::u16string& title, uint16_t id)
    {
        // Dialog items start on a four-byte boundary. The padding is written before an item and
        // not after it, so the template ends with its last real byte and the parsed length can
        // equal the buffer size.
        while (bytes.size() % 4)
            bytes.push_back(0);
        dword(0x50000000);
        dword(0);
        word(14), word(7), word(51), word(14), word(id);
        text(className);
        text(title);
        // The count of 2 bytes is followed by one word of data, which a parser must step over to
        // find the next item.
        word(2);
        word(0xABCD); // creation data
    }
    // An item whose class is the marker 0xFFFF and a number, so it has no class name that could be
    // compared or rewritten.
    void ordinalItem(uint16_t ordinal)
    {
        while (bytes.size() % 4)
            bytes.push_back(0);
        dword(0x50000000);
        dword(0);
        word(0), word(0), word(10), word(10), word(1);
        word(0xFFFF), word(ordinal);
        text(u"x");
        word(0);
    }
    std::vector<uint8_t> bytes;

private:
    void word(uint16_t w)
    {
        // Template words are little-endian, low byte first; dword relies on the same order for its
        // two halves.
        bytes.push_back(uint8_t(w));
        bytes.push_back(uint8_t(w >> 8));
    }
    void dword(uint32_t d) { word(uint16_t(d)), word(uint16_t(d >> 16)); }
    void text(const std::u16string& s)
    {
        for (char16_t c : s)
            word(uint16_t(c));
        // Strings end with a zero word, so an empty string still takes two bytes.
        word(0);
    }
};

// Reads UTF-16 text up to its zero word or the end of the buffer. Offsets parsed from the original
// stay valid in a rewritten copy because suffixes are replaced in place, without changing any
// length.
std::u16string nameAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    std::u16string s;
    for (size_t i = offset; i + 1 < bytes.size(); i += 2) {
        const char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}

TEST(PanelTemplate, RewritesTheClassSuffixesOfTheWindowAndOfCWndItemsOnly)
{
    TemplateWriter t(u"K3ClassR4.1", 5);
    t.item(u"Static", u"a", 1);
    // The last four characters are replaced whatever they are, so XYZW becomes R5.0 here. "Cwn" is
    // no CWnd name and stays as it is.
    t.item(u"CWndBitButXYZW", u"!13710", 5000);
    t.item(u"CWndSliderR5.0", u"b", 2);
    t.item(u"Cwn", u"c", 3);
    t.ordinalItem(0x82);
    const auto info = ParseDialogTemplate(t.bytes.data(), t.bytes.size());
    ASSERT_TRUE(info);
    ASSERT_EQ(info->items.size(), 5u);
    EXPECT_EQ(info->length, t.bytes.size());
    EXPECT_EQ(info->cx, 103);
    EXPECT_EQ(info->cy, 38);

    // The rewrite works on a copy, leaving the original bytes for the comparison below.
    std::vector<uint8_t> copy = t.bytes;
    RewriteClassSuffixes(copy, *info);
    EXPECT_EQ(nameAt(copy, info->className.offset), u"K3ClassR5.0");
    const char16_t* expected[] = {u"Static", u"CWndBitButR5.0", u"CWndSliderR5.0", u"Cwn"};
    // The fifth item is left out because it is the ordinal one and has no name to read.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(nameAt(copy, info->items[i].className.offset), expected[i]);
    // Everything else is byte for byte the same.
    size_t differing = 0;
    for (size_t i = 0; i < copy.size(); ++i)
        differing += copy[i] != t.bytes[i];
    // In R4.1 two characters change, 4 to 5 and 1 to 0, and XYZW changes in all four, which makes
    // 2 + 4 = 6. The high bytes are zero before and after.
    EXPECT_EQ(differing, 6u) << "'4.1' -> '5.0' and 'XYZW' -> 'R5.0', one byte per character";
}

TEST(PanelTemplate, FindsThePictureOfTheFirstPictureControl)
{
    TemplateWriter t(u"K3ClassR5.0", 3);
    // The static item has picture-like text but the wrong class, so it must be passed over. Of the
    // two matching items after it, the first wins.
    t.item(u"Static", u"!1", 1);
    t.item(u"CWndBitBut", u"!13711", 5001);
    t.item(u"CWndBitButR5.0", u"!13712", 5002);
    const auto info = ParseDialogTemplate(t.bytes.data(), t.bytes.size());
    ASSERT_TRUE(info);
    // "CWndBitBut" agrees with "CWndBitButR5.0" over its own length.
    EXPECT_EQ(FirstItemTextOfClass(*info, "CWndBitButR5.0"), std::optional<std::string>("!13711"));
    EXPECT_EQ(FirstItemTextOfClass(*info, "CWndSlider"), std::nullopt);
}

TEST(PanelTemplate, PageSizeIsThePicturesOrElseTheTemplatesInPixels)
{
    TemplateWriter withPicture(u"K3ClassR5.0", 1);
    withPicture.item(u"CWndBitButR5.0", u"!13710", 5000);
    TemplateWriter plain(u"K3ClassR5.0", 1);
    // The same picture number on a static control must not count, since the class is checked
    // before the text.
    plain.item(u"Static", u"!13710", 1);
    TemplateWriter noNumber(u"K3ClassR5.0", 1);
    noNumber.item(u"CWndBitButR5.0", u"picture", 5000);
    const auto pictures = [](int id) -> std::optional<SIZE> {
        if (id == 13710)
            return SIZE{559, 305};
        return std::nullopt;
    };
    // Stands for a picture that cannot be loaded although its number was read correctly.
    const auto none = [](int) -> std::optional<SIZE> { return std::nullopt; };
    const struct {
        const char* what;
        // The table refers to the writers above and does not copy them, so they have to stay in
        // scope for the loop.
        const TemplateWriter& t;
        std::function<std::optional<SIZE>(int)> load;
        SIZE expected;
    } table[] = {
        {"picture", withPicture, pictures, {559, 305}},
        // 103 x 38 dialog units: 154.5 and 61.75 pixels, truncated.
        {"no picture control", plain, pictures, {154, 61}},
        {"picture not loadable", withPicture, none, {154, 61}},
        {"no number in the text", noNumber, pictures, {154, 61}},
    };
    for (const auto& t : table) {
        const auto info = ParseDialogTemplate(t.t.bytes.data(), t.t.bytes.size());
        ASSERT_TRUE(info) << t.what;
        const SIZE s = PageSizeOf(*info, "CWndBitButR5.0", t.load);
        EXPECT_EQ(s.cx, t.expected.cx) << t.what;
        EXPECT_EQ(s.cy, t.expected.cy) << t.what;
    }
}

TEST(PanelTemplate, RefusesATemplateCutShort)
{
    TemplateWriter t(u"K3ClassR5.0", 1);
    t.item(u"CWndBitButR5.0", u"!13710", 5000);
    // The cuts fall in different places: nothing at all, inside the 18 bytes of fixed header,
    // inside the class name that spans bytes 20 to 43, and one byte short of the last creation
    // data.
    for (size_t cut : {size_t(0), size_t(10), size_t(40), t.bytes.size() - 1})
        EXPECT_FALSE(ParseDialogTemplate(t.bytes.data(), cut)) << cut;
}

TEST(PanelTemplate, ReadsThePictureNumberAfterLeadingNonDigits)
{
    // At least one character must come before the digits, so "13710" alone has no number. Reading
    // stops at the next non-digit, as in "pic 42x", and a number too large for an int is refused.
    const struct {
        const char* text;
        std::optional<int> id;
    } table[] = {
        {"!13710", 13710}, {"pic 42x", 42}, {"13710", std::nullopt}, {"!", std::nullopt},
        {"", std::nullopt}, {"!99999999999", std::nullopt},
    };
    for (const auto& t : table)
        EXPECT_EQ(PictureIdFromText(t.text), t.id) << t.text;
}

TEST(PanelTemplate, ReadsThePanelFont)
{
    // A missing size falls back to 8, and an empty or null text falls back to the default face as
    // well.
    const struct {
        const char* text;
        const char* face;
        int size;
    } table[] = {
        {"Tahoma, 9", "Tahoma", 9}, {"Verdana,11", "Verdana", 11}, {"Arial", "Arial", 8},
        {"", "MS Sans Serif", 8},   {nullptr, "MS Sans Serif", 8},
    };
    for (const auto& t : table) {
        const PanelFont f = ParsePanelFont(t.text);
        EXPECT_EQ(f.face, t.face);
        EXPECT_EQ(f.size, t.size);
    }
}

TEST(PanelPlacement, ScalesTheCentreAndKeepsTheSize)
{
    // In the second row the centre is (120, 35). Scaled it is (240, 17.5), and taking off half the
    // size and adding 0.5 gives 220.5 and 13, which truncates to (220, 13).
    const struct {
        POINT offset;
        SIZE size;
        float fx, fy;
        POINT expected;
    } table[] = {
        {{100, 0}, {40, 10}, 1.0f, 1.0f, {100, 0}}, // centre 120 x 1.0 - 20 + 0.5
        {{100, 30}, {40, 10}, 2.0f, 0.5f, {220, 13}},
        {{0, 0}, {41, 11}, 1.5f, 1.625f, {10, 3}},
    };
    for (const auto& t : table) {
        const POINT p = ScaledPosition(t.offset, t.size, t.fx, t.fy);
        EXPECT_EQ(p.x, t.expected.x);
        EXPECT_EQ(p.y, t.expected.y);
    }
}

TEST(PanelPlacement, MovesEveryDescendantOfARealPanel)
{
    pagetest::Frame::registerClass();
    pagetest::Frame frame;
    // The panel sits away from the frame's origin, so an offset measured from the wrong window
    // would show in the results.
    const HWND panel = CreateWindowExA(0, "K3PageTestFrame", "", WS_CHILD | WS_VISIBLE, 30, 20, 400, 300,
                                       frame.window(), nullptr, nullptr, nullptr);
    const HWND child = CreateWindowExA(0, "K3PageTestFrame", "", WS_CHILD | WS_VISIBLE, 100, 50, 40, 10, panel,
                                       nullptr, nullptr, nullptr);
    const HWND grandchild = CreateWindowExA(0, "K3PageTestFrame", "", WS_CHILD | WS_VISIBLE, 4, 2, 8, 4, child,
                                            nullptr, nullptr, nullptr);
    ASSERT_TRUE(panel && child && grandchild);
    // Converts the screen position of a window to the client area of its own parent, which is the
    // coordinate system it was created in.
    auto at = [](HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        POINT p{r.left, r.top};
        ScreenToClient(GetParent(w), &p);
        return p;
    };
    // With both factors at 1 the added half is truncated away, 120 - 20 + 0.5 giving 100, so
    // repeated calls do not make the windows drift.
    RepositionDescendants(panel, 1.0f, 1.0f);
    EXPECT_EQ(at(child).x, 100);
    EXPECT_EQ(at(child).y, 50);
    EXPECT_EQ(at(grandchild).x, 4);

    RepositionDescendants(panel, 2.0f, 2.0f);
    EXPECT_EQ(at(child).x, 220);  // (120 x 2) - 20 + 0.5
    EXPECT_EQ(at(child).y, 105);  // (55 x 2) - 5 + 0.5
    // The grandchild (104, 52 from the panel, 8 by 4) goes to 212, 106 from
    // the panel: -8, 1 from its parent's new place, not moved twice.
    EXPECT_EQ(at(grandchild).x, -8);
    EXPECT_EQ(at(grandchild).y, 1);
    // Scaling moves the centre only; the width stays 40 although the factor is 2.
    RECT size{};
    GetWindowRect(child, &size);
    EXPECT_EQ(size.right - size.left, 40);
}

} // namespace
