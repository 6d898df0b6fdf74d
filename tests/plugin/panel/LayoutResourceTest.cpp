// The panel layout resource (XGUI 1000) as this executable embeds it, read as
// plain XML: every parameter it names exists in the parameter resource, and
// its pictures, tool buttons, controls, tab order and control order are
// exactly the panel's published tables - attribute values, element texts
// with their spaces, and the escaped arrow of the copy captions.
#include "zrXML.h"

#include "win/ModuleResources.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Returns a value, so it can't use ASSERT_*, which needs a void function. A failed load is
// recorded here together with the builder's error text, but execution goes on; each caller
// therefore repeats ASSERT_TRUE(root) before it walks the tree.
CXMLElement loadLayout()
{
    std::string error;
    CXMLElement root = CXMLTreeBuilder::BuildFromResource("XGUI", 1000, nullptr, &error);
    EXPECT_TRUE(root) << error;
    return root;
}

// Left, top, right, bottom, as the tables give them; all zero for "none".
struct R {
    // The defaulted comparison goes edge by edge, so two rectangles of equal size at different
    // places are unequal. EXPECT_EQ relies on it.
    int l = 0, t = 0, r = 0, b = 0;
    bool operator==(const R&) const = default;
};

// An absent element gives the all-zero R, which is how a table row written {} asserts "no such
// rectangle"; a rectangle present with four zeros would compare the same. An attribute that
// doesn't start with a number makes std::stoi throw, which ends the running test rather than
// failing one comparison.
R rectOf(const CXMLElement& e)
{
    if (!e)
        return {};
    auto num = [&](const char* a) { return std::stoi(e.GetAttribute(a)); };
    return {num("left"), num("top"), num("right"), num("bottom")};
}

// Lets googletest print both rectangles as "left,top,right,bottom" when a comparison fails. It has
// to stay in the same namespace as R, because the lookup goes through the argument's namespace.
std::ostream& operator<<(std::ostream& os, const R& r)
{
    return os << r.l << "," << r.t << "," << r.r << "," << r.b;
}

// A default Img{} in a table row is a positive statement that the image must be absent, not that
// it goes unchecked. Img{nullptr, 136} checks the id and leaves the resource type open.
struct Img {
    const char* resType = nullptr; // trimmed; null: not given by the table
    int id = 0;                    // 0: no such image
};

// The trimmed type and the id of the bitmap child of `list` whose attribute
// Type is `type`; id 0 when there is none.
std::pair<std::string, int> imageOf(const CXMLElement& list, const char* type)
{
    // The first match wins, so a second bitmap of the same Type in one list would go unnoticed.
    for (const CXMLElement& b : list.GetChildren("Bitmap")) {
        if (b.GetAttribute("Type") != type)
            continue;
        std::string rt, id;
        b.GetChildText("ResType", rt);
        b.GetChildText("ResID", id);
        return {rt, std::stoi(id)};
    }
    return {{}, 0};
}

// Because imageOf reports a missing bitmap as id 0, one comparison covers both cases: want.id 0
// demands absence, any other id demands presence. The type is compared only when the table gives
// one and an image is expected. For {"cicn", 139} and no bitmap in the list, both checks fail: 0
// against 139 and "" against "cicn".
void expectImage(const CXMLElement& list, const char* type, Img want, const std::string& where)
{
    auto [resType, id] = imageOf(list, type);
    EXPECT_EQ(id, want.id) << where << " " << type;
    if (want.resType && want.id) {
        EXPECT_EQ(resType, want.resType) << where << " " << type;
    }
}

// SubComp values are compared as whole strings and never split at the commas, so the order of the
// codes is part of the expectation. The same codes in another order would fail.
constexpr const char* kShuf = "K348,NIDS,SHUF,NSHS";
constexpr const char* kShufOnly = "K348,NIDS,SHUF";

