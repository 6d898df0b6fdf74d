// Fonts and text of k3gdi: the panel's font ("Tahoma, 9" -> height -9,
// proof quality) falls back to a face the system has, measures and draws in
// the text colour inside the box it reports.
#include "GdiCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>

// fontconfig keeps its parsed configuration and the patterns cairo hands it
// for the process's life; the leak checker of the sanitizer builds is told
// so, nothing of ours is excused.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

HFONT PanelFont(int size)
{
    return CreateFont(-size, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Tahoma");
}

// The smallest box around every pixel that is not white.
RECT Ink(const Canvas& c, int width, int height)
{
    RECT ink{width, height, 0, 0};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (c.At(x, y) != kWhite) {
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x + 1);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
    return ink;
}

TEST(GdiText, PanelFontMeasuresAndKeepsItsDescription)
{
    Canvas c(10, 10);
    HFONT font = PanelFont(9);
    ASSERT_NE(font, nullptr);
    LOGFONTA lf;
    ASSERT_EQ(GetObjectA(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -9);
    EXPECT_EQ(lf.lfQuality, PROOF_QUALITY);
    EXPECT_STREQ(lf.lfFaceName, "Tahoma");

    HGDIOBJ previous = SelectObject(c.dc(), font);
    EXPECT_EQ(previous, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(c.dc(), &tm));
    EXPECT_GE(tm.tmHeight, 9);
    EXPECT_LE(tm.tmHeight, 14);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    SIZE one{}, two{};
    ASSERT_TRUE(GetTextExtentPoint32A(c.dc(), "Gain", 4, &one));
    EXPECT_GT(one.cx, 0);
    EXPECT_EQ(one.cy, tm.tmHeight);
    GetTextExtentPoint32A(c.dc(), "GainGain", 8, &two);
    EXPECT_GT(two.cx, one.cx);
    SIZE none{};
    EXPECT_TRUE(GetTextExtentPoint32A(c.dc(), "", 0, &none));
    EXPECT_EQ(none.cx, 0);

    // A bigger font measures bigger; a positive height is the whole cell.
    HFONT big = CreateFontA(30, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "No Such Face At All");
    ASSERT_NE(big, nullptr);
    SelectObject(c.dc(), big);
    SIZE large{};
    GetTextExtentPoint32A(c.dc(), "Gain", 4, &large);
    EXPECT_GT(large.cx, one.cx);
    EXPECT_LE(large.cy, 30);
    EXPECT_GE(large.cy, 26);
    SelectObject(c.dc(), previous);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_TRUE(DeleteObject(big));
}

TEST(GdiText, TextOutDrawsInTheTextColourInsideItsExtent)
{
    Canvas c(120, 40);
    HFONT font = PanelFont(16);
    SelectObject(c.dc(), font);
    SetBkMode(c.dc(), TRANSPARENT);
    EXPECT_EQ(SetTextColor(c.dc(), kRed), kBlack);
    const char* text = "HILL 123";
    SIZE ext{};
    GetTextExtentPoint32A(c.dc(), text, 8, &ext);
    ASSERT_TRUE(TextOutA(c.dc(), 10, 8, text, 8));
    const RECT ink = Ink(c, 120, 40);
    EXPECT_GE(ink.left, 10);
    EXPECT_GE(ink.top, 8);
    EXPECT_LE(ink.right, 10 + ext.cx + 1);
    EXPECT_LE(ink.bottom, 8 + ext.cy);
    EXPECT_GT(ink.right - ink.left, ext.cx / 2);
    EXPECT_GT(c.Count(kRed, 0, 0, 120, 40), 20); // the stems, fully covered
    // Antialiased edges are shades between red and white, never another hue.
    for (int y = ink.top; y < ink.bottom; ++y)
        for (int x = ink.left; x < ink.right; ++x) {
            const COLORREF px = c.At(x, y);
            EXPECT_EQ(GetRValue(px), 255);
            EXPECT_EQ(GetGValue(px), GetBValue(px));
        }

    // Opaque mode fills the extent with the background colour.
    Canvas o(120, 40);
    SelectObject(o.dc(), font);
    SetBkColor(o.dc(), kBlue);
    EXPECT_EQ(GetBkMode(o.dc()), OPAQUE);
    TextOutA(o.dc(), 5, 5, text, 8);
    EXPECT_EQ(o.At(5, 5), kBlue);
    EXPECT_EQ(o.At(5 + ext.cx - 1, 5 + ext.cy - 1), kBlue);
    EXPECT_EQ(o.At(5 + ext.cx, 5), kWhite);

    // Bytes that are not UTF-8 still draw (as replacement characters).
    EXPECT_TRUE(TextOutA(o.dc(), 0, 20, "a\xff\xc3(z\0b", 7));
    SelectObject(c.dc(), GetStockObject(DEFAULT_GUI_FONT));
    SelectObject(o.dc(), GetStockObject(DEFAULT_GUI_FONT));
    DeleteObject(font);
}

TEST(GdiText, DrawTextPlacesAndMeasuresLines)
{
    HFONT font = PanelFont(12);
    const char* text = "&Mid";
    struct Case {
        UINT format;
        bool centred;
    };
    const Case cases[] = {{DT_LEFT | DT_SINGLELINE | DT_VCENTER, false}, {DT_CENTER | DT_SINGLELINE | DT_VCENTER, true}};
    for (const Case& k : cases) {
        Canvas c(100, 40);
        SelectObject(c.dc(), font);
        SetBkMode(c.dc(), TRANSPARENT);
        SIZE ext{};
        GetTextExtentPoint32A(c.dc(), "Mid", 3, &ext);
        RECT calc{0, 0, 0, 0};
        EXPECT_EQ(DrawTextA(c.dc(), text, -1, &calc, k.format | DT_CALCRECT), ext.cy);
        EXPECT_EQ(calc.right, ext.cx); // the '&' only marks the M
        EXPECT_EQ(calc.bottom, ext.cy);
        EXPECT_EQ(c.Count(kWhite, 0, 0, 100, 40), 100 * 40); // measuring draws nothing

        RECT box{0, 0, 100, 40};
        EXPECT_GT(DrawTextA(c.dc(), text, -1, &box, k.format), 0);
        const RECT ink = Ink(c, 100, 40);
        const int top = (40 - ext.cy) / 2;
        EXPECT_GE(ink.top, top);
        EXPECT_LE(ink.bottom, top + ext.cy);
        if (k.centred) {
            EXPECT_GE(ink.left, (100 - ext.cx) / 2);
            EXPECT_LE(ink.right, (100 + ext.cx) / 2 + 1);
        } else {
            EXPECT_LT(ink.left, 3);
        }
        SelectObject(c.dc(), GetStockObject(DEFAULT_GUI_FONT));
    }

    // Right alignment, clipping to the rectangle, several lines.
    Canvas c(100, 60);
    SelectObject(c.dc(), font);
    SetBkColor(c.dc(), kBlue);
    RECT right{0, 0, 60, 20};
    DrawTextA(c.dc(), "Wide text that overflows", -1, &right, DT_RIGHT | DT_SINGLELINE);
    const RECT ink = Ink(c, 100, 60);
    EXPECT_LE(ink.right, 60);
    EXPECT_EQ(ink.left, 0); // opaque background from the left edge
    RECT lines{0, 0, 0, 0};
    TEXTMETRICA tm;
    GetTextMetricsA(c.dc(), &tm);
    EXPECT_EQ(DrawTextA(c.dc(), "one\ntwo\r\nthree", -1, &lines, DT_CALCRECT), 3 * tm.tmHeight);
    RECT wrap{0, 0, 40, 0};
    EXPECT_EQ(DrawTextA(c.dc(), "aa bb cc dd ee", -1, &wrap, DT_CALCRECT | DT_WORDBREAK) % tm.tmHeight, 0);
    EXPECT_GT(wrap.bottom, tm.tmHeight);
    EXPECT_LE(wrap.right, 40);
    EXPECT_EQ(DrawTextA(c.dc(), nullptr, -1, &wrap, 0), 0);
    EXPECT_EQ(DrawTextA(c.dc(), "x", -2, &wrap, 0), 0);
    SelectObject(c.dc(), GetStockObject(DEFAULT_GUI_FONT));
    DeleteObject(font);
}

} // namespace
