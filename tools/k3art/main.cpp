// k3art: draws the module's pictures and writes its dialog templates at build
// time; also renders previews of the assembled panels for looking at.
//
//   k3art OUTDIR --bitmaps ID,ID,... --dialogs ID,...
//       writes OUTDIR/bitmap<ID>.dib (packed DIB), OUTDIR/png/bitmap<ID>.png
//       and OUTDIR/dialog<ID>.bin; fails on an id it does not know.
//   k3art --preview ARTDIR LAYOUT.xml OUTDIR
//       reads the DIBs back and places them as the layout says, with the
//       controls in a mix of states and sample value texts, into
//       OUTDIR/preview-<component>.png, plus OUTDIR/sheet.png with every
//       small picture enlarged.
#include "Art.h"
#include "Draw.h"

#include <pugixml.hpp>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace k3art;

namespace {

// Reports failure by returning false and prints nothing, so the caller names the picture or dialog
// that could not be written.
bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    // Write beside and rename: an interrupted build leaves no half file.
    const fs::path tmp = path.string() + ".tmp";
    {
        // The stream lives in its own block so that its destructor flushes and closes the file
        // before the rename below; renaming while data still sat in the buffer could publish a
        // short file.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return false;
    }
    // With an error_code the rename reports failure through ec instead of throwing, which lets it
    // become a plain false.
    std::error_code ec;
    fs::rename(tmp, path, ec);
    return !ec;
}

// Keeps order and duplicates but drops empty items, so "134,,135," gives {134, 135}. atoi turns an
// item that is not a number into 0, which is then looked up like any other id.
std::vector<int> parseIds(const char* list)
{
    std::vector<int> ids;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            ids.push_back(std::atoi(item.c_str()));
    return ids;
}

