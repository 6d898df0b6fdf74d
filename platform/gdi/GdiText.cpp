// GdiText.cpp - fonts (fontconfig faces through cairo's font API) and text
// output. UI thread.
#include "GdiInternal.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <strings.h>
#include <utility>

namespace k3gdi::detail {

namespace {

// Turns a font description into a cairo scaled font plus cached metrics, and measures and draws
// text with it. RealizeFont has to succeed before a font is used, because measuring and drawing
// read both the scaled font and the metrics. The text calls look up the DC and its current font,
// pass the bytes through CleanText, measure with Advance and, when they draw, hand finished lines
// to DrawLine. Colours, background mode and alignment live in the DC's state, so a setter affects
// later drawing and not what is already on the surface.
constexpr const char* kFallbackFace = "DejaVu Sans";
constexpr int kDefaultEm = 11;

// The face itself when fontconfig has it, else the fallback: fontconfig
// would otherwise hand out whatever its substitution rules pick, which
// differs between machines.
std::string ResolveFace(const std::string& name)
{
    if (name.empty())
        return kFallbackFace;
    // Keyed by the exact spelling asked for, and misses are stored as well, so a face installed
    // while the program runs stays unseen for a name already looked up. There is no lock; this
    // relies on the UI thread rule.
    static std::map<std::string, std::string> cache;
    if (auto it = cache.find(name); it != cache.end())
        return it->second;
    bool found = false;
    if (FcPattern* pattern = FcPatternCreate()) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        // FcFontMatch expects a pattern that has been through both substitution steps, so these
        // two calls come first.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            FcChar8* family = nullptr;
            // FcFontMatch hands back the nearest font even when the family is absent, so success
            // alone proves nothing. A font may list several family names, and one match, ignoring
            // case, is enough. The strings belong to the match, so they are compared before it is
            // destroyed.
            for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i)
                found = strcasecmp(reinterpret_cast<const char*>(family), name.c_str()) == 0;
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    return cache[name] = found ? name : kFallbackFace;
}

// Returns a scaled font the caller must destroy, or null. With the identity matrix, `em` is a size
// in pixels. The result keeps its own reference to `face`. Cairo reports failure through an object
// in an error state, not a null pointer, hence the status check.
cairo_scaled_font_t* MakeScaled(cairo_font_face_t* face, double em, cairo_antialias_t antialias, bool hintMetrics)
{
    cairo_matrix_t fontMatrix, ctm;
    cairo_matrix_init_scale(&fontMatrix, em, em);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, antialias);
    cairo_font_options_set_hint_metrics(options, hintMetrics ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &fontMatrix, &ctm, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(scaled);
        return nullptr;
    }
    return scaled;
}

} // namespace

Font::~Font()
{
    if (scaled != nullptr)
        cairo_scaled_font_destroy(scaled);
}

