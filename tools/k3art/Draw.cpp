// The drawing vocabulary shared by every picture.
#include "Draw.h"

#include <cmath>
#include <numbers>
#include <cstring>
#include <string>

namespace k3art {

void SetColor(cairo_t* cr, Rgb c, double alpha)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Paints everything inside the current clip and leaves the current path alone.
void Fill(cairo_t* cr, Rgb c)
{
    SetColor(cr, c);
    cairo_paint(cr);
}

// Only builds the path; the caller fills or strokes it. With y pointing down the arcs run
// clockwise from the top right corner, and cairo joins each to the next with a straight side.
void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    const double k = std::numbers::pi / 180.0;
    // Without a new sub-path, cairo would draw a line from any current point to the first arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -90 * k, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, 90 * k);
    cairo_arc(cr, x + r, y + h - r, r, 90 * k, 180 * k);
    cairo_arc(cr, x + r, y + r, r, 180 * k, 270 * k);
    cairo_close_path(cr);
}

// Sets the source but draws nothing: the caller fills afterwards. Above y0 and below y1 the end
// colours simply continue.
void VGradient(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, p);
    // The context holds its own reference to the pattern, so ours can go at once.
    cairo_pattern_destroy(p);
}

// The font stays on the context until the next call or a cairo_restore, and both TextWidth and
// Text rely on it being set beforehand.
void UseFont(cairo_t* cr, double size, bool bold, bool condensed)
{
    cairo_select_font_face(cr, condensed ? "DejaVu Sans Condensed" : "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
}

namespace {

// One UTF-8 character starting at s; returns its length in bytes.
size_t charLength(const char* s)
{
    // The lead byte's high bits give the length: 0xC3 masks to 0xC0, so 2 bytes; 0xE2 masks to
    // 0xE0, so 3. `s` must point at the start of a character in valid UTF-8.
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0)
        return 2;
    if ((c & 0xF0) == 0xE0)
        return 3;
    return 4;
}

} // namespace

// Measures with the same per-character advances that Text steps by, so the two must change
// together or centred and right-aligned text shifts.
double TextWidth(cairo_t* cr, const char* s, double spacing)
{
    if (spacing == 0.0) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, s, &e);
        return e.x_advance;
    }
    double w = 0;
    size_t n = 0;
    for (const char* p = s; *p; p += n) {
        n = charLength(p);
        const std::string one(p, n);
        cairo_text_extents_t e;
        cairo_text_extents(cr, one.c_str(), &e);
        w += e.x_advance + spacing;
    }
    // The gap after the last character does not count: three advances of 5 with spacing 0.3 make
    // 15.9, less 0.3, so 15.6. An empty string gives 0.
    return w > 0 ? w - spacing : 0;
}

void Text(cairo_t* cr, const char* s, double x, double baseline, Align a, Rgb c, double spacing)
{
    const double w = TextWidth(cr, s, spacing);
    double left = x;
    if (a == Align::Center)
        left = x - w / 2;
    else if (a == Align::Right)
        left = x - w;
    // Whole pixels keep the stems of small capitals crisp.
    left = std::round(left);
    SetColor(cr, c);
    // Unspaced text goes to cairo in one call, matching the whole-string measurement in TextWidth.
    if (spacing == 0.0) {
        cairo_move_to(cr, left, baseline);
        cairo_show_text(cr, s);
        return;
    }
    size_t n = 0;
    for (const char* p = s; *p; p += n) {
        n = charLength(p);
        const std::string one(p, n);
        cairo_text_extents_t e;
        cairo_text_extents(cr, one.c_str(), &e);
        cairo_move_to(cr, left, baseline);
        cairo_show_text(cr, one.c_str());
        left += e.x_advance + spacing;
    }
}

// Leaves its bold condensed font set on the context, so a caller that draws other text next must
// choose its font again.
void Label(cairo_t* cr, const char* s, double x, double baseline, Align a, double size, Rgb c, double spacing)
{
    UseFont(cr, size, true, true);
    // The shadow goes first so that the text covers it. Both calls round the same x, which keeps
    // them exactly aligned.
    Text(cr, s, x, baseline + 1, a, pal::Ink, spacing);
    Text(cr, s, x, baseline, a, c, spacing);
}

void GroupBox(cairo_t* cr, double x0, double y0, double x1, double y1)
{
    // The half-pixel inset centres the one-pixel stroke on whole pixels: edges 6 and 160 put the
    // path at 6.5 and 159.5, and the stroke fills columns 6 and 159.
    RoundRect(cr, x0 + 0.5, y0 + 0.5, x1 - x0 - 1, y1 - y0 - 1, 5);
    // Flat, so that pictures placed on it (slider scales, knob corners) meet
    // it without a seam.
    SetColor(cr, pal::Group);
    // Keeps the path, so the edge is stroked over the same outline.
    cairo_fill_preserve(cr);
    SetColor(cr, pal::GroupEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The lit top edge.
    SetColor(cr, Hex(0x454C56));
    // One row below the border, starting and ending 5 in to clear the rounded corners.
    cairo_move_to(cr, x0 + 5, y0 + 1.5);
    cairo_line_to(cr, x1 - 5, y0 + 1.5);
    cairo_stroke(cr);
}

void Well(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Takes a position and size, unlike GroupBox, which takes two corners; the same half-pixel
    // inset keeps the edge sharp.
    RoundRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, r);
    SetColor(cr, pal::Well);
    cairo_fill_preserve(cr);
    SetColor(cr, pal::WellEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // A shadow inside the top edge makes it read as recessed.
    SetColor(cr, Hex(0x000000), 0.55);
    cairo_move_to(cr, x + r, y + 1.5);
    cairo_line_to(cr, x + w - r, y + 1.5);
    cairo_stroke(cr);
}

} // namespace k3art