TEST(LayoutResource, EveryParameterNamedExistsInTheParameterList)
{
    std::string error;
    CXMLElement params = CXMLTreeBuilder::BuildFromResource("XPRM", 1000, nullptr, &error);
    ASSERT_TRUE(params) << error;
    std::set<std::string> names;
    // Collected into a set first, since many controls name the same parameter and each use is
    // looked up by name.
    for (const CXMLElement& p : params.GetChildren("Parameter"))
        names.insert(p.GetAttribute("Name"));

    CXMLElement root = loadLayout();
    ASSERT_TRUE(root);
    EXPECT_EQ(root.GetName(), "GUITree");
    // Counts the references visited. Without the final check on it, a layout with no controls or
    // no Param elements would pass, as the loops would have nothing to test.
    int seen = 0;
    for (const CXMLElement& c : root.GetChild("Control_List").GetChildren("cCONTROLLER")) {
        for (const CXMLElement& p : c.GetChild("ParameterList").GetChildren("Param")) {
            EXPECT_TRUE(names.count(p.GetAttribute("Name"))) << c.GetAttribute("Name") << ": " << p.GetAttribute("Name");
            ++seen;
        }
    }
    EXPECT_GT(seen, 0);
}

TEST(LayoutResource, PicturesAreTheAboutAndThreeBasePictures)
{
    CXMLElement root = loadLayout();
    ASSERT_TRUE(root);
    // Rows stand in document order and are matched by index, so moving a picture in the resource
    // fails even if its contents are unchanged. Three rows share the type "Base" and differ only
    // in SubComp and id.
    const struct {
        const char* type;
        const char* subComp; // null: no attribute
        int id;
    } want[] = {{"About", nullptr, 13700}, {"Base", kShufOnly, 13710}, {"Base", "NSHS", 13711}, {"Base", "MSXS", 13712}};
    std::vector<CXMLElement> got = root.GetChild("Pict_List").GetChildren("Bitmap");
    // Has to be an ASSERT: the loop runs to got.size() and indexes want with it, so a surplus
    // picture would read past the end of the table.
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].GetAttribute("Type"), want[i].type);
        // Presence is tested apart from the value, so that an attribute that is there but empty is
        // not taken for a missing one.
        EXPECT_EQ(got[i].HasAttribute("SubComp"), want[i].subComp != nullptr);
        if (want[i].subComp) {
            EXPECT_EQ(got[i].GetAttribute("SubComp"), want[i].subComp);
        }
        std::string rt, id;
        got[i].GetChildText("ResType", rt);
        got[i].GetChildText("ResID", id);
        EXPECT_EQ(rt, "PICT");
        // The id is compared as text here, not through std::stoi as in imageOf, so a form such as
        // "013710" would fail although its number is right.
        EXPECT_EQ(id, std::to_string(want[i].id));
    }
}

