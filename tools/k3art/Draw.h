// Draw.h - the drawing vocabulary of the panel's pictures: one palette, one
// typeface, and the few shapes every picture is made of.
#ifndef K3_TOOLS_K3ART_DRAW_H
#define K3_TOOLS_K3ART_DRAW_H

#include <cairo.h>

#include <cstdint>

namespace k3art {

struct Rgb {
    double r, g, b;
};

constexpr Rgb Hex(uint32_t v)
{
    return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

// The palette: a dark graphite panel, light keys (the framework draws
// captions in black unless told otherwise), one blue accent (the value texts'
// colour) and amber for automation and the meter readouts.
namespace pal {
constexpr Rgb Panel = Hex(0x1B1E23);
constexpr Rgb PanelLow = Hex(0x16181C);
constexpr Rgb Bar = Hex(0x111316);
constexpr Rgb BarEdge = Hex(0x2A2F36);
constexpr Rgb Group = Hex(0x262A31);
constexpr Rgb GroupEdge = Hex(0x373D46);
constexpr Rgb GroupHi = Hex(0x30353D);
constexpr Rgb Label = Hex(0xB4BDC8);
constexpr Rgb LabelDim = Hex(0x7A8490);
constexpr Rgb Tick = Hex(0x5A6470);
constexpr Rgb TickHi = Hex(0x8C96A2);
constexpr Rgb Well = Hex(0x0D0F13);
constexpr Rgb WellEdge = Hex(0x3A414B);
constexpr Rgb Ink = Hex(0x0A0B0D);
constexpr Rgb Accent = Hex(0x2F8FFF);
constexpr Rgb AccentDeep = Hex(0x1768D8);
constexpr Rgb Amber = Hex(0xF0A000);
constexpr Rgb KeyTop = Hex(0xDCE1E7);
constexpr Rgb KeyBottom = Hex(0xBAC1CA);
constexpr Rgb KeyText = Hex(0x1C1F24);
constexpr Rgb Green = Hex(0x3DDC6B);
constexpr Rgb Yellow = Hex(0xF2C12E);
constexpr Rgb Red = Hex(0xFF4236);
} // namespace pal

enum class Align { Left, Center, Right };

void SetColor(cairo_t* cr, Rgb c, double alpha = 1.0);
void Fill(cairo_t* cr, Rgb c);
void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r);
void VGradient(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom);
// Sets the context's font: DejaVu Sans (condensed when asked), grey
// antialiasing, slight hinting - fixed here so the output never depends on
// the machine's font settings.
void UseFont(cairo_t* cr, double size, bool bold, bool condensed);
double TextWidth(cairo_t* cr, const char* s, double spacing);
// Text on a baseline; `spacing` adds that much after every character.
void Text(cairo_t* cr, const char* s, double x, double baseline, Align a, Rgb c, double spacing = 0.0);
// An engraved label: the text over a one-pixel darker shadow below it.
void Label(cairo_t* cr, const char* s, double x, double baseline, Align a, double size, Rgb c = pal::Label,
           double spacing = 0.6);
// A panel group: rounded, lighter than the panel, with a lit top edge.
void GroupBox(cairo_t* cr, double x0, double y0, double x1, double y1);
// A dark recessed well (value boxes, plots, meters).
void Well(cairo_t* cr, double x, double y, double w, double h, double r);

} // namespace k3art

#endif // K3_TOOLS_K3ART_DRAW_H