// Builds font.scaled and font.metrics from font.log. On failure both keep their former values,
// since they are replaced only after the new scaled font exists.
bool RealizeFont(Font& font)
{
    LOGFONTA& log = font.log;
    // A caller may have filled all 32 bytes of the name; without this terminator the string
    // conversion below would read past the array.
    log.lfFaceName[LF_FACESIZE - 1] = '\0';
    const std::string face = ResolveFace(log.lfFaceName);
    // The toy font API knows only two weights, so 500 draws normal and 600 bold, while tmWeight
    // still reports the number requested.
    const bool bold = log.lfWeight >= 600;
    cairo_font_face_t* ff = cairo_toy_font_face_create(face.c_str(),
                                                       log.lfItalic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                                       bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    if (cairo_font_face_status(ff) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(ff);
        return false;
    }
    double em = kDefaultEm;
    if (log.lfHeight < 0) {
        // Converted before negating, because the lowest LONG has no positive counterpart. A height
        // of -16 gives an em of 16.
        em = -double(log.lfHeight);
    } else if (log.lfHeight > 0) {
        // A positive height is the cell (ascent + descent).
        if (cairo_scaled_font_t* probe = MakeScaled(ff, 100, CAIRO_ANTIALIAS_GRAY, false)) {
            cairo_font_extents_t e;
            cairo_scaled_font_extents(probe, &e);
            cairo_scaled_font_destroy(probe);
            // The probe at em 100 gives the ratio of cell to em, with metric hinting off so that
            // rounding does not distort it. If ascent + descent is 116, a height of 20 gives 2000
            // / 116 = 17.24, which becomes 17 below.
            if (e.ascent + e.descent > 0)
                em = log.lfHeight * 100.0 / (e.ascent + e.descent);
        }
    }
    em = std::clamp(std::round(em), 1.0, 1000.0);
    const cairo_antialias_t antialias =
        log.lfQuality == NONANTIALIASED_QUALITY ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY;
    cairo_scaled_font_t* scaled = MakeScaled(ff, em, antialias, true);
    cairo_font_extents_t e{};
    if (scaled != nullptr)
        cairo_scaled_font_extents(scaled, &e);
    // A cell height is a limit: the rounded-up ascent and descent must fit.
    for (int tries = 0; scaled != nullptr && log.lfHeight > 0 && em > 1 && tries < 8 &&
                        std::ceil(e.ascent) + std::ceil(e.descent) > log.lfHeight;
         ++tries) {
        // With a height of 20, an ascent of 16 and a descent of 5 make 21, so the em drops by one
        // and `e` is measured again to stay in step with `scaled`. The loop gives up after eight
        // steps or at em 1, so a tiny height can still be exceeded.
        cairo_scaled_font_destroy(scaled);
        em -= 1;
        scaled = MakeScaled(ff, em, antialias, true);
        if (scaled != nullptr)
            cairo_scaled_font_extents(scaled, &e);
    }
    cairo_font_face_destroy(ff);
    if (scaled == nullptr)
        return false;
    if (font.scaled != nullptr)
        cairo_scaled_font_destroy(font.scaled);
    font.scaled = scaled;

    cairo_text_extents_t x;
    cairo_scaled_font_text_extents(scaled, "x", &x);
    TEXTMETRICA& tm = font.metrics;
    tm = TEXTMETRICA{};
    // Ascent and descent are rounded up separately, as in the loop above, so tmHeight is the same
    // sum that was tested against the requested height.
    tm.tmAscent = static_cast<LONG>(std::ceil(e.ascent));
    tm.tmDescent = static_cast<LONG>(std::ceil(e.descent));
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(em));
    tm.tmExternalLeading = std::max<LONG>(0, static_cast<LONG>(std::lround(e.height - e.ascent - e.descent)));
    // The advance of "x" stands in for a true average over the characters.
    tm.tmAveCharWidth = static_cast<LONG>(std::lround(x.x_advance));
    tm.tmMaxCharWidth = static_cast<LONG>(std::ceil(e.max_x_advance));
    tm.tmWeight = log.lfWeight != 0 ? log.lfWeight : FW_NORMAL;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = '?';
    tm.tmBreakChar = ' ';
    tm.tmItalic = log.lfItalic;
    // DrawLine reads the underline and strike-out flags from the metrics, not from the LOGFONTA,
    // so they must be copied here.
    tm.tmUnderlined = log.lfUnderline;
    tm.tmStruckOut = log.lfStrikeOut;
    tm.tmPitchAndFamily = log.lfPitchAndFamily;
    tm.tmCharSet = log.lfCharSet;
    return true;
}

} // namespace k3gdi::detail

using namespace k3gdi::detail;