TEST(LayoutResource, ToolButtonsMatchTheToolbarTable)
{
    struct Button {
        const char* subComp;
        const char* type;
        R rect;
        std::vector<std::string> captions; // exact element texts
        int idle, selected;
    };
    // One block of rows per component set, in document order. The two blocks hold the same buttons
    // in the same sequence; in the "NSHS" block, those from Copy to Help, apart from Undo, lie 72
    // further left (Copy: 341 becomes 269), and Switch is narrower, 218 instead of 288.
    const std::vector<Button> want = {
        {kShufOnly, "Switch", {51, 5, 339, 24}, {" Setup A ", " Setup B "}, 157, 158},
        {kShufOnly, "Copy", {341, 5, 384, 24}, {" A->B ", " B->A "}, 136, 137},
        {kShufOnly, "Load", {385, 5, 428, 24}, {" Load "}, 136, 137},
        {kShufOnly, "Save", {429, 5, 472, 24}, {" Save "}, 136, 137},
        {kShufOnly, "About", {500, 5, 550, 24}, {}, 100, 101},
        {kShufOnly, "Undo", {7, 5, 50, 24}, {" Undo "}, 136, 137},
        {kShufOnly, "Help", {473, 5, 495, 24}, {}, 132, 133},
        {"NSHS", "Switch", {49, 5, 267, 24}, {" Setup A ", " Setup B "}, 165, 166},
        {"NSHS", "Copy", {269, 5, 312, 24}, {" A->B ", " B->A "}, 136, 137},
        {"NSHS", "Load", {313, 5, 356, 24}, {" Load "}, 136, 137},
        {"NSHS", "Save", {357, 5, 400, 24}, {" Save "}, 136, 137},
        {"NSHS", "About", {428, 5, 478, 24}, {}, 100, 101},
        {"NSHS", "Undo", {5, 5, 48, 24}, {" Undo "}, 136, 137},
        {"NSHS", "Help", {401, 5, 423, 24}, {}, 132, 133},
    };
    CXMLElement root = loadLayout();
    ASSERT_TRUE(root);
    std::vector<CXMLElement> got = root.GetChild("ToolBarControl_List").GetChildren("ToolButton");
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const CXMLElement& e = got[i];
        const Button& w = want[i];
        const std::string where = std::string(w.subComp) + " " + w.type;
        EXPECT_EQ(e.GetAttribute("type"), w.type) << where;
        EXPECT_EQ(e.GetAttribute("SubComp"), w.subComp) << where;
        EXPECT_FALSE(e.HasAttribute("Comp")) << where;
        EXPECT_EQ(rectOf(e.GetChild("ControlRect")), w.rect) << where;
        // GetText keeps the blanks around a caption, so " Load " must match with both of them. An
        // empty list in the table means the button has no TextString at all, as for About and
        // Help.
        std::vector<std::string> captions;
        for (const CXMLElement& t : e.GetChildren("TextString"))
            captions.push_back(t.GetText());
        EXPECT_EQ(captions, w.captions) << where;
        // A caption is shown exactly when there is one; no button sets a colour.
        EXPECT_EQ(e.GetChild("TextWin").IsValid(), !w.captions.empty()) << where;
        // For a button without captions TextWin itself is absent, so this line relies on GetChild
        // of an invalid element giving another invalid element.
        EXPECT_FALSE(e.GetChild("TextWin").GetChild("Font").IsValid()) << where;
        CXMLElement images = e.GetChild("BitmapList");
        expectImage(images, "Idle", {nullptr, w.idle}, where);
        expectImage(images, "Selected", {nullptr, w.selected}, where);
    }
}

// Looks at the raw bytes of the resource because the parsed tree can't tell the difference: XML
// permits a bare ">" in text, so "->" and "-&gt;" both arrive as " A->B " in the toolbar test.
TEST(LayoutResource, CopyCaptionsHoldTheEscapedArrow)
{
    ModuleResource r{};
    ASSERT_TRUE(FindModuleResource(nullptr, "XGUI", 1000, &r));
    // The view is built with the resource's size, so nothing depends on a terminating zero after
    // the data. It only refers to the bytes and does not own them.
    std::string_view text(static_cast<const char*>(r.data), r.size);
    EXPECT_NE(text.find("<TextString> A-&gt;B </TextString>"), std::string_view::npos);
    EXPECT_NE(text.find("<TextString> B-&gt;A </TextString>"), std::string_view::npos);
}

// Null modifiers mean that the Modifiers attribute must not exist; expectParam checks that
// separately from its value.
struct Gesture {
    const char* type;
    const char* modifiers = nullptr;
};

// The constructor takes what every parameter has; the remaining fields keep their "absent"
// defaults unless a helper in expectedControls sets them. Only color[0] decides whether a colour
// is expected, so the three components must be set together. Colour and textRect are checked only
// when the element has a TextWin.
struct Param {
    Param(const char* n, bool update, std::vector<Gesture> g) : name(n), updateGraphics(update), gestures(std::move(g)) {}
    const char* name;
    bool updateGraphics;
    std::vector<Gesture> gestures;
    bool textWin = false;
    int color[3] = {-1, -1, -1}; // -1: no colour
    R textRect;                  // zero: no position
    bool algBitmap = false;
};

// Name alone does not identify a row: "Rotation", for example, occurs once per component set with
// different rectangles. The field order is the order of the braces in expectedControls, so
// inserting a field in the middle shifts the values of each row after it.
struct Control {
    const char* name;
    const char* subComp;
    const char* type;
    R rect, general1, general2;
    int maxSelection;
    const char* direction;
    // Compared with its blanks: "SHFL ", "RTTN " and "SWAP " carry a trailing one, making five
    // characters, while the NumChars attribute is expected to be "4" for them too.
    const char* shortName; // null: no NameList
    std::vector<std::string> flags;
    Img shadow, background, foreground, value;
    int selection[4]; // Idle, Automated, Selected, Active; 0: none
    std::vector<Param> params;
};