// Stops at the first failure and returns 1 as the exit code; files written before that stay in
// place. An empty list just skips its loop.
int generate(const fs::path& out, const std::vector<int>& bitmaps, const std::vector<int>& dialogs)
{
    // Creates the missing parents too, so this one call also makes the output directory itself.
    fs::create_directories(out / "png");
    for (int id : bitmaps) {
        const Picture* p = FindPicture(id);
        if (!p) {
            std::fprintf(stderr, "k3art: no picture %d\n", id);
            return 1;
        }
        cairo_surface_t* s = Render(*p);
        // The PNG is only attempted once the DIB is written. The result is kept in a flag so that
        // the surface is destroyed on both the good and the failing path.
        const bool ok = writeFile(out / ("bitmap" + std::to_string(id) + ".dib"), ToDib(s)) &&
                        cairo_surface_write_to_png(s, (out / "png" / ("bitmap" + std::to_string(id) + ".png")).c_str()) ==
                            CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(s);
        if (!ok) {
            std::fprintf(stderr, "k3art: cannot write picture %d into %s\n", id, out.c_str());
            return 1;
        }
    }
    for (int id : dialogs) {
        const std::vector<uint8_t> t = DialogTemplate(id);
        // An empty template is how an unknown dialog id shows itself.
        if (t.empty()) {
            std::fprintf(stderr, "k3art: no dialog %d\n", id);
            return 1;
        }
        if (!writeFile(out / ("dialog" + std::to_string(id) + ".bin"), t)) {
            std::fprintf(stderr, "k3art: cannot write dialog %d into %s\n", id, out.c_str());
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Preview

struct Images {
    // Loads DIBs on demand and owns every surface it hands out: callers borrow the pointer and
    // must not destroy it or use it after this object is gone. Pass it by reference, since a copy
    // would destroy the same surfaces a second time.
    fs::path dir;
    std::map<int, cairo_surface_t*> cache;
    ~Images()
    {
        // Failed loads are cached as null, which cairo_surface_destroy accepts.
        for (auto& [id, s] : cache)
            cairo_surface_destroy(s);
    }
    cairo_surface_t* get(int id)
    {
        auto it = cache.find(id);
        if (it != cache.end())
            return it->second;
        // A file that cannot be opened yields no bytes rather than an error here; the null check
        // after FromDib is what reports it.
        std::ifstream in(dir / ("bitmap" + std::to_string(id) + ".dib"), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        cairo_surface_t* s = FromDib(bytes);
        if (!s)
            std::fprintf(stderr, "k3art: preview: bitmap %d missing\n", id);
        // Null is stored as well, so a bad id is read and reported once, however many controls use
        // it.
        cache[id] = s;
        return s;
    }
};

struct Box {
    // Edges, not a size: the width is r - l and the height b - t.
    int l = 0, t = 0, r = 0, b = 0;
};

// pugixml reads a missing node or attribute as 0, so an absent rectangle comes back as all zeros.
Box rectOf(pugi::xml_node n)
{
    return {n.attribute("left").as_int(), n.attribute("top").as_int(), n.attribute("right").as_int(),
            n.attribute("bottom").as_int()};
}

// A substring test, so an entry whose SubComp lists several codes is drawn on each of those
// panels; one without SubComp is drawn on none.
bool forComponent(pugi::xml_node n, const char* code)
{
    const std::string sub = n.attribute("SubComp").as_string();
    return sub.find(code) != std::string::npos;
}

// Without a ResID the text is empty and atoi gives 0, which drawControl uses to mean "no such
// bitmap".
int idOf(pugi::xml_node bitmap)
{
    return std::atoi(bitmap.child_value("ResID"));
}

// Does nothing for a null surface, so the result of Images::get can be passed straight in and a
// missing picture merely leaves a gap.
void blit(cairo_t* cr, cairo_surface_t* s, double x, double y)
{
    if (!s)
        return;
    cairo_set_source_surface(cr, s, x, y);
    cairo_paint(cr);
}

void centredText(cairo_t* cr, const char* s, const Box& b, Rgb c, double size)
{
    UseFont(cr, size, false, false);
    // The y lies 0.36 of the font size below the middle of the box: top 10, bottom 24 and size 9
    // give 17 + 3.24 = 20.24.
    Text(cr, s, (b.l + b.r) / 2.0, (b.t + b.b) / 2.0 + size * 0.36, Align::Center, c);
}

// What the preview shows each control as: a selection state (0 idle,
// 1 automated, 2 selected, 3 active), a position 0..1, an on/off and a text.
struct Look {
    // Indexes the four-entry states array in drawControl, so it must stay within 0..3.
    int state;
    // 0 is the left or bottom end, 1 the right or top end.
    double pos;
    // Picks the second id of a pair in kAlgBitmaps; controls outside that table ignore it.
    bool on;
    const char* text;
};

// Keyed by the exact Name attribute in the layout. A control not listed here gets the neutral
// fallback in drawControl.
const std::map<std::string, Look> kLooks = {
    {"Gain", {2, 0.35, false, "0.0 dB"}},         {"Width", {0, 0.5, false, "100 %"}},
    {"Shuffle", {1, 0.62, false, "2.5 dB"}},      {"Frequency", {3, 0.3, false, "700 Hz"}},
    {"Rotation", {0, 0.5, false, "0.0\xC2\xB0"}}, {"Asymmetry", {1, 0.7, false, "12 %"}},
    {"Clip L", {0, 0, true, ""}},                 {"Clip R", {0, 0, false, ""}},
    {"VU Mode", {0, 0, false, "PEAK"}},           {"VU Mode-No-Shuf", {2, 0, false, "PEAK"}},
    {"MS/LR Input", {2, 0, false, "L/R"}},        {"Bass Trim", {1, 0, false, "+1.5 dB"}},
    {"Swap", {0, 0, false, ""}},                  {"INV L", {0, 0, true, ""}},
    {"INV R", {0, 0, false, ""}},                 {"VU L", {0, 0.78, false, "-4.2"}},
    {"VU R", {0, 0.64, false, "-7.9"}},           {"VU L-No-Shuf", {0, 0.78, false, "-4.2"}},
    {"VU R-No-Shuf", {0, 0.64, false, "-7.9"}},
};

// The off and on picture for each switch, in that order. An entry here takes precedence over the
// selection images in the layout.
const std::map<std::string, std::pair<int, int>> kAlgBitmaps = {
    {"Clip L", {134, 135}}, {"Clip R", {134, 135}}, {"Swap", {210, 211}},
    {"INV L", {212, 213}},  {"INV R", {198, 199}},
};

void sampleGraph(cairo_t* cr, const Box& g)
{
    // A widened image: left and right vectors beyond 45 degrees, centre up.
    // Points in the graph's 1001 x 1001 square, drawn as the panel does.
    const double pts[][2] = {{500, 0}, {225, 560}, {775, 560}, {500, 0}};
    // Scales the square to the rectangle, with v counted upwards from the bottom edge. With edges
    // 10 and 210, h = 500 lands at 10 + 500 * 200 / 1001, about 109.9.
    auto X = [&](double h) { return g.l + h * (g.r - g.l) / 1001.0; };
    auto Y = [&](double v) { return g.b - v * (g.b - g.t) / 1001.0; };
    cairo_move_to(cr, X(pts[0][0]), Y(pts[0][1]));
    for (int i = 1; i < 4; ++i)
        cairo_line_to(cr, X(pts[i][0]), Y(pts[i][1]));
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 64 / 255.0, 64 / 255.0, 69 / 255.0);
    // Preserving the path lets the stroke below outline the same triangle. That stroke then clears
    // it, so the centre line starts a fresh path in the same yellow.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_move_to(cr, X(500), Y(0));
    cairo_line_to(cr, X(500), Y(760));
    cairo_stroke(cr);
}

// Gathers picture ids and text colour from the layout node, draws the body according to the
// control's type, and puts the value text on last so that it lies on top.
void drawControl(cairo_t* cr, Images& img, pugi::xml_node c)
{
    const std::string name = c.attribute("Name").as_string();
    const std::string type = c.child("Class").attribute("Type").as_string();
    const bool horizontal = std::string(c.child_value("Direction")) == "horizontal";
    const Box rect = rectOf(c.child("ControlRect"));
    // The knob or graph moves within GeneralRect1 where there is one, otherwise within the whole
    // control.
    const Box travel = c.child("GeneralRect1") ? rectOf(c.child("GeneralRect1")) : rect;
    const auto look = kLooks.count(name) ? kLooks.at(name) : Look{0, 0.5, false, ""};
    pugi::xml_node list = c.child("BitmapList");
    int background = 0, foreground = 0, value = 0;
    int states[4] = {0, 0, 0, 0};
    for (pugi::xml_node b : list.children("Bitmap")) {
        const std::string t = b.attribute("Type").as_string();
        if (t == "BackGround")
            background = idOf(b);
        else if (t == "ForeGround")
            foreground = idOf(b);
        else if (t == "Value")
            value = idOf(b);
    }
    // The order must match the numbering of Look::state, because the index found here is the slot
    // that state reads.
    const char* order[] = {"Idle", "Automated", "Selected", "Active"};
    for (pugi::xml_node b : list.child("Selection").children("Bitmap"))
        for (int i = 0; i < 4; ++i)
            if (std::string(b.attribute("Type").as_string()) == order[i])
                states[i] = idOf(b);
    // A control without a picture for its state falls back to the idle one; 0 remains if that is
    // absent too.
    const int stateImage = states[look.state] ? states[look.state] : states[0];

    pugi::xml_node param = c.child("ParameterList").child("Param");
    pugi::xml_node tw = param.child("TextWin");
    Rgb textColour = Hex(0x000000);
    if (pugi::xml_node fc = tw.child("Font").child("ForeColor"))
        textColour = {fc.attribute("red").as_int() / 255.0, fc.attribute("green").as_int() / 255.0,
                      fc.attribute("blue").as_int() / 255.0};

    if (type == "Slider") {
        if (background)
            blit(cr, img.get(background), rect.l, rect.t);
        cairo_surface_t* knob = img.get(stateImage);
        if (knob) {
            // The knob's own size is taken off the travel so that it stays inside at both ends:
            // travel 0..100, a 20 pixel knob and position 0.35 give 28. Vertically the position is
            // inverted because y grows downwards, so 0.3 gives 0.7 * 80 = 56.
            const int kw = cairo_image_surface_get_width(knob), kh = cairo_image_surface_get_height(knob);
            if (horizontal)
                blit(cr, knob, std::round(travel.l + look.pos * (travel.r - travel.l - kw)), travel.t);
            else
                blit(cr, knob, travel.l, std::round(travel.t + (1 - look.pos) * (travel.b - travel.t - kh)));
        }
    } else if (type == "OffScreenGraph") {
        blit(cr, img.get(background), rect.l, rect.t);
        sampleGraph(cr, travel);
    } else if (type == "VU") {
        blit(cr, img.get(background), rect.l, rect.t);
        if (cairo_surface_t* fg = img.get(foreground)) {
            const int h = cairo_image_surface_get_height(fg);
            // The meter lights from the bottom: a picture 100 high at 0.78 has 78 lit rows, so the
            // clip starts 22 below its top.
            const double lit = std::round(h * look.pos);
            // The restore afterwards removes the clip, which would otherwise cut off everything
            // drawn later.
            cairo_save(cr);
            cairo_rectangle(cr, rect.l, rect.t + h - lit, 16, lit);
            cairo_clip(cr);
            blit(cr, fg, rect.l, rect.t);
            cairo_restore(cr);
        }
    } else {
        if (kAlgBitmaps.count(name)) {
            const auto [off, on] = kAlgBitmaps.at(name);
            blit(cr, img.get(look.on ? on : off), rect.l, rect.t);
        } else if (stateImage) {
            blit(cr, img.get(stateImage), rect.l, rect.t);
        }
        // Only for text without its own rectangle; the block at the end handles the other case, so
        // no text is drawn twice.
        if (tw && !tw.child("PositionRect"))
            centredText(cr, look.text, rect, textColour, 9);
    }
    // Runs for every control type. Without a TextWin, tw is a null node whose children are null
    // too, so this is skipped.
    if (pugi::xml_node pr = tw.child("PositionRect")) {
        const Box b = rectOf(pr);
        if (value)
            blit(cr, img.get(value), b.l, b.t);
        centredText(cr, look.text, b, textColour, 9);
    }
}

// Returns a new surface that the caller must destroy, or null if the base picture is missing. The
// base sets the panel's size and is painted first, beneath buttons and controls.
cairo_surface_t* assemble(Images& img, const pugi::xml_document& layout, const char* code, int baseId)
{
    cairo_surface_t* base = img.get(baseId);
    if (!base)
        return nullptr;
    const int w = cairo_image_surface_get_width(base), h = cairo_image_surface_get_height(base);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    blit(cr, base, 0, 0);
    // pugixml's default parsing drops the XML declaration and comments, so the first child is the
    // root element.
    pugi::xml_node root = layout.first_child();
    // Counts only this component's buttons, as the others are skipped before it is incremented.
    int n = 0;
    for (pugi::xml_node tb : root.child("ToolBarControl_List").children("ToolButton")) {
        if (!forComponent(tb, code))
            continue;
        const Box r = rectOf(tb.child("ControlRect"));
        int idle = 0, selected = 0;
        for (pugi::xml_node b : tb.child("BitmapList").children("Bitmap")) {
            if (std::string(b.attribute("Type").as_string()) == "Idle")
                idle = idOf(b);
            else
                selected = idOf(b);
        }
        // The second button shows its pressed face.
        blit(cr, img.get(n++ == 1 ? selected : idle), r.l, r.t);
        if (tb.child("TextWin"))
            centredText(cr, tb.child_value("TextString"), r, Hex(0x000000), 9);
    }
    // Drawn in layout order, so a later control covers an earlier one where they overlap.
    for (pugi::xml_node c : root.child("Control_List").children("cCONTROLLER"))
        if (forComponent(c, code))
            drawControl(cr, img, c);
    cairo_destroy(cr);
    return s;
}

void writeScaled(cairo_surface_t* s, const fs::path& path, int scale)
{
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    cairo_surface_t* big = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
    cairo_t* cr = cairo_create(big);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, s, 0, 0);
    // The filter belongs to the current source pattern, so it must be set after the source.
    // NEAREST keeps enlarged pixels hard-edged instead of blurring them.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(big, path.c_str());
    cairo_surface_destroy(big);
}

// An unreadable layout or a missing panel base ends the run with 1; any other missing picture is
// only reported and left out.
int preview(const fs::path& artDir, const fs::path& layoutPath, const fs::path& out)
{
    pugi::xml_document layout;
    if (!layout.load_file(layoutPath.c_str())) {
        std::fprintf(stderr, "k3art: cannot read %s\n", layoutPath.c_str());
        return 1;
    }
    fs::create_directories(out);
    // Shared by the panels and the sheet, so each DIB is read at most once.
    Images img{artDir, {}};
    const struct {
        const char* code;
        int base;
    } panels[] = {{"NIDS", 13710}, {"NSHS", 13711}, {"MSXS", 13712}};
    for (const auto& p : panels) {
        cairo_surface_t* s = assemble(img, layout, p.code, p.base);
        if (!s)
            return 1;
        writeScaled(s, out / (std::string("preview-") + p.code + ".png"), 2);
        cairo_surface_destroy(s);
    }

    // The sheet: every picture smaller than a panel, at three times its size.
    const int scale = 3, cols = 620 * scale;
    int x = 8, y = 8, rowH = 0;
    // Positions are worked out first because the sheet's height is known only after the last row.
    // The stored pointers need the pictures behind Pictures() to outlive this loop.
    std::vector<std::pair<const Picture*, std::pair<int, int>>> placed;
    for (const Picture& p : Pictures()) {
        if (p.w > 280)
            continue;
        // The extra 14 pixels hold the id label above the picture.
        const int w = p.w * scale, h = p.h * scale + 14;
        // Starts a new row when picture and margin would pass the 1860 pixel width. Pictures 200
        // wide take 600 each: the third, at x = 1228, ends at 1836 and fits, while the fourth
        // wraps.
        if (x + w + 8 > cols) {
            x = 8;
            y += rowH + 10;
            rowH = 0;
        }
        placed.push_back({&p, {x, y}});
        x += w + 10;
        rowH = std::max(rowH, h);
    }
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cols, y + rowH + 8);
    cairo_t* cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.32);
    cairo_paint(cr);
    for (const auto& [p, at] : placed) {
        cairo_surface_t* s = img.get(p->id);
        if (!s)
            continue;
        // Limits the shift and scale to the picture, so the label below is placed in plain sheet
        // pixels.
        cairo_save(cr);
        cairo_translate(cr, at.first, at.second + 14);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_restore(cr);
        UseFont(cr, 11, true, false);
        Text(cr, std::to_string(p->id).c_str(), at.first, at.second + 11, Align::Left, Hex(0xFFFFFF));
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(sheet, (out / "sheet.png").c_str());
    cairo_surface_destroy(sheet);
    return 0;
}

} // namespace

// In sanitizer builds the tool runs at build time: fontconfig's one-time
// allocations behind cairo's text live until exit and would fail the build
// as leaks. Read by LeakSanitizer only; inert otherwise.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_options()
{
    return "detect_leaks=0";
}

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--preview") == 0)
        return preview(argv[2], argv[3], argv[4]);
    if (argc >= 2 && argv[1][0] != '-') {
        std::vector<int> bitmaps, dialogs;
        // Takes arguments as flag and value pairs. Either flag may be left out, and a repeated one
        // replaces the earlier list.
        for (int i = 2; i + 1 < argc; i += 2) {
            if (std::strcmp(argv[i], "--bitmaps") == 0)
                bitmaps = parseIds(argv[i + 1]);
            else if (std::strcmp(argv[i], "--dialogs") == 0)
                dialogs = parseIds(argv[i + 1]);
        }
        return generate(argv[1], bitmaps, dialogs);
    }
    std::fprintf(stderr, "usage: k3art OUTDIR --bitmaps ID,... --dialogs ID,...\n"
                         "       k3art --preview ARTDIR LAYOUT.xml OUTDIR\n");
    // Wrong usage exits with 2, distinct from the 1 of a failed run.
    return 2;
}
