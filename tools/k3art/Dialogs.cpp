// Dialog templates of the property page (2002) and the three panels (102,
// 103, 2003), written as the binary DLGTEMPLATE layout: header, menu, class
// and title as sz_Or_Ord, the DS_SETFONT point size and face, then each item
// aligned to 4 bytes from the template start.
#include "Art.h"

#include <cstdint>
#include <string>
#include <vector>

namespace k3art {
namespace {

constexpr uint32_t kWsChild = 0x40000000;
constexpr uint32_t kWsVisible = 0x10000000;
constexpr uint32_t kDsSetFont = 0x00000040;
constexpr uint32_t kDsControl = 0x00000400;
constexpr uint32_t kDs3dLook = 0x00000004;

struct Writer {
    std::vector<uint8_t> b;
    void word(uint16_t v)
    {
        b.push_back(static_cast<uint8_t>(v & 0xFF));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    void dword(uint32_t v)
    {
        word(static_cast<uint16_t>(v & 0xFFFF));
        word(static_cast<uint16_t>(v >> 16));
    }
    // The texts are ASCII, so UTF-16 is each byte widened.
    void text(const std::string& s)
    {
        for (unsigned char c : s)
            word(c);
        word(0);
    }
    void align4()
    {
        while (b.size() % 4 != 0)
            b.push_back(0);
    }
};

struct Item {
    uint16_t id;
    const char* text;
    int16_t x, y, cx, cy;
};

struct Dialog {
    int id;
    uint32_t style;
    const char* windowClass; // null: the default dialog class
    int16_t cx, cy;
    bool hasItem;
    Item item;
};

constexpr Dialog kDialogs[] = {
    {2002, kWsChild | kDsControl | kDs3dLook | kDsSetFont, nullptr, 332, 11, false, {}},
    {102, kWsChild | kDsSetFont, "K3ClassR5.0", 103, 38, true, {5000, "!13710", 14, 7, 51, 14}},
    {103, kWsChild | kDsSetFont, "K3ClassR5.0", 93, 41, true, {5001, "!13711", 21, 14, 48, 14}},
    {2003, kWsChild | kDsSetFont, "K3ClassR5.0", 115, 57, true, {5002, "!13712", 17, 22, 64, 16}},
};

const Dialog* find(int id)
{
    for (const Dialog& d : kDialogs)
        if (d.id == id)
            return &d;
    return nullptr;
}

} // namespace

bool IsDialog(int id)
{
    return find(id) != nullptr;
}

std::vector<uint8_t> DialogTemplate(int id)
{
    const Dialog* d = find(id);
    if (!d)
        return {};
    Writer w;
    w.dword(d->style);
    w.dword(0); // exStyle
    w.word(d->hasItem ? 1 : 0);
    w.word(0); // x
    w.word(0); // y
    w.word(static_cast<uint16_t>(d->cx));
    w.word(static_cast<uint16_t>(d->cy));
    w.word(0); // no menu
    if (d->windowClass)
        w.text(d->windowClass);
    else
        w.word(0);
    w.word(0); // no title
    w.word(8); // point size, then the face
    w.text("MS Sans Serif");
    if (d->hasItem) {
        const Item& it = d->item;
        w.align4();
        w.dword(kWsChild | kWsVisible);
        w.dword(0); // exStyle
        w.word(static_cast<uint16_t>(it.x));
        w.word(static_cast<uint16_t>(it.y));
        w.word(static_cast<uint16_t>(it.cx));
        w.word(static_cast<uint16_t>(it.cy));
        w.word(it.id);
        w.text("CWndBitButR5.0");
        w.text(it.text);
        w.word(0); // no creation data
    }
    return w.b;
}

} // namespace k3art