std::vector<Control> expectedControls()
{
    // Flags are element names, compared exactly and in order, so these strings must keep the
    // spelling used in the resource. The horizontal sliders add a third flag to the two of the
    // vertical ones.
    const std::vector<std::string> slider = {"Automatable", "ReciveTextEntery"};
    const std::vector<std::string> hslider = {"Automatable", "ReciveTextEntery", "slider_copy_from_background"};
    const std::vector<std::string> notSaveable = {"NotSaveable"};
    // Slider read-out: a coloured, positioned text plus two gestures, the drag along the slider's
    // axis first and OptionReset second. The order counts, since expectParam compares gestures by
    // index.
    auto blue = [](const char* p, R at, bool vertical) {
        Param x{p, true, {vertical ? Gesture{"MouseVertical"} : Gesture{"MouseHorizontal"}, Gesture{"OptionReset"}}};
        x.textWin = true;
        x.color[0] = 0, x.color[1] = 136, x.color[2] = 255;
        x.textRect = at;
        return x;
    };
    // Level meter read-out, with a different colour and a single gesture. In the rows below, its
    // text lies under the meter: VU L ends at 250 and its text starts at 256.
    auto amber = [](const char* p, R at) {
        Param x{p, true, {Gesture{"MouseDown"}}};
        x.textWin = true;
        x.color[0] = 240, x.color[1] = 160, x.color[2] = 0;
        x.textRect = at;
        return x;
    };
    // Leaves textWin false, so expectParam demands a BitmapWin and at the same time the absence of
    // a TextWin.
    auto icon = [](const char* p, const char* gesture) {
        Param x{p, true, {Gesture{gesture}}};
        x.algBitmap = true;
        return x;
    };
    // Sets neither colour nor position, which makes expectParam require that the text has no
    // ForeColor and no PositionRect with non-zero edges.
    auto text = [](const char* p, std::vector<Gesture> g) {
        Param x{p, true, std::move(g)};
        x.textWin = true;
        return x;
    };
    // Shared by both graph rows. Only PARAM_GRAPH is expected to have UpdateGraphics "true".
    // Volume and width both use the vertical drag, and rotation and asymmetry the horizontal one;
    // the Command modifier is what tells the members of each pair apart.
    const std::vector<Param> graph = {
        {"PARAM_GRAPH", true, {{"None"}}},
        {"PARAM_VOL", false, {{"MouseVertical"}}},
        {"PARAM_ROTATION", false, {{"MouseHorizontal"}}},
        {"PARAM_WIDTH", false, {{"MouseVertical", "Command"}}},
        {"PARAM_ASYMMETRY", false, {{"MouseHorizontal", "Command"}}},
    };
    const Img shadowV{"PICT", 10139}, shadowH{"PICT", 10135}, mark{"cicn", 138};
    const Img vuBack{"cicn", 139}, vuFore{"PICT", 10134}, vuMark{"cicn", 128};
    // Rows follow the document order of the cCONTROLLER elements, since the test pairs them by
    // index; a new control belongs at the same position here as in the resource.
    return {
        {"Gain", kShuf, "Slider", {14, 68, 41, 207}, {17, 68, 41, 203}, {}, 3, "vertical", "GAIN", slider,
         shadowV, {"PICT", 10128}, {}, mark, {151, 152, 153, 154}, {blue("PARAM_VOL", {10, 48, 44, 66}, true)}},
        {"Width", kShuf, "Slider", {51, 68, 78, 207}, {54, 68, 78, 203}, {}, 3, "vertical", "WDTH", slider,
         shadowV, {"PICT", 10129}, {}, mark, {151, 152, 153, 154}, {blue("PARAM_WIDTH", {47, 48, 81, 66}, true)}},
        {"Shuffle", kShufOnly, "Slider", {88, 68, 115, 207}, {91, 68, 115, 203}, {}, 3, "vertical", "SHFL ", slider,
         shadowV, {"PICT", 10129}, {}, mark, {151, 152, 153, 154}, {blue("PARAM_SHUFFLE", {84, 48, 118, 66}, true)}},
        {"Frequency", kShufOnly, "Slider", {125, 68, 152, 207}, {128, 68, 152, 203}, {}, 3, "vertical", "FREQ", slider,
         shadowV, {"PICT", 10130}, {}, mark, {151, 152, 153, 154}, {blue("PARAM_SF", {121, 48, 155, 66}, true)}},
        {"Rotation", kShufOnly, "Slider", {226, 238, 417, 269}, {226, 246, 414, 269}, {226, 243, 417, 267}, 3,
         "horizontal", "RTTN ", hslider, shadowH, {}, {}, mark, {161, 162, 163, 164},
         {blue("PARAM_ROTATION", {417, 247, 451, 265}, false)}},
        {"Rotation", "NSHS", "Slider", {154, 237, 345, 266}, {154, 246, 342, 266}, {154, 243, 345, 266}, 3,
         "horizontal", "RTTN ", hslider, shadowH, {}, {}, mark, {161, 162, 163, 164},
         {blue("PARAM_ROTATION", {345, 247, 379, 265}, false)}},
        {"Asymmetry", kShufOnly, "Slider", {226, 218, 417, 250}, {226, 222, 414, 242}, {226, 218, 417, 242}, 3,
         "horizontal", "ASYM", hslider, shadowH, {}, {}, mark, {161, 162, 163, 164},
         {blue("PARAM_ASYMMETRY", {417, 221, 451, 239}, false)}},
        {"Asymmetry", "NSHS", "Slider", {154, 218, 345, 249}, {154, 222, 342, 242}, {154, 218, 345, 242}, 3,
         "horizontal", "ASYM", hslider, shadowH, {}, {}, mark, {161, 162, 163, 164},
         {blue("PARAM_ASYMMETRY", {345, 221, 379, 239}, false)}},
        {"GRAPH", kShufOnly, "OffScreenGraph", {178, 50, 446, 199}, {181, 53, 442, 186}, {}, 2, "omni", nullptr,
         notSaveable, {}, {"PICT", 10141}, {}, {}, {}, graph},
        {"GRAPH-No-Shuf", "NSHS", "OffScreenGraph", {106, 50, 374, 199}, {109, 53, 370, 186}, {}, 2, "omni", nullptr,
         notSaveable, {}, {"PICT", 10141}, {}, {}, {}, graph},
        {"Clip L", kShufOnly, "Toggle", {477, 79, 493, 90}, {}, {}, 1, "toggle", nullptr, notSaveable, {}, {}, {}, {},
         {}, {icon("PARAM_CLIP_L", "MouseDown")}},
        {"VU L", kShufOnly, "VU", {477, 93, 493, 250}, {}, {}, 1, "vertical", nullptr, notSaveable, {}, vuBack, vuFore,
         vuMark, {}, {amber("PARAM_OUT_VU_L", {474, 256, 508, 271})}},
        {"VU Mode", kShufOnly, "Toggle", {477, 43, 540, 63}, {}, {}, 3, "toggle", nullptr, {}, {}, {}, {}, {},
         {190, 0, 191, 192}, {text("PARAM_VU_MODE", {{"MouseUp"}})}},
        {"Clip L", "NSHS", "Toggle", {405, 79, 421, 90}, {}, {}, 1, "toggle", nullptr, notSaveable, {}, {}, {}, {}, {},
         {icon("PARAM_CLIP_L", "MouseDown")}},
        {"VU L-No-Shuf", "NSHS", "VU", {405, 93, 421, 250}, {}, {}, 1, "vertical", nullptr, notSaveable, {}, vuBack,
         vuFore, vuMark, {}, {amber("PARAM_OUT_VU_L", {402, 256, 436, 271})}},
        {"VU Mode-No-Shuf", "NSHS", "Toggle", {405, 43, 468, 63}, {}, {}, 3, "toggle", nullptr, {}, {}, {}, {}, {},
         {190, 0, 191, 192}, {text("PARAM_VU_MODE", {{"MouseUp"}})}},
        {"Swap", kShuf, "Toggle", {29, 251, 59, 271}, {}, {}, 3, "toggle", "SWAP ", {"Automatable"}, {}, {}, {}, {},
         {173, 174, 176, 175}, {icon("PARAM_SWAP", "MouseUp")}},
        {"INV L", kShuf, "Toggle", {12, 251, 29, 271}, {}, {}, 3, "toggle", "INVL", {"Automatable"}, {}, {}, {}, {},
         {129, 172, 130, 131}, {icon("PARAM_INV_L", "MouseUp")}},
        {"INV R", kShuf, "Toggle", {59, 251, 76, 271}, {}, {}, 3, "toggle", "INVR", {"Automatable"}, {}, {}, {}, {},
         {194, 197, 195, 196}, {icon("PARAM_INV_R", "MouseUp")}},
        {"MS/LR Input", kShuf, "Toggle", {12, 227, 76, 247}, {}, {}, 3, "toggle", nullptr, {}, {}, {}, {}, {},
         {140, 0, 141, 142}, {text("PARAM_MS_MODE", {{"MouseUp"}})}},
        {"Bass Trim", kShufOnly, "TextKnob", {98, 227, 151, 247}, {}, {}, 3, "vertical", "BASS", slider, {}, {}, {}, {},
         {147, 143, 148, 149}, {text("PARAM_BASE_TRIM", {{"MouseVertical"}, {"OptionReset"}})}},
        {"VU R", kShufOnly, "VU", {524, 93, 540, 250}, {}, {}, 1, "vertical", nullptr, notSaveable, {}, vuBack, vuFore,
         vuMark, {}, {amber("PARAM_OUT_VU_R", {511, 256, 545, 271})}},
        {"Clip R", kShufOnly, "Toggle", {524, 79, 540, 90}, {}, {}, 1, "toggle", nullptr, notSaveable, {}, {}, {}, {},
         {}, {icon("PARAM_CLIP_R", "MouseDown")}},
        {"VU R-No-Shuf", "NSHS", "VU", {452, 93, 468, 250}, {}, {}, 1, "vertical", nullptr, notSaveable, {}, vuBack,
         vuFore, vuMark, {}, {amber("PARAM_OUT_VU_R", {437, 256, 471, 271})}},
        {"Clip R", "NSHS", "Toggle", {452, 79, 468, 90}, {}, {}, 1, "toggle", nullptr, notSaveable, {}, {}, {}, {}, {},
         {icon("PARAM_CLIP_R", "MouseDown")}},
    };
}

