// StereoFieldPicture.cpp - drawn with cairo. The fan uses the panel's colours
// (yellow pen, dark grey fill) on a dark ground so that it reads like the
// plug-in's own graph.
#include "StereoFieldPicture.h"

#include <algorithm>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <cmath>
#include <cstdio>

namespace k3host {

namespace {

constexpr double kWidth = 1000, kHeight = 600;
constexpr double kOriginX = 340, kOriginY = 530;
constexpr double kPanelX = 670; // where the text column starts

struct Vec {
    double x, y; // graph units, x to the right, y up, origin at 0
};

Vec toVec(const FieldPoint& origin, const FieldPoint& p)
{
    // The algorithm halves the horizontal axis so that the square fits its
    // wide panel rectangle; doubling it back restores the true angles.
    return {2.0 * (p.h - origin.h), double(p.v - origin.v)};
}

void setRgb(cairo_t* cr, int r, int g, int b) { cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0); }

void text(cairo_t* cr, double x, double y, const std::string& s, double size, bool bold = false, double align = 0.0)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, s.c_str(), &ext);
    cairo_move_to(cr, x - align * ext.x_advance, y);
    cairo_show_text(cr, s.c_str());
}

std::string dbText(double db)
{
    char buf[32];
    if (db <= -24.0)
        std::snprintf(buf, sizeof buf, "< -24 dB");
    else if (std::fabs(db) < 0.05)
        std::snprintf(buf, sizeof buf, "0.0 dB"); // no "-0.0"
    else
        std::snprintf(buf, sizeof buf, "%+.1f dB", db);
    return buf;
}

