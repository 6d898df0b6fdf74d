/*
 * Turns the bytes of a dialog template into a DialogTemplateInfo and works out from it what the
 * page needs. ParseDialogTemplate comes first, with Reader checking every read against the given
 * size. PageSizeOf then chains FirstItemTextOfClass and PictureIdFromText to find the base
 * picture, and RewriteClassSuffixes uses the recorded byte offsets to patch a copy of the same
 * bytes. ParsePanelFont and ScaledPosition need no template.
 */
#include "PanelTemplate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace k3page {

namespace {

// A forward cursor over little-endian data. m_pos never passes m_size, which keeps the subtraction
// in skip from wrapping. A failed read may leave the cursor partway through a field, so the parser
// gives up at the first failure.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool word(uint16_t& out)
    {
        if (m_pos + 2 > m_size)
            return false;
        out = uint16_t(m_data[m_pos] | m_data[m_pos + 1] << 8);
        m_pos += 2;
        return true;
    }
    bool dword(uint32_t& out)
    {
        uint16_t lo = 0, hi = 0;
        if (!word(lo) || !word(hi))
            return false;
        out = uint32_t(lo) | uint32_t(hi) << 16;
        return true;
    }
    bool shortValue(int16_t& out)
    {
        uint16_t w = 0;
        if (!word(w))
            return false;
        out = int16_t(w);
        return true;
    }
    // The first word decides the form: 0xFFFF means that an id follows, 0 is an empty name, and
    // anything else starts a zero-terminated string. The offset is recorded before reading, so it
    // points at that first word.
    bool name(TemplateName& out)
    {
        out = TemplateName{};
        out.offset = m_pos;
        uint16_t first = 0;
        if (!word(first))
            return false;
        if (first == 0xFFFF) {
            out.ordinal = true;
            return word(out.id);
        }
        for (uint16_t c = first; c != 0;) {
            out.text.push_back(char16_t(c));
            if (!word(c))
                return false;
        }
        return true;
    }
    bool skip(size_t n)
    {
        if (n > m_size - m_pos)
            return false;
        m_pos += n;
        return true;
    }
    // Items start on 4-byte boundaries counted from the template's start: position 26 skips 2
    // bytes, position 28 skips none.
    bool alignDword() { return skip((4 - m_pos % 4) % 4); }
    size_t pos() const { return m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

constexpr uint32_t kSetFont = 0x40; // DS_SETFONT

// Writes one byte for each UTF-16 unit, so the length is kept; units outside ASCII become '?'.
std::string narrow(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

} // namespace

std::optional<DialogTemplateInfo> ParseDialogTemplate(const void* data, size_t size)
{
    if (!data)
        return std::nullopt;
    Reader r(static_cast<const uint8_t*>(data), size);
    DialogTemplateInfo info;
    uint32_t exStyle = 0;
    uint16_t count = 0;
    int16_t x = 0, y = 0;
    TemplateName menu, title;
    if (!r.dword(info.style) || !r.dword(exStyle) || !r.word(count) || !r.shortValue(x) || !r.shortValue(y) ||
        !r.shortValue(info.cx) || !r.shortValue(info.cy) || !r.name(menu) || !r.name(info.className) ||
        !r.name(title))
        return std::nullopt;
    // The point size and face name are present only with this style bit. Reading them without it
    // would shift every item that follows.
    if (info.style & kSetFont) {
        uint16_t points = 0;
        TemplateName face;
        if (!r.word(points) || !r.name(face))
            return std::nullopt;
    }
    // Covers a template without items; the loop moves the length on after each item, so padding
    // before a next item is not counted at the end.
    info.length = r.pos();
    for (uint16_t i = 0; i < count; ++i) {
        TemplateItem item;
        uint32_t itemStyle = 0, itemEx = 0;
        uint16_t extra = 0;
        if (!r.alignDword() || !r.dword(itemStyle) || !r.dword(itemEx) || !r.shortValue(item.x) ||
            !r.shortValue(item.y) || !r.shortValue(item.cx) || !r.shortValue(item.cy) || !r.word(item.id) ||
            !r.name(item.className) || !r.name(item.title) || !r.word(extra) || !r.skip(extra))
            return std::nullopt;
        info.items.push_back(std::move(item));
        info.length = r.pos();
    }
    return info;
}

std::optional<std::string> FirstItemTextOfClass(const DialogTemplateInfo& info, const char* className)
{
    const size_t wanted = std::strlen(className);
    for (const TemplateItem& item : info.items) {
        if (item.className.ordinal || item.className.text.empty())
            continue;
        const std::string name = narrow(item.className.text);
        // Comparing over the shorter length lets "CWndBitBut" in a template match a wanted
        // "CWndBitButR5.0".
        const size_t n = std::min(name.size(), wanted);
        if (name.compare(0, n, className, n) == 0)
            return item.title.ordinal ? std::string() : narrow(item.title.text);
    }
    return std::nullopt;
}

SIZE PageSizeOf(const DialogTemplateInfo& info, const char* pictureClass,
                const std::function<std::optional<SIZE>(int id)>& pictureSize)
{
    // A missing item, a title without a usable number and a picture that cannot be measured all
    // end in the template's own size. There 200 by 100 units become 300 by 162, as 162.5 is
    // truncated.
    if (const std::optional<std::string> text = FirstItemTextOfClass(info, pictureClass)) {
        if (const std::optional<int> id = PictureIdFromText(*text)) {
            if (const std::optional<SIZE> size = pictureSize(*id))
                return *size;
        }
    }
    return SIZE{int32_t(float(info.cx) * 1.5f), int32_t(float(info.cy) * 1.625f)};
}

std::optional<int> PictureIdFromText(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] < '0' || text[i] > '9'))
        ++i;
    // A number at the very start is refused as well as a missing one: "BMP_201" gives 201, while
    // "201" and "BMP" give nothing.
    if (i == 0 || i == text.size())
        return std::nullopt;
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 0x7FFFFFFF)
            return std::nullopt;
    }
    return int(value);
}