namespace {

// Valid UTF-8 passes; every byte that starts no valid sequence becomes
// U+FFFD and a NUL a space (cairo reads terminated strings).
std::string CleanText(const char* text, size_t length)
{
    std::string out;
    out.reserve(length);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        const unsigned char c = s[i];
        if (c == 0) {
            out += ' ';
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        size_t n = 0;
        // Range of the first continuation byte, which is narrower after four lead bytes: 0xE0 and
        // 0xF0 would otherwise admit overlong forms, 0xED surrogates, and 0xF4 values above
        // U+10FFFF. The lead bytes 0xC0 and 0xC1 match no branch, leaving n at 0.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        }
        // The last continuation byte, s[i + n], must lie inside the buffer, so a sequence cut off
        // by the end is refused without reading past it.
        bool ok = n > 0 && i + n < length;
        for (size_t k = 1; ok && k <= n; ++k) {
            const unsigned char b = s[i + k];
            ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        }
        if (ok) {
            out.append(reinterpret_cast<const char*>(s + i), n + 1);
            i += n + 1;
        } else {
            out += "\xEF\xBF\xBD";
            // Moves one byte only, so a valid character after a broken sequence survives: E2 82 41
            // gives two U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

// Measures the pen advance, not the inked width, so trailing spaces count. Wrapping, alignment and
// the opaque background all use this number and therefore agree. Cairo wants valid UTF-8, so the
// text must have been through CleanText.
int Advance(const Font& font, const std::string& text)
{
    if (text.empty())
        return 0;
    cairo_text_extents_t e;
    cairo_scaled_font_text_extents(font.scaled, text.c_str(), &e);
    return static_cast<int>(std::lround(e.x_advance));
}

// One line of text with its top-left corner at (x, top), logical
// coordinates, optionally clipped to `clip`.
void DrawLine(Dc& dc, const Font& font, int x, int top, const std::string& text, const RECT* clip)
{
    if (text.empty())
        return;
    const int width = Advance(font, text);
    const TEXTMETRICA& tm = font.metrics;
    Paint p(dc);
    cairo_t* cr = p.cr();
    if (clip != nullptr) {
        // Cairo accepts negative sizes and would cover the mirrored area; clamping to 0 makes an
        // inverted rectangle clip everything away.
        cairo_rectangle(cr, clip->left, clip->top, std::max(0, clip->right - clip->left),
                        std::max(0, clip->bottom - clip->top));
        cairo_clip(cr);
    }
    if (dc.st.bkMode == OPAQUE) {
        SetColour(cr, dc.st.bkColour);
        // Filled before the glyphs, which would otherwise be covered. The box is the advance wide
        // and a full cell high, so the backgrounds of successive lines meet without gaps.
        cairo_rectangle(cr, x, top, width, tm.tmHeight);
        cairo_fill(cr);
    }
    SetColour(cr, dc.st.textColour);
    cairo_set_scaled_font(cr, font.scaled);
    // Cairo places text by its baseline: a top of 10 with an ascent of 12 puts it at 22.
    cairo_move_to(cr, x, double(top) + tm.tmAscent);
    cairo_show_text(cr, text.c_str());
    // cairo_show_text leaves a current point behind; the path is cleared so that the fill below
    // covers just the bars.
    cairo_new_path(cr);
    if (tm.tmUnderlined)
        cairo_rectangle(cr, x, double(top) + tm.tmAscent + 1, width, 1);
    // The bar sits a third of the ascent above the baseline, 4 pixels for an ascent of 12. Both
    // bars use the text colour, still set as the source.
    if (tm.tmStruckOut)
        cairo_rectangle(cr, x, double(top) + tm.tmAscent - tm.tmAscent / 3, width, 1);
    cairo_fill(cr);
}

// Removes the '&' markers ("&&" stays one '&').
std::string StripPrefixes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Steps over the marker and lets the next character be copied unexamined, which is how
        // "&&" yields one '&'. A lone '&' at the end is dropped: "&File && Go&" becomes "File &
        // Go".
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        else if (text[i] == '&')
            continue;
        out += text[i];
    }
    return out;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    // Starts with one line, so empty text is one empty line and "a\n" is two lines; DrawTextA
    // counts both in the height.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // "\r\n" is a single break, whereas "\n\r" makes two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

// Greedy wrap at spaces; a word wider than the line stands alone.
std::vector<std::string> Wrap(const Font& font, const std::string& line, int width)
{
    std::vector<std::string> out;
    std::string current;
    size_t i = 0;
    while (i < line.size()) {
        const size_t space = line.find(' ', i);
        const size_t end = space == std::string::npos ? line.size() : space;
        const std::string word = line.substr(i, end - i);
        const std::string joined = current.empty() ? word : current + " " + word;
        // The joined string is measured whole, spaces included. The emptiness test lets an
        // overlong word start a line without an empty one being pushed before it.
        if (!current.empty() && Advance(font, joined) > width) {
            out.push_back(current);
            current = word;
        } else {
            current = joined;
        }
        // Skips the space. Doubled spaces inside a line produce empty words and so are kept, but
        // spaces at the start of a line vanish because `current` is still empty.
        i = end + 1;
    }
    // Runs for an empty input too, so a blank line still takes up one line of height.
    out.push_back(current);
    return out;
}

} // namespace

HFONT CreateFontIndirectA(const LOGFONTA* log)
{
    if (log == nullptr)
        return nullptr;
    auto f = std::make_unique<Font>();
    // The font works on its own copy, so the caller's structure is neither changed nor needed
    // afterwards.
    f->log = *log;
    if (!RealizeFont(*f))
        return nullptr;
    return Insert(std::move(f));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face)
{
    // The member defaults zero the name, so copying at most 31 characters leaves it terminated,
    // and a null face leaves it empty, which selects the fallback face.
    LOGFONTA log;
    log.lfHeight = height;
    log.lfWidth = width;
    log.lfEscapement = escapement;
    log.lfOrientation = orientation;
    log.lfWeight = weight;
    log.lfItalic = italic != 0;
    log.lfUnderline = underline != 0;
    log.lfStrikeOut = strikeOut != 0;
    log.lfCharSet = static_cast<BYTE>(charSet);
    log.lfOutPrecision = static_cast<BYTE>(outPrecision);
    log.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    log.lfQuality = static_cast<BYTE>(quality);
    log.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face != nullptr)
        std::strncpy(log.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&log);
}

COLORREF SetTextColor(HDC handle, COLORREF colour)
{
    Dc* dc = GetDc(handle);
    // Masking off the top byte means a stored colour can never equal CLR_INVALID, so the previous
    // colour returned is distinct from failure.
    return dc != nullptr ? std::exchange(dc->st.textColour, colour & 0xFFFFFF) : CLR_INVALID;
}

COLORREF GetTextColor(HDC handle)
{
    Dc* dc = GetDc(handle);
    return dc != nullptr ? dc->st.textColour : CLR_INVALID;
}

COLORREF SetBkColor(HDC handle, COLORREF colour)
{
    Dc* dc = GetDc(handle);
    return dc != nullptr ? std::exchange(dc->st.bkColour, colour & 0xFFFFFF) : CLR_INVALID;
}

COLORREF GetBkColor(HDC handle)
{
    Dc* dc = GetDc(handle);
    return dc != nullptr ? dc->st.bkColour : CLR_INVALID;
}

int SetBkMode(HDC handle, int mode)
{
    Dc* dc = GetDc(handle);
    // Modes are 1 and 2, so 0 is free to signal failure; a bad mode leaves the current one in
    // place.
    if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return std::exchange(dc->st.bkMode, mode);
}

int GetBkMode(HDC handle)
{
    Dc* dc = GetDc(handle);
    return dc != nullptr ? dc->st.bkMode : 0;
}

UINT SetTextAlign(HDC handle, UINT align)
{
    Dc* dc = GetDc(handle);
    // Stored unchecked; TextOutA masks out the bits it needs, and DrawTextA goes by its format
    // flags instead.
    return dc != nullptr ? std::exchange(dc->st.textAlign, align) : GDI_ERROR;
}

UINT GetTextAlign(HDC handle)
{
    Dc* dc = GetDc(handle);
    return dc != nullptr ? dc->st.textAlign : GDI_ERROR;
}

BOOL TextOutA(HDC handle, int x, int y, LPCSTR text, int length)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr || length < 0 || (text == nullptr && length > 0))
        return FALSE;
    Font* font = CurrentFont(*dc);
    if (font == nullptr)
        return FALSE;
    const std::string s = CleanText(text, static_cast<size_t>(length));
    const int width = Advance(*font, s);
    // TA_CENTER (6) contains the TA_RIGHT bit (2), and TA_BASELINE (24) the TA_BOTTOM bit (8).
    // Hence the mask with the wider value and the comparison for equality; a plain bit test would
    // take centred text for right-aligned.
    const UINT h = dc->st.textAlign & TA_CENTER;
    const UINT v = dc->st.textAlign & TA_BASELINE;
    // Computed in 64 bits so that extreme coordinates cannot overflow before Pin. With x = 100 and
    // a width of 31, centred text starts at 85 and right-aligned text at 69.
    const int64_t left = h == TA_CENTER ? int64_t(x) - width / 2 : h == TA_RIGHT ? int64_t(x) - width : x;
    const int64_t top = v == TA_BASELINE ? int64_t(y) - font->metrics.tmAscent
                        : v == TA_BOTTOM ? int64_t(y) - font->metrics.tmHeight
                                         : y;
    DrawLine(*dc, *font, Pin(left), Pin(top), s, nullptr);
    return TRUE;
}