// The ASSERT inside leaves only this function, so after a wrong gesture count the caller still
// goes on to the next parameter. That also requires the return type to stay void.
void expectParam(const CXMLElement& e, const Param& w, const std::string& where)
{
    EXPECT_EQ(e.GetAttribute("Name"), w.name) << where;
    EXPECT_EQ(e.GetAttribute("UpdateGraphics"), w.updateGraphics ? "true" : "false") << where;
    std::vector<CXMLElement> gestures = e.GetChildren("RegisterType");
    ASSERT_EQ(gestures.size(), w.gestures.size()) << where;
    for (size_t i = 0; i < gestures.size(); ++i) {
        EXPECT_EQ(gestures[i].GetText(), w.gestures[i].type) << where;
        EXPECT_EQ(gestures[i].HasAttribute("Modifiers"), w.gestures[i].modifiers != nullptr) << where;
        if (w.gestures[i].modifiers) {
            EXPECT_EQ(gestures[i].GetAttribute("Modifiers"), w.gestures[i].modifiers) << where;
        }
    }
    CXMLElement tw = e.GetChild("TextWin");
    EXPECT_EQ(tw.IsValid(), w.textWin) << where;
    // A missing TextWin has already been reported by the line above; the guard avoids a string of
    // follow-up failures on an invalid element.
    if (tw) {
        EXPECT_EQ(tw.GetAttribute("Type"), "Value") << where;
        CXMLElement fc = tw.GetChild("Font").GetChild("ForeColor");
        EXPECT_EQ(fc.IsValid(), w.color[0] >= 0) << where;
        if (fc) {
            EXPECT_EQ(fc.GetAttribute("red"), std::to_string(w.color[0])) << where;
            EXPECT_EQ(fc.GetAttribute("green"), std::to_string(w.color[1])) << where;
            EXPECT_EQ(fc.GetAttribute("blue"), std::to_string(w.color[2])) << where;
        }
        EXPECT_EQ(rectOf(tw.GetChild("PositionRect")), w.textRect) << where;
    }
    CXMLElement bw = e.GetChild("BitmapWin");
    EXPECT_EQ(bw.IsValid(), w.algBitmap) << where;
    if (bw) {
        EXPECT_EQ(bw.GetAttribute("Type"), "AlgBitmap") << where;
    }
}