void RewriteClassSuffixes(std::vector<uint8_t>& copy, const DialogTemplateInfo& info)
{
    static const char16_t kSuffix[4] = {u'R', u'5', u'.', u'0'};
    auto rewrite = [&copy](const TemplateName& name) {
        if (name.ordinal || name.text.size() < 4)
            return;
        // Each character takes two bytes, so an 11-character name at offset 22 has its last four
        // characters at 22 + 7 * 2 = 36, in bytes 36 to 43. The replacement has the same length,
        // so the other offsets in info stay valid.
        const size_t at = name.offset + (name.text.size() - 4) * 2;
        if (at + 8 > copy.size())
            return;
        for (int i = 0; i < 4; ++i) {
            copy[at + 2 * size_t(i)] = uint8_t(kSuffix[i] & 0xFF);
            copy[at + 2 * size_t(i) + 1] = uint8_t(kSuffix[i] >> 8);
        }
    };
    rewrite(info.className);
    for (const TemplateItem& item : info.items) {
        if (item.className.text.rfind(u"CWnd", 0) == 0)
            rewrite(item.className);
    }
}

PanelFont ParsePanelFont(const char* text)
{
    PanelFont font;
    if (!text)
        return font;
    // "Arial, 10" gives Arial at 10 and "Arial" keeps size 8. With nothing before the comma, as in
    // ", 10", both defaults stay.
    const char* comma = std::strchr(text, ',');
    const size_t faceLength = comma ? size_t(comma - text) : std::strlen(text);
    if (faceLength > 0)
        font.face.assign(text, faceLength);
    // "%*c" takes the comma, "%d" skips white space and reads the size.
    if (comma && faceLength > 0) {
        int size = 0;
        if (std::sscanf(comma + 1, "%d", &size) == 1)
            font.size = size;
    }
    return font;
}

POINT ScaledPosition(POINT offset, SIZE size, float fx, float fy)
{
    // The half sizes are whole numbers, and adding 0.5 before the cast rounds a non-negative
    // result to the nearest pixel. Offset 101, width 40 and factor 0.75 give 121 * 0.75 - 20 + 0.5
    // = 71.25, so 71.
    const int32_t halfW = size.cx / 2;
    const int32_t halfH = size.cy / 2;
    POINT p;
    p.x = int32_t(float(offset.x + halfW) * fx - float(halfW) + 0.5f);
    p.y = int32_t(float(offset.y + halfH) * fy - float(halfH) + 0.5f);
    return p;
}

} // namespace k3page