void draw(cairo_t* cr, const FieldPoint pts[5], const PictureInfo& info)
{
    setRgb(cr, 30, 30, 34);
    cairo_paint(cr);

    const Vec left = toVec(pts[0], pts[1]);
    const Vec right = toVec(pts[0], pts[2]);
    const Vec centre = toVec(pts[0], pts[4]);
    double longest = 1000.0;
    for (const Vec& v : {left, right, centre})
        longest = std::max(longest, std::hypot(v.x, v.y));
    // 0 dB is 1000 units; louder vectors shrink the scale so they still fit.
    const double scale = std::min(0.29, 430.0 / longest);
    const auto sx = [&](const Vec& v) { return kOriginX + v.x * scale; };
    const auto sy = [&](const Vec& v) { return kOriginY - v.y * scale; };

    // Level rings at 0, -6, -12 and -18 dB with their labels.
    cairo_set_line_width(cr, 1.0);
    for (int db = 0; db >= -18; db -= 6) {
        const double r = (db + 24) * (1000.0 / 24.0) * scale;
        setRgb(cr, db == 0 ? 120 : 75, db == 0 ? 120 : 75, db == 0 ? 130 : 85);
        cairo_new_path(cr);
        cairo_arc(cr, kOriginX, kOriginY, r, M_PI, 2 * M_PI);
        cairo_stroke(cr);
        setRgb(cr, 150, 150, 160);
        text(cr, kOriginX + r, kOriginY + 16, db == 0 ? "0 dB" : std::to_string(db), 11, false, 0.5);
    }
    // Guides: pure left and right directions (45 degrees) and the centre line.
    const double reach = 1000.0 * scale;
    setRgb(cr, 75, 75, 85);
    const double dash[] = {4.0, 4.0};
    cairo_set_dash(cr, dash, 2, 0);
    for (double dir : {-1.0, 1.0}) {
        cairo_move_to(cr, kOriginX, kOriginY);
        cairo_line_to(cr, kOriginX + dir * reach * M_SQRT1_2, kOriginY - reach * M_SQRT1_2);
    }
    cairo_move_to(cr, kOriginX, kOriginY);
    cairo_line_to(cr, kOriginX, kOriginY - reach);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_move_to(cr, kOriginX - reach - 10, kOriginY);
    cairo_line_to(cr, kOriginX + reach + 10, kOriginY);
    cairo_stroke(cr);
    setRgb(cr, 130, 130, 140);
    text(cr, kOriginX, kOriginY + 40,
         "rings: level in dB  \u00b7  dashed: where a left-only, centred and right-only input would point", 11,
         false, 0.5);

    // The fan: origin, left, right, closed and filled, as the panel draws it;
    // then the centre vector.
    const Vec origin{0, 0};
    cairo_set_line_width(cr, 3.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, sx(origin), sy(origin));
    cairo_line_to(cr, sx(left), sy(left));
    cairo_line_to(cr, sx(right), sy(right));
    cairo_close_path(cr);
    setRgb(cr, 64, 64, 69);
    cairo_fill_preserve(cr);
    setRgb(cr, 255, 255, 0);
    cairo_stroke(cr);
    cairo_move_to(cr, sx(origin), sy(origin));
    cairo_line_to(cr, sx(centre), sy(centre));
    cairo_stroke(cr);

    // Labels just beyond each tip, pushed outward along the vector.
    struct Tip {
        const char* name;
        Vec v;
        double db;
    } tips[] = {
        {"L", left, fieldVectorDb(pts[0], pts[1])},
        {"R", right, fieldVectorDb(pts[0], pts[2])},
        {"C", centre, fieldVectorDb(pts[0], pts[4])},
    };
    for (const Tip& t : tips) {
        const double len = std::hypot(t.v.x, t.v.y);
        double ux = 0, uy = 1;
        if (len > 0) {
            ux = t.v.x / len;
            uy = t.v.y / len;
        }
        const double x = sx(t.v) + ux * 22, y = sy(t.v) - uy * 22;
        const double align = ux < -0.3 ? 1.0 : ux > 0.3 ? 0.0 : 0.5;
        setRgb(cr, 255, 255, 0);
        text(cr, x, y, t.name, 18, true, align);
        setRgb(cr, 220, 220, 220);
        text(cr, x, y + 16, dbText(t.db), 12, false, align);
    }

    // The text column.
    double y = 40;
    setRgb(cr, 240, 240, 240);
    text(cr, 24, y, info.title, 22, true);
    setRgb(cr, 170, 170, 180);
    text(cr, 24, y + 24, info.subtitle, 13);
    y = 40;
    for (const auto& [label, value] : info.rows) {
        if (label.empty()) {
            y += 10;
            setRgb(cr, 170, 170, 180);
            if (!value.empty()) {
                y += 14;
                text(cr, kPanelX, y, value, 13, true);
            }
            continue;
        }
        y += 19;
        setRgb(cr, 200, 200, 205);
        text(cr, kPanelX, y, label, 13);
        setRgb(cr, 255, 255, 255);
        text(cr, kWidth - 24, y, value, 13, true, 1.0);
    }
}

} // namespace

double fieldVectorDb(const FieldPoint& origin, const FieldPoint& tip)
{
    const Vec v = toVec(origin, tip);
    return std::hypot(v.x, v.y) * (24.0 / 1000.0) - 24.0;
}

std::string writeStereoFieldPicture(const std::string& path, PictureFormat format, const FieldPoint points[5],
                                    const PictureInfo& info)
{
    const bool svg = format == PictureFormat::Svg;
    cairo_surface_t* surface = svg ? cairo_svg_surface_create(path.c_str(), kWidth, kHeight)
                                   : cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(kWidth), int(kHeight));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        const std::string err = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return err;
    }
    cairo_t* cr = cairo_create(surface);
    draw(cr, points, info);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS) {
        if (svg)
            cairo_surface_finish(surface);
        else
            status = cairo_surface_write_to_png(surface, path.c_str());
        if (status == CAIRO_STATUS_SUCCESS)
            status = cairo_surface_status(surface);
    }
    cairo_surface_destroy(surface);
    // k3 draws one picture per run: give back the font caches now, so that
    // a leak checker sees a clean exit.
    cairo_debug_reset_static_data();
    FcFini();
    return status == CAIRO_STATUS_SUCCESS ? std::string() : std::string(cairo_status_to_string(status));
}

} // namespace k3host