TEST(LayoutResource, ControlsMatchThePanelTables)
{
    const std::vector<Control> want = expectedControls();
    CXMLElement root = loadLayout();
    ASSERT_TRUE(root);
    std::vector<CXMLElement> got = root.GetChild("Control_List").GetChildren("cCONTROLLER");
    // Protects the indexing of got in the loop, and stops early when a control was added or
    // removed, as the rows after it would be paired with the wrong elements.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const CXMLElement& e = got[i];
        const Control& w = want[i];
        const std::string where = std::string(w.name) + " (" + w.subComp + ")";
        EXPECT_EQ(e.GetAttribute("Name"), w.name) << where;
        EXPECT_EQ(e.GetAttribute("SubComp"), w.subComp) << where;
        EXPECT_FALSE(e.HasAttribute("Comp")) << where;
        CXMLElement cls = e.GetChild("Class");
        EXPECT_EQ(cls.GetAttribute("Type"), w.type) << where;
        EXPECT_FALSE(cls.HasAttribute("Kind")) << where;
        // The shadow is looked up directly under Class, unlike the other images, which come from
        // BitmapList.
        expectImage(cls, "Shadow", w.shadow, where);
        EXPECT_EQ(rectOf(e.GetChild("ControlRect")), w.rect) << where;
        EXPECT_EQ(rectOf(e.GetChild("GeneralRect1")), w.general1) << where;
        EXPECT_EQ(rectOf(e.GetChild("GeneralRect2")), w.general2) << where;
        EXPECT_EQ(e.GetChild("MaxSelection").GetText(), std::to_string(w.maxSelection)) << where;
        EXPECT_EQ(e.GetChild("Direction").GetText(), w.direction) << where;

        std::vector<CXMLElement> names = e.GetChild("NameList").GetChildren("Name");
        // A null shortName demands an empty list, whether NameList is absent or has no Name child.
        // The ASSERT also guards names[0] below, but ends the whole test, so later controls stay
        // unchecked.
        ASSERT_EQ(names.size(), w.shortName ? 1u : 0u) << where;
        if (w.shortName) {
            EXPECT_EQ(names[0].GetText(), w.shortName) << where;
            EXPECT_EQ(names[0].GetAttribute("NumChars"), "4") << where;
        }

        std::vector<std::string> flags;
        for (const CXMLElement& f : e.GetChild("Flags").GetChildren())
            flags.push_back(f.GetName());
        EXPECT_EQ(flags, w.flags) << where;

        CXMLElement images = e.GetChild("BitmapList");
        expectImage(images, "BackGround", w.background, where);
        expectImage(images, "ForeGround", w.foreground, where);
        expectImage(images, "Value", w.value, where);
        // The order must agree with Control::selection. For VU Mode, {190, 0, 191, 192} means Idle
        // 190, no Automated image, Selected 191 and Active 192. The numbers need not rise: Swap
        // has Selected 176 and Active 175.
        const char* states[] = {"Idle", "Automated", "Selected", "Active"};
        for (int s = 0; s < 4; ++s)
            expectImage(images.GetChild("Selection"), states[s], {nullptr, w.selection[s]}, where);

        std::vector<CXMLElement> params = e.GetChild("ParameterList").GetChildren("Param");
        ASSERT_EQ(params.size(), w.params.size()) << where;
        for (size_t p = 0; p < params.size(); ++p)
            expectParam(params[p], w.params[p], where + " " + w.params[p].name);
    }
}