int DrawTextA(HDC handle, LPCSTR text, int length, RECT* rect, UINT format)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr || rect == nullptr || text == nullptr || length < -1)
        return 0;
    Font* font = CurrentFont(*dc);
    if (font == nullptr)
        return 0;
    const size_t n = length == -1 ? std::strlen(text) : static_cast<size_t>(length);
    std::string s = CleanText(text, n);
    if ((format & DT_NOPREFIX) == 0)
        s = StripPrefixes(s);
    const int lineHeight = font->metrics.tmHeight;
    const bool single = (format & DT_SINGLELINE) != 0;

    std::vector<std::string> lines;
    if (single) {
        // Each break character becomes its own space, so "\r\n" leaves two. DT_WORDBREAK has no
        // effect in this branch.
        std::replace(s.begin(), s.end(), '\r', ' ');
        std::replace(s.begin(), s.end(), '\n', ' ');
        lines.push_back(s);
    } else {
        for (const std::string& l : SplitLines(s)) {
            if ((format & DT_WORDBREAK) != 0) {
                // The wrap width comes from the caller's rectangle even when only measuring, so
                // rect->right must be set before a DT_CALCRECT call with DT_WORDBREAK.
                for (std::string& w : Wrap(*font, l, rect->right - rect->left))
                    lines.push_back(std::move(w));
            } else {
                lines.push_back(l);
            }
        }
    }
    int widest = 0;
    std::vector<int> widths;
    for (const std::string& l : lines) {
        widths.push_back(Advance(*font, l));
        widest = std::max(widest, widths.back());
    }
    const int total = lineHeight * static_cast<int>(lines.size());
    if ((format & DT_CALCRECT) != 0) {
        // Left and top stay put: three lines of 15 pixels from top 10 give a bottom of 55 and a
        // return value of 45. The right edge follows the widest line and may move either way.
        rect->right = Pin(int64_t(rect->left) + widest);
        rect->bottom = Pin(int64_t(rect->top) + total);
        return total;
    }

    int64_t top = rect->top;
    // Vertical placement applies to single lines only, and centring wins over bottom. For a
    // rectangle from 10 to 50 and a line height of 16, top is (60 - 16) / 2 = 22.
    if (single && (format & DT_VCENTER) != 0)
        top = (int64_t(rect->top) + rect->bottom - lineHeight) / 2;
    else if (single && (format & DT_BOTTOM) != 0)
        top = int64_t(rect->bottom) - lineHeight;
    const RECT* clip = (format & DT_NOCLIP) != 0 ? nullptr : rect;
    for (size_t i = 0; i < lines.size(); ++i) {
        int64_t x = rect->left;
        // Each line is aligned by its own width: 30 pixels centred between 0 and 100 start at 35.
        // Text wider than the rectangle starts left of it and is cut unless DT_NOCLIP is set.
        if ((format & DT_CENTER) != 0)
            x = (int64_t(rect->left) + rect->right - widths[i]) / 2;
        else if ((format & DT_RIGHT) != 0)
            x = int64_t(rect->right) - widths[i];
        DrawLine(*dc, *font, Pin(x), Pin(top + int64_t(i) * lineHeight), lines[i], clip);
    }
    // Continuing that example, the result is 22 + 16 - 10 = 28. The clamp keeps it from going
    // negative when the text ends above rect->top.
    if (single && (format & (DT_VCENTER | DT_BOTTOM)) != 0)
        return static_cast<int>(std::clamp<int64_t>(top + lineHeight - rect->top, 0, kCoordLimit));
    return total;
}

BOOL GetTextExtentPoint32A(HDC handle, LPCSTR text, int length, SIZE* size)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr || size == nullptr || length < 0 || (text == nullptr && length > 0))
        return FALSE;
    Font* font = CurrentFont(*dc);
    if (font == nullptr)
        return FALSE;
    // Line breaks are not split here; the text counts as one line, so cy is a single cell height
    // whatever the string holds, even when it is empty.
    size->cx = Advance(*font, CleanText(text, static_cast<size_t>(length)));
    size->cy = font->metrics.tmHeight;
    return TRUE;
}

BOOL GetTextMetricsA(HDC handle, TEXTMETRICA* metrics)
{
    Dc* dc = GetDc(handle);
    if (dc == nullptr || metrics == nullptr)
        return FALSE;
    Font* font = CurrentFont(*dc);
    if (font == nullptr)
        return FALSE;
    *metrics = font->metrics;
    return TRUE;
}
