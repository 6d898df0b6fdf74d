// Every picture of the module: the three panel backgrounds, the about
// picture, and the images of the controls and tool buttons in each of their
// states. Geometry follows the panel layout (plugin/resources/layout.xml):
// control rectangles are quoted below in panel pixels.
#include "Art.h"
#include "Draw.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace k3art {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// ---------------------------------------------------------------------------
// Keys: every button face. Light faces, because captions and value texts
// drawn by the framework without a colour of their own come out black.

enum class State { Idle, Automated, Selected, Active, On, Disabled };

void Key(cairo_t* cr, int w, int h, State s, Rgb around)
{
    Fill(cr, around);
    const double r = 3;
    Rgb top = pal::KeyTop, bottom = pal::KeyBottom;
    switch (s) {
    case State::Selected:
        top = Hex(0xDCE9FB);
        bottom = Hex(0xB4CCEC);
        break;
    case State::Active:
        top = Hex(0xFAFBFC);
        bottom = Hex(0xDDE3EA);
        break;
    case State::On:
        top = Hex(0x5AA8FF);
        bottom = pal::AccentDeep;
        break;
    case State::Disabled:
        top = Hex(0x7E858E);
        bottom = Hex(0x676D75);
        break;
    default:
        break;
    }
    RoundRect(cr, 0.5, 0.5, w - 1, h - 1, r);
    VGradient(cr, 0, h, top, bottom);
    cairo_fill_preserve(cr);
    SetColor(cr, pal::Ink);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // Lit top edge.
    SetColor(cr, Hex(0xFFFFFF), s == State::Disabled ? 0.15 : 0.55);
    cairo_move_to(cr, r, 1.5);
    cairo_line_to(cr, w - r, 1.5);
    cairo_stroke(cr);

    if (s == State::Selected || s == State::Active) {
        RoundRect(cr, 1.5, 1.5, w - 3, h - 3, r - 1);
        SetColor(cr, pal::Accent);
        cairo_stroke(cr);
    }
    if (s == State::Active) {
        // A lit bar along the bottom: the control is being moved.
        cairo_rectangle(cr, 3, h - 4, w - 6, 2);
        SetColor(cr, pal::Accent);
        cairo_fill(cr);
    }
    if (s == State::Automated) {
        // Automation: an amber dot in the top-right corner and an amber rule.
        cairo_arc(cr, w - 4.5, 4.5, 1.8, 0, 2 * std::numbers::pi);
        SetColor(cr, pal::Amber);
        cairo_fill(cr);
        cairo_rectangle(cr, 3, h - 3, w - 6, 1);
        cairo_fill(cr);
    }
}

void KeyText(cairo_t* cr, const char* s, double cx, double baseline, double size, State st)
{
    UseFont(cr, size, true, true);
    const Rgb c = st == State::On ? Hex(0xFFFFFF) : pal::KeyText;
    Text(cr, s, cx, baseline, Align::Center, c, 0.3);
}

// ---------------------------------------------------------------------------
// Slider knobs. They lie on a group's face, so their corners are its colour.

void KnobBody(cairo_t* cr, double x, double y, double w, double h, State s)
{
    const bool lit = s == State::Active;
    RoundRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 3);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
    const Rgb a = lit ? Hex(0x949EAA) : Hex(0x737C87);
    const Rgb b = lit ? Hex(0x5F6873) : Hex(0x444B54);
    const Rgb c = lit ? Hex(0x7B8591) : Hex(0x5B636D);
    cairo_pattern_add_color_stop_rgb(p, 0, a.r, a.g, a.b);
    cairo_pattern_add_color_stop_rgb(p, 0.5, b.r, b.g, b.b);
    cairo_pattern_add_color_stop_rgb(p, 1, c.r, c.g, c.b);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_fill_preserve(cr);
    SetColor(cr, pal::Ink);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    SetColor(cr, Hex(0xFFFFFF), 0.3);
    cairo_move_to(cr, x + 3, y + 1.5);
    cairo_line_to(cr, x + w - 3, y + 1.5);
    cairo_stroke(cr);
}

Rgb IndicatorColour(State s)
{
    switch (s) {
    case State::Automated:
        return pal::Amber;
    case State::Active:
        return Hex(0xFFFFFF);
    default:
        return Hex(0xE9EDF2);
    }
}