// Lists the children in document order. A Dummy element is entered under its element name so that
// its position in the sequence is checked as well; any other child is represented by its Name
// attribute, whatever its element name.
std::vector<std::string> controlNames(const CXMLElement& list)
{
    std::vector<std::string> v;
    for (const CXMLElement& c : list.GetChildren())
        v.push_back(c.GetName() == "Dummy" ? std::string("Dummy") : c.GetAttribute("Name"));
    return v;
}

TEST(LayoutResource, TabOrderAndControlOrderPerComponent)
{
    CXMLElement root = loadLayout();
    ASSERT_TRUE(root);
    CXMLElement tabs = root.GetChild("TabOrder_List");
    EXPECT_TRUE(tabs.GetChildren("TabVERT").empty());
    std::vector<CXMLElement> rings = tabs.GetChildren("TabHORIZ");
    ASSERT_EQ(rings.size(), 3u);
    EXPECT_EQ(rings[0].GetAttribute("SubComp"), "MSXS");
    EXPECT_TRUE(controlNames(rings[0]).empty());
    EXPECT_EQ(rings[1].GetAttribute("SubComp"), "NSHS");
    EXPECT_EQ(controlNames(rings[1]), (std::vector<std::string>{"Gain", "Width", "MS/LR Input", "INV L", "Swap",
                                                                 "INV R", "Asymmetry", "Rotation", "VU Mode-No-Shuf"}));
    // The codes stand in a different order from kShufOnly and without SHUF, so that constant can't
    // be used here.
    EXPECT_EQ(rings[2].GetAttribute("SubComp"), "NIDS,K348");
    EXPECT_EQ(controlNames(rings[2]),
              (std::vector<std::string>{"Gain", "Width", "Shuffle", "Frequency", "MS/LR Input", "INV L", "Swap",
                                        "INV R", "Bass Trim", "Asymmetry", "Rotation", "VU Mode"}));

    // This order is independent of the tab ring above: here Swap precedes INV L and INV R, whereas
    // the ring visits INV L, Swap, INV R, which is their left-to-right order on the panel (12, 29,
    // 59).
    const std::vector<std::string> shuffler = {"Gain",   "Width", "Shuffle", "Frequency", "Rotation", "Asymmetry",
                                               "GRAPH",  "Dummy", "Clip L",  "VU L",      "VU Mode",  "Swap",
                                               "INV L",  "INV R", "Dummy",   "Dummy",     "MS/LR Input",
                                               "Bass Trim", "VU R", "Clip R"};
    const std::vector<std::string> imager = {"Gain",  "Width",  "Rotation", "Asymmetry", "GRAPH-No-Shuf",
                                             "Dummy", "Clip L", "VU L-No-Shuf", "VU Mode-No-Shuf", "Swap",
                                             "INV L", "INV R",  "Dummy", "Dummy", "MS/LR Input", "VU R-No-Shuf",
                                             "Clip R"};
    std::vector<CXMLElement> orders = root.GetChild("ControlOrder_List").GetChildren("ControlOrder");
    ASSERT_EQ(orders.size(), 4u);
    // One entry per single component code. K348 and NIDS point to the same list, and null stands
    // for an order element that must exist but have no children. The count check before it keeps
    // want[i] within these four rows.
    const struct {
        const char* subComp;
        const std::vector<std::string>* names;
    } want[] = {{"K348", &shuffler}, {"NIDS", &shuffler}, {"NSHS", &imager}, {"MSXS", nullptr}};
    for (size_t i = 0; i < orders.size(); ++i) {
        EXPECT_EQ(orders[i].GetAttribute("SubComp"), want[i].subComp);
        EXPECT_EQ(controlNames(orders[i]), want[i].names ? *want[i].names : std::vector<std::string>{})
            << want[i].subComp;
    }
}

} // namespace