void Ring(cairo_t* cr, double w, double h, State s)
{
    if (s != State::Selected && s != State::Active)
        return;
    RoundRect(cr, 0.5, 0.5, w - 1, h - 1, 3.5);
    SetColor(cr, pal::Accent);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// Vertical fader cap, 24 x 31: grip lines and a lit centre line that marks
// the value.
void VKnob(cairo_t* cr, int w, int h, State s)
{
    Fill(cr, pal::Group);
    KnobBody(cr, 1, 1, w - 2, h - 2, s);
    SetColor(cr, pal::Ink, 0.5);
    for (double y : {7.5, 10.5, 20.5, 23.5}) {
        cairo_move_to(cr, 5, y);
        cairo_line_to(cr, w - 5, y);
    }
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_rectangle(cr, 3, 14.5, w - 6, 2);
    SetColor(cr, IndicatorColour(s));
    cairo_fill(cr);
    if (s == State::Automated) {
        cairo_arc(cr, w - 5, 4.5, 1.6, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
    }
    Ring(cr, w, h, s);
}

// Horizontal fader cap, 33 x 20.
void HKnob(cairo_t* cr, int w, int h, State s)
{
    Fill(cr, pal::Group);
    KnobBody(cr, 1, 1, w - 2, h - 2, s);
    SetColor(cr, pal::Ink, 0.5);
    for (double x : {8.5, 11.5, 21.5, 24.5}) {
        cairo_move_to(cr, x, 5);
        cairo_line_to(cr, x, h - 5);
    }
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_rectangle(cr, 15.5, 3, 2, h - 6);
    SetColor(cr, IndicatorColour(s));
    cairo_fill(cr);
    if (s == State::Automated) {
        cairo_arc(cr, w - 5, 4.5, 1.6, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
    }
    Ring(cr, w, h, s);
}

// ---------------------------------------------------------------------------
// Vertical slider backgrounds, 27 x 139, at the slider's control rectangle.
// The knob (24 x 31) travels 3 px in from the left over the top 135 px, so
// its centre line runs from 15.5 to 119.5 and its centre column is x = 15.

constexpr double kVTrackX = 15;
constexpr double kVTop = 15.5;
constexpr double kVBottom = 119.5;

enum class Scale { Level, Bipolar, Frequency };

void VSliderBack(cairo_t* cr, int w, int h, Scale sc)
{
    Fill(cr, pal::Group);
    // The groove.
    RoundRect(cr, kVTrackX - 2.5, kVTop - 7.5, 5, kVBottom - kVTop + 15, 2.5);
    SetColor(cr, pal::Well);
    cairo_fill_preserve(cr);
    SetColor(cr, Hex(0x424953));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    auto tick = [&](double f, bool major) {
        const double y = std::round(kVTop + (kVBottom - kVTop) * f) + 0.5;
        const double len = major ? 6 : 3.5;
        SetColor(cr, major ? pal::TickHi : pal::Tick);
        cairo_move_to(cr, kVTrackX - 5 - len, y);
        cairo_line_to(cr, kVTrackX - 5, y);
        cairo_move_to(cr, kVTrackX + 5, y);
        cairo_line_to(cr, kVTrackX + 5 + len, y);
        cairo_stroke(cr);
    };
    switch (sc) {
    case Scale::Level:
        for (int i = 0; i <= 10; ++i)
            tick(i / 10.0, i % 5 == 0);
        break;
    case Scale::Bipolar:
        for (int i = 0; i <= 8; ++i)
            tick(i / 8.0, i == 0 || i == 8);
        // The centre, longer and in the accent colour.
        cairo_rectangle(cr, 2, std::round((kVTop + kVBottom) / 2), kVTrackX - 7, 1);
        cairo_rectangle(cr, kVTrackX + 5, std::round((kVTop + kVBottom) / 2), w - kVTrackX - 7, 1);
        SetColor(cr, pal::Accent);
        cairo_fill(cr);
        break;
    case Scale::Frequency:
        // Three decades with their in-between marks, top = highest.
        for (int d = 0; d < 3; ++d)
            for (int m = 1; m <= 9; ++m) {
                const double f = 1.0 - (d + std::log10(static_cast<double>(m))) / 3.0;
                tick(f, m == 1);
            }
        tick(0, true);
        break;
    }
    (void)h;
}

// ---------------------------------------------------------------------------
// Meters, 16 x 158: segments, 0 dB at the top, 30 dB down at the bottom.
// Red above -3 dB, yellow above -9 dB, green below.

Rgb SegmentColour(double db)
{
    if (db > -3)
        return pal::Red;
    if (db > -9)
        return pal::Yellow;
    return pal::Green;
}

void MeterSegments(cairo_t* cr, int w, int h, bool lit)
{
    Fill(cr, pal::Ink);
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    SetColor(cr, Hex(0x2C323A));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (int y = 2; y + 2 <= h - 2; y += 3) {
        const double db = -30.0 * (y + 1.0) / h;
        const Rgb c = SegmentColour(db);
        if (lit) {
            cairo_pattern_t* p = cairo_pattern_create_linear(2, 0, w - 2, 0);
            cairo_pattern_add_color_stop_rgb(p, 0, c.r * 0.8, c.g * 0.8, c.b * 0.8);
            cairo_pattern_add_color_stop_rgb(p, 0.45, std::fmin(1, c.r * 1.1 + 0.08), std::fmin(1, c.g * 1.1 + 0.08),
                                             std::fmin(1, c.b * 1.1 + 0.08));
            cairo_pattern_add_color_stop_rgb(p, 1, c.r * 0.75, c.g * 0.75, c.b * 0.75);
            cairo_set_source(cr, p);
            cairo_pattern_destroy(p);
        } else {
            cairo_set_source_rgb(cr, 0.05 + c.r * 0.14, 0.055 + c.g * 0.14, 0.06 + c.b * 0.14);
        }
        cairo_rectangle(cr, 2, y, w - 4, 2);
        cairo_fill(cr);
    }
}

// Clip light, 16 x 11.
void ClipLight(cairo_t* cr, int w, int h, bool on)
{
    Fill(cr, pal::Group);
    RoundRect(cr, 0.5, 0.5, w - 1, h - 1, 2);
    if (on) {
        cairo_pattern_t* p = cairo_pattern_create_radial(w / 2.0, h / 2.0, 1, w / 2.0, h / 2.0, w / 2.0);
        cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.62, 0.55);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.86, 0.13, 0.09);
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
    } else {
        SetColor(cr, Hex(0x3A1518));
    }
    cairo_fill_preserve(cr);
    SetColor(cr, on ? Hex(0x5C0E0A) : pal::Ink);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    SetColor(cr, Hex(0xFFFFFF), on ? 0.45 : 0.08);
    cairo_move_to(cr, 3, 2.5);
    cairo_line_to(cr, w - 3, 2.5);
    cairo_stroke(cr);
}

// ---------------------------------------------------------------------------
// The stereo graph's plot, 268 x 149. The graph draws into the inner
// rectangle (3, 3)-(264, 136) a square of 1001 x 1001 units: horizontal 500
// is the centre, vertical 0 the bottom, and a vector of length 1000 (0 dB;
// 0 is -24 dB) reaches 500 units sideways once the horizontal axis is
// halved. The grid draws exactly those level contours and directions.

struct Plot {
    double x0, y0, x1, y1;
    double cx() const { return x0 + (x1 - x0) * 500.0 / 1001.0; }
    double cy() const { return y1; }
    // Pixel radii of the contour of level `units`.
    double rx(double units) const { return units * 0.5 * (x1 - x0) / 1001.0; }
    double ry(double units) const { return units * (y1 - y0) / 1001.0; }
    // The point of level `units` in direction phi (0 = straight up = mid,
    // -90 = left side, +90 = right side).
    double px(double units, double phi) const { return cx() + rx(units) * std::sin(phi * kDeg); }
    double py(double units, double phi) const { return cy() - ry(units) * std::cos(phi * kDeg); }
};

void GraphPlot(cairo_t* cr, int w, int h)
{
    Fill(cr, pal::Group);
    Well(cr, 0, 0, w, h, 3);
    const Plot p{3, 3, 264, 136};

    cairo_save(cr);
    cairo_rectangle(cr, 1, 1, w - 2, h - 2);
    cairo_clip(cr);

    // The half disc inside 0 dB, a shade lighter than the plot.
    cairo_save(cr);
    cairo_translate(cr, p.cx(), p.cy());
    cairo_scale(cr, p.rx(1000), p.ry(1000));
    cairo_arc_negative(cr, 0, 0, 1, 0, -std::numbers::pi);
    cairo_restore(cr);
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_radial(p.cx(), p.cy(), 0, p.cx(), p.cy(), p.rx(1000));
    cairo_pattern_add_color_stop_rgb(g, 0, 0.105, 0.12, 0.145);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.075, 0.085, 0.10);
    cairo_set_source(cr, g);
    cairo_pattern_destroy(g);
    cairo_fill(cr);

    cairo_set_line_width(cr, 1);
    // Directions: sides, left, mid, right every 45 degrees, faint ones between.
    for (int phi = -90; phi <= 90; phi += 15) {
        const bool main = phi % 45 == 0;
        if (!main && phi % 15 != 0)
            continue;
        cairo_move_to(cr, p.cx(), p.cy());
        cairo_line_to(cr, p.px(1000, phi), p.py(1000, phi));
        SetColor(cr, main ? Hex(0x343B45) : Hex(0x22272E));
        cairo_stroke(cr);
    }
    // Level contours at -18, -12, -6 and 0 dB.
    for (int db : {-18, -12, -6, 0}) {
        const double u = (db + 24) * 1000.0 / 24.0;
        cairo_save(cr);
        cairo_translate(cr, p.cx(), p.cy());
        cairo_scale(cr, p.rx(u), p.ry(u));
        cairo_arc_negative(cr, 0, 0, 1, 0, -std::numbers::pi);
        cairo_restore(cr);
        SetColor(cr, db == 0 ? Hex(0x4A5461) : Hex(0x2C333C));
        if (db != 0) {
            const double dash[] = {2, 2};
            cairo_set_dash(cr, dash, 2, 0);
        }
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    // The baseline.
    cairo_move_to(cr, p.x0, p.cy() + 0.5);
    cairo_line_to(cr, p.x1, p.cy() + 0.5);
    SetColor(cr, Hex(0x3A424C));
    cairo_stroke(cr);

    // Direction names just outside the 0 dB contour.
    UseFont(cr, 9, true, false);
    const Rgb guide = Hex(0x6E7986);
    Text(cr, "L", p.px(1090, -45) - 1, p.py(1090, -45) + 4, Align::Center, guide);
    Text(cr, "R", p.px(1090, 45) + 1, p.py(1090, 45) + 4, Align::Center, guide);
    Text(cr, "M", p.cx() + 9, p.y0 + 9, Align::Center, guide);
    Text(cr, "S", p.x0 + 5, p.cy() - 4, Align::Center, guide);
    Text(cr, "S", p.x1 - 5, p.cy() - 4, Align::Center, guide);
    // Level names under the baseline, right half.
    UseFont(cr, 7, false, true);
    const Rgb dim = Hex(0x5C6672);
    for (int db : {-18, -12, -6}) {
        char t[8];
        std::snprintf(t, sizeof t, "%d", db);
        Text(cr, t, p.cx() + p.rx((db + 24) * 1000.0 / 24.0), h - 4, Align::Center, dim);
    }
    Text(cr, "0 dB", p.x1 - 1, h - 4, Align::Right, dim);
    Text(cr, "-24", p.cx(), h - 4, Align::Center, dim);
    cairo_restore(cr);
}

// ---------------------------------------------------------------------------
// Panel backgrounds.

struct PanelGeo {
    int w, h;
    int columns;     // vertical sliders, 37 px apart from x = 14
    int leftRight;   // right edge of the left groups
    int graphX;      // left of the graph's control rectangle (268 wide, y 50)
    int hsLeft;      // left of the horizontal sliders' knob range
    int hsRight;     // right of it
    int meterL;      // left meter's x (16 wide); the right one is 47 px further
    bool bassTrim;
    const char* tagline;
};

const char* kColumnNames[] = {"GAIN", "WIDTH", "SHUFFLE", "FREQ"};

void Toolbar(cairo_t* cr, int w)
{
    cairo_rectangle(cr, 0, 0, w, 30);
    VGradient(cr, 0, 30, Hex(0x15171B), pal::Bar);
    cairo_fill(cr);
    cairo_move_to(cr, 0, 29.5);
    cairo_line_to(cr, w, 29.5);
    SetColor(cr, pal::BarEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void PanelFace(cairo_t* cr, int w, int h)
{
    cairo_rectangle(cr, 0, 0, w, h);
    VGradient(cr, 0, h, pal::Panel, pal::PanelLow);
    cairo_fill(cr);
}

// A horizontal slider's groove, drawn into the panel because those sliders
// take their background from it. Knob 33 x 20 with its top at `knobTop`.
void HTrack(cairo_t* cr, const PanelGeo& g, double knobTop, const char* name)
{
    const double cy = knobTop + 10;
    const double x0 = g.hsLeft + 16.5, x1 = g.hsRight - 16.5; // knob centre's range
    RoundRect(cr, g.hsLeft + 2, cy - 2.5, g.hsRight - g.hsLeft - 4, 5, 2.5);
    SetColor(cr, pal::Well);
    cairo_fill_preserve(cr);
    SetColor(cr, Hex(0x424953));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // Ticks above the knob's band: ends and centre longer.
    for (int i = 0; i <= 12; ++i) {
        const double x = std::round(x0 + (x1 - x0) * i / 12.0) + 0.5;
        const bool major = i % 6 == 0;
        cairo_move_to(cr, x, knobTop - (major ? 4 : 2.5));
        cairo_line_to(cr, x, knobTop - 0.5);
        SetColor(cr, major ? pal::TickHi : pal::Tick);
        cairo_stroke(cr);
    }
    Label(cr, name, g.hsLeft - 5, cy + 3, Align::Right, 7.5, pal::Label, 0.1);
}

void Base(cairo_t* cr, const PanelGeo& g)
{
    PanelFace(cr, g.w, g.h);
    Toolbar(cr, g.w);
    const int top = 33, split = 210, lower = 214, bottom = g.h - 7;
    const int midLeft = g.leftRight + 8;
    const int midRight = g.graphX + 268 + 10;
    const int right = g.w - 6;

    // Left: the sliders, then input, polarity and swap (and bass trim).
    GroupBox(cr, 6, top, g.leftRight, split);
    GroupBox(cr, 6, lower, g.leftRight, bottom);
    for (int i = 0; i < g.columns; ++i) {
        const double cx = 14 + 37 * i + 13.5;
        Label(cr, kColumnNames[i], cx, 44.5, Align::Center, 7.5, pal::Label, 0.4);
    }
    Label(cr, "INPUT", 44, 224, Align::Center, 7.5);
    if (g.bassTrim)
        Label(cr, "BASS TRIM", 124.5, 224, Align::Center, 7.5, pal::Label, 0.4);
    // Under the polarity (slashed O) and swap keys.
    Label(cr, "L", 20.5, 283, Align::Center, 7.5, pal::LabelDim, 0);
    Label(cr, "SWAP", 44, 283, Align::Center, 7.5, pal::LabelDim, 0.3);
    Label(cr, "R", 67.5, 283, Align::Center, 7.5, pal::LabelDim, 0);

    // Middle: the stereo graph, then asymmetry and rotation.
    GroupBox(cr, midLeft, top, midRight, split);
    GroupBox(cr, midLeft, lower, midRight, bottom);
    Label(cr, "STEREO FIELD", g.graphX + 134, 44.5, Align::Center, 7.5, pal::Label, 0.8);
    cairo_save(cr);
    cairo_translate(cr, g.graphX, 50);
    cairo_rectangle(cr, 0, 0, 268, 149);
    cairo_clip(cr); // the plot paints its whole surface
    GraphPlot(cr, 268, 149);
    cairo_restore(cr);
    HTrack(cr, g, 222, "ASYMMETRY");
    HTrack(cr, g, 246, "ROTATION");
    UseFont(cr, 7.5, false, true);
    Text(cr, g.tagline, midRight - 8, bottom - 8, Align::Right, Hex(0x5E6874), 0.5);

    // Right: output meters.
    GroupBox(cr, midRight + 8, top, right, bottom);
    const int mL = g.meterL, mR = g.meterL + 47;
    Label(cr, "L", mL + 8, 75, Align::Center, 8.5);
    Label(cr, "R", mR + 8, 75, Align::Center, 8.5);
    // Scale between the meters: 0 dB at the top of the 157 px bar, 30 dB down
    // at its bottom.
    const double scaleX = (mL + 16 + mR) / 2.0;
    UseFont(cr, 7, false, true);
    for (int db = 0; db <= 30; db += 3) {
        const double y = std::round(93 + 157.0 * db / 30.0) + 0.5;
        const bool major = db % 6 == 0;
        SetColor(cr, major ? pal::TickHi : pal::Tick);
        cairo_move_to(cr, mL + 18, y);
        cairo_line_to(cr, mL + 18 + (major ? 4 : 2), y);
        cairo_move_to(cr, mR - 2, y);
        cairo_line_to(cr, mR - 2 - (major ? 4 : 2), y);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        if (major) {
            char t[8];
            std::snprintf(t, sizeof t, "%d", db == 0 ? 0 : -db);
            Text(cr, t, scaleX, y + 2.5, Align::Center, db == 0 ? pal::Label : pal::LabelDim);
        }
    }
    // The product mark.
    UseFont(cr, 20, true, false);
    Text(cr, "K3", (midRight + 8 + right) / 2.0 + 1, bottom - 6, Align::Center, pal::Ink);
    Text(cr, "K3", (midRight + 8 + right) / 2.0, bottom - 7, Align::Center, Hex(0xD5DCE4));
    cairo_rectangle(cr, (midRight + 8 + right) / 2.0 - 13, bottom - 4, 26, 1.5);
    SetColor(cr, pal::Accent);
    cairo_fill(cr);
}

// The matrix component's panel: no controls, so it explains itself.
void MatrixBase(cairo_t* cr, int w, int h)
{
    PanelFace(cr, w, h);
    GroupBox(cr, 6, 6, w - 6, h - 6);
    UseFont(cr, 22, true, false);
    Text(cr, "K3", 18, 38, Align::Left, Hex(0xD5DCE4));
    cairo_rectangle(cr, 18, 43, 32, 1.5);
    SetColor(cr, pal::Accent);
    cairo_fill(cr);
    Label(cr, "M/S MATRIX", w - 18, 36, Align::Right, 9, pal::Label, 1.2);

    // L and R in, M and S out, crossing through the matrix.
    const double yA = 82, yB = 116, xIn = 40, xBox0 = 96, xBox1 = 166, xOut = 222;
    cairo_set_line_width(cr, 1.5);
    SetColor(cr, pal::Tick);
    for (double y : {yA, yB}) {
        cairo_move_to(cr, xIn + 10, y);
        cairo_line_to(cr, xBox0, y);
        cairo_move_to(cr, xBox1, y);
        cairo_line_to(cr, xOut - 10, y);
    }
    cairo_stroke(cr);
    for (double y : {yA, yB}) { // arrow heads into M and S
        cairo_move_to(cr, xOut - 10, y);
        cairo_line_to(cr, xOut - 15, y - 3);
        cairo_line_to(cr, xOut - 15, y + 3);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
    RoundRect(cr, xBox0 + 0.5, yA - 14.5, xBox1 - xBox0 - 1, yB - yA + 29, 4);
    SetColor(cr, pal::Well);
    cairo_fill_preserve(cr);
    SetColor(cr, pal::Accent);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    SetColor(cr, pal::Accent, 0.8);
    cairo_move_to(cr, xBox0 + 10, yA);
    cairo_line_to(cr, xBox1 - 10, yB);
    cairo_move_to(cr, xBox0 + 10, yB);
    cairo_line_to(cr, xBox1 - 10, yA);
    cairo_move_to(cr, xBox0 + 10, yA);
    cairo_line_to(cr, xBox1 - 10, yA);
    cairo_move_to(cr, xBox0 + 10, yB);
    cairo_line_to(cr, xBox1 - 10, yB);
    cairo_stroke(cr);
    UseFont(cr, 12, true, false);
    Text(cr, "L", xIn, yA + 4, Align::Center, pal::Label);
    Text(cr, "R", xIn, yB + 4, Align::Center, pal::Label);
    Text(cr, "M", xOut, yA + 4, Align::Center, pal::Label);
    Text(cr, "S", xOut, yB + 4, Align::Center, pal::Label);
    UseFont(cr, 7.5, false, true);
    Text(cr, "left / right to mid / side", w / 2.0, h - 14, Align::Center, Hex(0x6A7480), 0.3);
}

// The about picture: the product mark over a stereo fan.
void About(cairo_t* cr, int w, int h)
{
    cairo_pattern_t* bg = cairo_pattern_create_radial(w / 2.0, h * 0.42, 10, w / 2.0, h * 0.42, w * 0.75);
    cairo_pattern_add_color_stop_rgb(bg, 0, 0.16, 0.18, 0.21);
    cairo_pattern_add_color_stop_rgb(bg, 1, 0.06, 0.07, 0.08);
    cairo_set_source(cr, bg);
    cairo_pattern_destroy(bg);
    cairo_paint(cr);
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    SetColor(cr, pal::GroupEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    const double cx = w / 2.0, cy = 150, R = 104;
    cairo_set_line_width(cr, 1);
    for (int i = 1; i <= 4; ++i) {
        cairo_arc_negative(cr, cx, cy, R * i / 4.0, 0, -std::numbers::pi);
        SetColor(cr, i == 4 ? Hex(0x4A5461) : Hex(0x2E353F));
        cairo_stroke(cr);
    }
    for (int phi = -90; phi <= 90; phi += 45) {
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, cx + R * std::sin(phi * kDeg), cy - R * std::cos(phi * kDeg));
        SetColor(cr, Hex(0x343B45));
        cairo_stroke(cr);
    }
    // A widened image: left and right vectors pushed outwards, the centre
    // standing between them.
    const double aL = -62 * kDeg, aR = 62 * kDeg, lL = R * 0.86, lR = R * 0.86;
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, cx + lL * std::sin(aL), cy - lL * std::cos(aL));
    cairo_line_to(cr, cx + lR * std::sin(aR), cy - lR * std::cos(aR));
    cairo_close_path(cr);
    SetColor(cr, pal::Accent, 0.28);
    cairo_fill_preserve(cr);
    SetColor(cr, pal::Accent);
    cairo_set_line_width(cr, 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, cx, cy - R * 0.78);
    SetColor(cr, pal::Amber);
    cairo_stroke(cr);
    UseFont(cr, 11, true, false);
    Text(cr, "L", cx - R - 10, cy + 4, Align::Center, pal::LabelDim);
    Text(cr, "R", cx + R + 10, cy + 4, Align::Center, pal::LabelDim);

    UseFont(cr, 60, true, false);
    Text(cr, "K3", cx + 2, 222, Align::Center, pal::Ink);
    Text(cr, "K3", cx, 220, Align::Center, Hex(0xE6EBF0));
    cairo_rectangle(cr, cx - 40, 229, 80, 2);
    SetColor(cr, pal::Accent);
    cairo_fill(cr);
    Label(cr, "STEREO IMAGER", cx, 250, Align::Center, 11, pal::Label, 2.0);
    UseFont(cr, 9, false, false);
    Text(cr, "Zerla K3 Stereo Imager  \xC2\xB7  version 5.0", cx, 272, Align::Center, pal::LabelDim);
}

// ---------------------------------------------------------------------------
// Small pieces.

// Value box behind a value text (the texts are drawn in blue or amber).
void ValueBox(cairo_t* cr, int w, int h)
{
    Fill(cr, pal::Group);
    Well(cr, 0, 0, w, h, 2.5);
}

void SpareTrack(cairo_t* cr, int w, int h, bool lit)
{
    Fill(cr, pal::Group);
    RoundRect(cr, 4.5, h / 2.0 - 3, w - 9, 6, 3);
    SetColor(cr, pal::Well);
    cairo_fill_preserve(cr);
    SetColor(cr, Hex(0x424953));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (lit) {
        RoundRect(cr, 6, h / 2.0 - 1.5, w - 12, 3, 1.5);
        cairo_pattern_t* p = cairo_pattern_create_linear(6, 0, w - 6, 0);
        cairo_pattern_add_color_stop_rgb(p, 0, pal::AccentDeep.r, pal::AccentDeep.g, pal::AccentDeep.b);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.55, 0.78, 1.0);
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
        cairo_fill(cr);
    }
    for (int i = 0; i <= 16; ++i) {
        const double x = std::round(8 + (w - 16) * i / 16.0) + 0.5;
        cairo_move_to(cr, x, 3);
        cairo_line_to(cr, x, i % 4 == 0 ? 7 : 5.5);
        cairo_move_to(cr, x, h - 3);
        cairo_line_to(cr, x, h - (i % 4 == 0 ? 7 : 5.5));
    }
    SetColor(cr, pal::Tick);
    cairo_stroke(cr);
}

// ---------------------------------------------------------------------------
// The table. Each entry is one picture; captured-free lambdas become plain
// functions.

#define KEY(state, around) [](cairo_t* cr, int w, int h) { Key(cr, w, h, State::state, around); }
#define KEY_T(state, around, text, size)                                                                      \
    [](cairo_t* cr, int w, int h) {                                                                           \
        Key(cr, w, h, State::state, around);                                                                  \
        KeyText(cr, text, w / 2.0, h / 2.0 + size * 0.36, size, State::state);                              \
    }

const char* kPolarity = "\xC3\x98"; // a slashed O: polarity inverted

const std::vector<Picture> kPictures = {
    // Tool buttons (on the dark tool bar; captions are the framework's).
    {100, 50, 19, KEY_T(Idle, pal::Bar, "About", 8.5), "About button, idle"},
    {101, 50, 19, KEY_T(Selected, pal::Bar, "About", 8.5), "About button, pressed"},
    {132, 22, 19, KEY_T(Idle, pal::Bar, "?", 10), "Help button, idle"},
    {133, 22, 19, KEY_T(Selected, pal::Bar, "?", 10), "Help button, pressed"},
    {136, 42, 19, KEY(Idle, pal::Bar), "captioned tool button, idle"},
    {137, 42, 19, KEY(Selected, pal::Bar), "captioned tool button, pressed"},
    {157, 287, 19, KEY(Idle, pal::Bar), "setup switch (shuffler panels), idle"},
    {158, 287, 19, KEY(Selected, pal::Bar), "setup switch (shuffler panels), pressed"},
    {165, 217, 19, KEY(Idle, pal::Bar), "setup switch (imager panel), idle"},
    {166, 217, 19, KEY(Selected, pal::Bar), "setup switch (imager panel), pressed"},

    // Value boxes.
    {128, 34, 15, [](cairo_t* cr, int w, int h) { ValueBox(cr, w, h); }, "meter value box"},
    {138, 34, 18, [](cairo_t* cr, int w, int h) { ValueBox(cr, w, h); }, "slider value box"},

    // Polarity and swap keys: selection states, then the on/off pairs the
    // algorithm shows.
    {129, 17, 20, KEY_T(Idle, pal::Group, kPolarity, 10), "INV L idle"},
    {172, 17, 20, KEY_T(Automated, pal::Group, kPolarity, 10), "INV L automated"},
    {130, 17, 20, KEY_T(Selected, pal::Group, kPolarity, 10), "INV L selected"},
    {131, 17, 20, KEY_T(Active, pal::Group, kPolarity, 10), "INV L active"},
    {194, 17, 20, KEY_T(Idle, pal::Group, kPolarity, 10), "INV R idle"},
    {197, 17, 20, KEY_T(Automated, pal::Group, kPolarity, 10), "INV R automated"},
    {195, 17, 20, KEY_T(Selected, pal::Group, kPolarity, 10), "INV R selected"},
    {196, 17, 20, KEY_T(Active, pal::Group, kPolarity, 10), "INV R active"},
    {173, 30, 20, KEY_T(Idle, pal::Group, "L\xE2\x86\x94R", 8), "Swap idle"},
    {174, 30, 20, KEY_T(Automated, pal::Group, "L\xE2\x86\x94R", 8), "Swap automated"},
    {176, 30, 20, KEY_T(Selected, pal::Group, "L\xE2\x86\x94R", 8), "Swap selected"},
    {175, 30, 20, KEY_T(Active, pal::Group, "L\xE2\x86\x94R", 8), "Swap active"},
    {212, 17, 20, KEY_T(Idle, pal::Group, kPolarity, 10), "INV L off"},
    {213, 17, 20, KEY_T(On, pal::Group, kPolarity, 10), "INV L on"},
    {198, 17, 20, KEY_T(Idle, pal::Group, kPolarity, 10), "INV R off"},
    {199, 17, 20, KEY_T(On, pal::Group, kPolarity, 10), "INV R on"},
    {210, 30, 20, KEY_T(Idle, pal::Group, "L\xE2\x86\x94R", 8), "Swap off"},
    {211, 30, 20, KEY_T(On, pal::Group, "L\xE2\x86\x94R", 8), "Swap on"},
    {134, 16, 11, [](cairo_t* cr, int w, int h) { ClipLight(cr, w, h, false); }, "clip light off"},
    {135, 16, 11, [](cairo_t* cr, int w, int h) { ClipLight(cr, w, h, true); }, "clip light on"},

    // Keys whose value text the framework draws on them.
    {140, 64, 20, KEY(Idle, pal::Group), "M/S-L/R input idle"},
    {141, 64, 20, KEY(Selected, pal::Group), "M/S-L/R input selected"},
    {142, 64, 20, KEY(Active, pal::Group), "M/S-L/R input active"},
    {190, 63, 20, KEY(Idle, pal::Group), "meter mode idle"},
    {191, 63, 20, KEY(Selected, pal::Group), "meter mode selected"},
    {192, 63, 20, KEY(Active, pal::Group), "meter mode active"},
    {193, 63, 20, KEY(Disabled, pal::Group), "spare key, greyed (not in the layout)"},
    {147, 53, 20, KEY(Idle, pal::Group), "bass trim idle"},
    {143, 53, 20, KEY(Automated, pal::Group), "bass trim automated"},
    {148, 53, 20, KEY(Selected, pal::Group), "bass trim selected"},
    {149, 53, 20, KEY(Active, pal::Group), "bass trim active"},

    // Slider knobs.
    {151, 24, 31, [](cairo_t* cr, int w, int h) { VKnob(cr, w, h, State::Idle); }, "vertical knob idle"},
    {152, 24, 31, [](cairo_t* cr, int w, int h) { VKnob(cr, w, h, State::Automated); }, "vertical knob automated"},
    {153, 24, 31, [](cairo_t* cr, int w, int h) { VKnob(cr, w, h, State::Selected); }, "vertical knob selected"},
    {154, 24, 31, [](cairo_t* cr, int w, int h) { VKnob(cr, w, h, State::Active); }, "vertical knob active"},
    {161, 33, 20, [](cairo_t* cr, int w, int h) { HKnob(cr, w, h, State::Idle); }, "horizontal knob idle"},
    {162, 33, 20, [](cairo_t* cr, int w, int h) { HKnob(cr, w, h, State::Automated); }, "horizontal knob automated"},
    {163, 33, 20, [](cairo_t* cr, int w, int h) { HKnob(cr, w, h, State::Selected); }, "horizontal knob selected"},
    {164, 33, 20, [](cairo_t* cr, int w, int h) { HKnob(cr, w, h, State::Active); }, "horizontal knob active"},

    // Slider backgrounds and spare tracks.
    {10128, 27, 139, [](cairo_t* cr, int w, int h) { VSliderBack(cr, w, h, Scale::Level); }, "gain slider scale"},
    {10129, 27, 139, [](cairo_t* cr, int w, int h) { VSliderBack(cr, w, h, Scale::Bipolar); },
     "width and shuffle slider scale (centre marked)"},
    {10130, 27, 139, [](cairo_t* cr, int w, int h) { VSliderBack(cr, w, h, Scale::Frequency); },
     "frequency slider scale (three decades)"},
    {10131, 192, 24, [](cairo_t* cr, int w, int h) { SpareTrack(cr, w, h, false); },
     "spare horizontal track (not in the layout)"},
    {10132, 192, 24, [](cairo_t* cr, int w, int h) { SpareTrack(cr, w, h, true); },
     "spare horizontal track, lit (not in the layout)"},

    // Meters and the graph.
    {139, 16, 158, [](cairo_t* cr, int w, int h) { MeterSegments(cr, w, h, false); }, "meter, unlit segments"},
    {10134, 16, 158, [](cairo_t* cr, int w, int h) { MeterSegments(cr, w, h, true); }, "meter, lit segments"},
    {10141, 268, 149, [](cairo_t* cr, int w, int h) { GraphPlot(cr, w, h); }, "stereo graph plot"},

    // Whole panels and the about picture.
    {13700, 290, 290, [](cairo_t* cr, int w, int h) { About(cr, w, h); }, "about picture"},
    {13710, 559, 305,
     [](cairo_t* cr, int w, int h) {
         Base(cr, {w, h, 4, 160, 178, 226, 414, 477, true, "STEREO SHUFFLER"});
     },
     "shuffler panel"},
    {13711, 487, 304,
     [](cairo_t* cr, int w, int h) {
         Base(cr, {w, h, 2, 88, 106, 154, 342, 405, false, "STEREO IMAGER"});
     },
     "imager panel"},
    {13712, 263, 155, [](cairo_t* cr, int w, int h) { MatrixBase(cr, w, h); }, "matrix panel"},
};

} // namespace

const std::vector<Picture>& Pictures()
{
    return kPictures;
}

const Picture* FindPicture(int id)
{
    for (const Picture& p : kPictures)
        if (p.id == id)
            return &p;
    return nullptr;
}

cairo_surface_t* Render(const Picture& p)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.w, p.h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    p.draw(cr, p.w, p.h);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
}

} // namespace k3art
