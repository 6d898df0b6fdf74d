// The controller factory: the panel of each component read from the real
// layout (controls with Dummies in control order, ids in reading order,
// automatable lists, tab-ring neighbours, tool buttons, geometry), the
// filter rule, and small layouts of the tests' own for the rules the real
// one does not exercise.
#include "PanelSupport.h"
#include "ZerlaControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace paneltest;

namespace {

// The factory is built on a raw pointer to the algorithm, and members are destroyed in reverse
// order of declaration, so the controls go before the algorithm they were built on. Keep alg
// first.
struct Panel {
    std::unique_ptr<cALGORITHM> alg;
    std::unique_ptr<CZerlaControls> controls;
};

// Takes the layout through the two-argument constructor, which is given no XML. An empty layout
// error means the read succeeded. The check is an EXPECT because the fatal ASSERT macros return
// without a value and cannot be used in a function that returns one, so a failed read is reported
// and the caller still gets a panel.
Panel panelFor(uint32_t code)
{
    Panel p;
    p.alg = makeAlgorithm(code);
    p.controls = std::make_unique<CZerlaControls>(nullptr, p.alg.get());
    EXPECT_EQ(p.controls->GetLayoutError(), "");
    return p;
}

// Hands the factory a layout written inside the test instead of the real one. The layout error is
// not looked at here, so each test judges the outcome by the lists it gets.
Panel panelFrom(uint32_t code, const std::string& xml)
{
    Panel p;
    p.alg = makeAlgorithm(code);
    p.controls = std::make_unique<CZerlaControls>(nullptr, p.alg.get(), parse(xml));
    return p;
}

// Keeps order and duplicates, so comparing the result with an expected list checks the sequence
// and the count as well as the names. Every pointer in the list must be non-null.
std::vector<std::string> namesOf(const std::vector<cCONTROLLER*>& list)
{
    std::vector<std::string> v;
    for (const cCONTROLLER* c : list)
        v.push_back(c->GetName());
    return v;
}

// Twenty entries, of which three are Dummies, which leaves the 17 controls that carry ids. The
// index check with 20 in ClassesComeFromTheKindTable depends on this length.
const std::vector<std::string> kShufflerOrder = {
    "Gain",  "Width", "Shuffle", "Frequency", "Rotation", "Asymmetry",   "GRAPH",     "Dummy", "Clip L", "VU L",
    "VU Mode", "Swap", "INV L",  "INV R",     "Dummy",    "Dummy",       "MS/LR Input", "Bass Trim", "VU R", "Clip R"};
// Seventeen entries with three Dummies, so 14 controls have ids. Shuffle, Frequency and Bass Trim
// are absent, and the graph, the meters and the meter mode go by their "-No-Shuf" names, so tests
// that run over all components cannot look those up by the shuffler's names.
const std::vector<std::string> kImagerOrder = {
    "Gain",  "Width", "Rotation", "Asymmetry", "GRAPH-No-Shuf", "Dummy", "Clip L", "VU L-No-Shuf", "VU Mode-No-Shuf",
    "Swap",  "INV L", "INV R",    "Dummy",     "Dummy",         "MS/LR Input", "VU R-No-Shuf", "Clip R"};

// What one component's panel must look like. The Dummies appear in controls but not in ids, since
// they have no id of their own.
struct ComponentCase {
    uint32_t code;
    std::vector<std::string> controls;
    std::vector<std::pair<std::string, long>> ids; // reading order
    // The position in this list is also the index that GetAutomatableControl takes.
    std::vector<std::string> automatable;
    // The last name is followed by the first again.
    std::vector<std::string> ring; // horizontal tab ring
    // Used as the outer bounds for every rectangle, not compared with a size reported by the
    // panel.
    int panelWidth, panelHeight;
};

// Two of the codes share one set of shuffler expectations, so a change to those lists applies to
// both. The last case has empty lists: it expects a panel that reads without error and yet has no
// controls and no toolbar.
std::vector<ComponentCase> componentCases()
{
    const std::vector<std::pair<std::string, long>> shufflerIds = {
        {"Gain", 1},   {"Width", 2},   {"Shuffle", 3}, {"Frequency", 4},    {"Rotation", 5},   {"Asymmetry", 6},
        {"GRAPH", 7},  {"Clip L", 8},  {"VU L", 9},    {"VU Mode", 10},     {"Swap", 11},      {"INV L", 12},
        {"INV R", 13}, {"MS/LR Input", 14}, {"Bass Trim", 15}, {"VU R", 16}, {"Clip R", 17}};
    const std::vector<std::string> shufflerAuto = {"Gain", "Width", "Shuffle", "Frequency", "Rotation",
                                                   "Asymmetry", "Swap", "INV L", "INV R", "Bass Trim"};
    const std::vector<std::string> shufflerRing = {"Gain",  "Width", "Shuffle", "Frequency", "MS/LR Input", "INV L",
                                                   "Swap",  "INV R", "Bass Trim", "Asymmetry", "Rotation", "VU Mode"};
    return {
        {k3::kCodeNIDS, kShufflerOrder, shufflerIds, shufflerAuto, shufflerRing, 559, 305},
        {k3::kCodeK348, kShufflerOrder, shufflerIds, shufflerAuto, shufflerRing, 559, 305},
        {k3::kCodeNSHS,
         kImagerOrder,
         {{"Gain", 1},
          {"Width", 2},
          {"Rotation", 3},
          {"Asymmetry", 4},
          {"GRAPH-No-Shuf", 5},
          {"Clip L", 6},
          {"VU L-No-Shuf", 7},
          {"VU Mode-No-Shuf", 8},
          {"Swap", 9},
          {"INV L", 10},
          {"INV R", 11},
          {"MS/LR Input", 12},
          {"VU R-No-Shuf", 13},
          {"Clip R", 14}},
         {"Gain", "Width", "Rotation", "Asymmetry", "Swap", "INV L", "INV R"},
         {"Gain", "Width", "MS/LR Input", "INV L", "Swap", "INV R", "Asymmetry", "Rotation", "VU Mode-No-Shuf"},
         487,
         304},
        {k3::kCodeMSXS, {}, {}, {}, {}, 263, 155},
    };
}

// Holds no state of its own. Each test body builds a fresh panel from the code in its parameter,
// so nothing carries over between tests or components.
class ComponentPanel : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(ComponentPanel, ControlsInControlOrderWithIdsInReadingOrder)
{
    const ComponentCase& c = GetParam();
    Panel p = panelFor(c.code);
    const CZerlaControls& z = *p.controls;
    EXPECT_EQ(namesOf(z.GetControls()), c.controls);
    EXPECT_TRUE(z.GetTemplates().empty());
    // The list above is already in control order, so no order is left waiting once the constructor
    // is done. ControlOrderRules checks the same for an order that was applied and for one that
    // was turned down.
    EXPECT_TRUE(z.GetControlOrder().empty());
    EXPECT_EQ(namesOf(z.GetAutomatable()), c.automatable);
    for (size_t i = 0; i < z.GetAutomatable().size(); ++i)
        EXPECT_EQ(z.GetAutomatableControl(static_cast<long>(i)), z.GetAutomatable()[i]);
    // One past the last valid index gives null instead of reading beyond the list. For the
    // component without controls this is index 0.
    EXPECT_EQ(z.GetAutomatableControl(static_cast<long>(c.automatable.size())), nullptr);

    std::vector<std::pair<std::string, long>> ids;
    for (const cCONTROLLER* ctl : z.GetControls()) {
        // The Dummies share one name and the id 0, so they cannot be told apart by either and are
        // left out of the id list. They still have a window class, but lead keyboard selection
        // nowhere.
        if (ctl->GetName() == "Dummy") {
            EXPECT_EQ(ctl->GetControlID(), 0);
            EXPECT_EQ(ctl->GetWindowClassName(), "CWndButton");
            EXPECT_EQ(ctl->GetNeighbour(eNeighbourRight), nullptr);
            continue;
        }
        ids.emplace_back(ctl->GetName(), ctl->GetControlID());
    }
    // Sorting by id makes this check independent of control order, which was compared above.
    // Comparing whole pairs then also catches gaps and repeats: the shuffler's ids must run from 1
    // to 17 although its list has 20 entries.
    std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(ids, c.ids);
}

// Walks the expected ring and checks both directions from each member. With the shuffler's 12
// names, Gain at index 0 must have VU Mode at index 11 on its left and Width on its right.
TEST_P(ComponentPanel, NeighboursFollowTheHorizontalRingAndUpDownCopyIt)
{
    const ComponentCase& c = GetParam();
    Panel p = panelFor(c.code);
    const CZerlaControls& z = *p.controls;
    // For the component with an empty ring n is 0, so the loop body never runs and the remainder
    // by n is never taken.
    const size_t n = c.ring.size();
    for (size_t i = 0; i < n; ++i) {
        cCONTROLLER* self = z.FindControllerByName(c.ring[i]);
        ASSERT_NE(self, nullptr) << c.ring[i];
        // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero: for i =
        // 0 and n = 12 this gives 11.
        cCONTROLLER* left = z.FindControllerByName(c.ring[(i + n - 1) % n]);
        cCONTROLLER* right = z.FindControllerByName(c.ring[(i + 1) % n]);
        EXPECT_EQ(self->GetNeighbour(eNeighbourLeft), left) << c.ring[i];
        EXPECT_EQ(self->GetNeighbour(eNeighbourRight), right) << c.ring[i];
        // Up equals left and down equals right here. A layout with a vertical ring behaves
        // differently, as RingsWithAVerticalRingAndNamesThatMatchNothing shows.
        EXPECT_EQ(self->GetNeighbour(eNeighbourUp), left) << c.ring[i];
        EXPECT_EQ(self->GetNeighbour(eNeighbourDown), right) << c.ring[i];
        EXPECT_EQ(self->GetNeighbourID(eNeighbourRight), right->GetControlID()) << c.ring[i];
    }
    // The graph, meters, clip lights and Dummies are not in the ring.
    for (const cCONTROLLER* ctl : z.GetControls()) {
        if (std::find(c.ring.begin(), c.ring.end(), ctl->GetName()) != c.ring.end())
            continue;
        // The directions are numbered from 0, so a plain count reaches each of them. A missing
        // neighbour is reported as a null pointer and as id 0, the id that Dummies and tool
        // buttons carry too.
        for (int d = 0; d < kNumNeighbours; ++d) {
            EXPECT_EQ(ctl->GetNeighbour(static_cast<ENeighbours>(d)), nullptr) << ctl->GetName();
            EXPECT_EQ(ctl->GetNeighbourID(static_cast<ENeighbours>(d)), 0) << ctl->GetName();
        }
    }
}

TEST_P(ComponentPanel, EveryRectangleLiesInsideThePanelAndTheGraphFillsItsOwn)
{
    const ComponentCase& c = GetParam();
    Panel p = panelFor(c.code);
    const CZerlaControls& z = *p.controls;
    // Right and bottom may equal the panel size, because they are exclusive edges. Left must be
    // less than right and top less than bottom, so an empty or inverted rectangle fails too. The
    // coordinates are printed because a failed EXPECT_TRUE on the joined condition would not tell
    // which edge was wrong.
    auto inside = [&](const Rect& r, const std::string& what) {
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= c.panelWidth &&
                    r.bottom <= c.panelHeight)
            << what << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    };
    int graphs = 0;
    for (const cCONTROLLER* ctl : z.GetControls()) {
        if (ctl->GetName() == "Dummy")
            continue;
        inside(ctl->GetControlRect(), ctl->GetName());
        const RECT& w = ctl->GetWindowRect();
        const Rect& r = ctl->GetControlRect();
        // Window and control rectangles are different types, so both are turned into plain lists
        // of four numbers that can be compared and printed together.
        EXPECT_EQ((std::vector<int>{w.left, w.top, w.right, w.bottom}),
                  (std::vector<int>{r.left, r.top, r.right, r.bottom}))
            << ctl->GetName();
        // Value text is held against the panel, not against its control, so it may lie beside the
        // control it belongs to. Parameters without a text rectangle are passed over.
        for (const CParamData& d : ctl->GetParamDataVec())
            if (d.valueText.hasRect)
                inside(d.valueText.rect, ctl->GetName() + " value text");
        // The graph is recognised by window class because its name differs between the components.
        if (ctl->GetWindowClassName() == "CWndOSGraph") {
            ++graphs;
            // The background picture 10141 is 268 by 149 pixels.
            EXPECT_EQ(ctl->GetImage(eImageBackGround).GetResID(), 10141);
            EXPECT_EQ(r.right - r.left, 268);
            EXPECT_EQ(r.bottom - r.top, 149);
        }
    }
    // Tool buttons live in a list of their own, so the loop over the controls does not reach them.
    for (const CButton* b : z.GetToolButtons())
        inside(b->GetControlRect(), b->GetName());
    // Counting makes sure that the size checks above really ran: without it, a layout whose graph
    // had another class would pass unnoticed.
    EXPECT_EQ(graphs, c.code == k3::kCodeMSXS ? 0 : 1);
}

TEST_P(ComponentPanel, ToolButtonsWithKindsCaptionsRectanglesAndImages)
{
    const ComponentCase& c = GetParam();
    Panel p = panelFor(c.code);
    const std::vector<CButton*>& buttons = p.controls->GetToolButtons();
    // This component has no toolbar, so it must leave before the table, which describes only the
    // shuffler and imager toolbars.
    if (c.code == k3::kCodeMSXS) {
        EXPECT_TRUE(buttons.empty());
        return;
    }
    const bool imager = c.code == k3::kCodeNSHS;
    struct Want {
        const char* type;
        int32_t kind;
        const char* caption; // "" for none
        int left, right;     // top 5, bottom 24 throughout
        long idle, selected;
    };
    // The rows stand in list order, not from left to right: Undo is sixth but leftmost. From Copy
    // to Help, apart from Undo, each shuffler edge is the imager's plus 72, which is the
    // difference in panel width (559 - 487). Switch takes up most of the gap by being wider, 288
    // against 218 pixels.
    const std::vector<Want> want = {
        {"Switch", eToolSwitch, " Setup A ", imager ? 49 : 51, imager ? 267 : 339, imager ? 165 : 157, imager ? 166 : 158},
        {"Copy", eToolCopy, " A->B ", imager ? 269 : 341, imager ? 312 : 384, 136, 137},
        {"Load", eToolLoad, " Load ", imager ? 313 : 385, imager ? 356 : 428, 136, 137},
        {"Save", eToolSave, " Save ", imager ? 357 : 429, imager ? 400 : 472, 136, 137},
        {"About", eToolAbout, "", imager ? 428 : 500, imager ? 478 : 550, 100, 101},
        {"Undo", eToolUndo, " Undo ", imager ? 5 : 7, imager ? 48 : 50, 136, 137},
        {"Help", eToolHelp, "", imager ? 401 : 473, imager ? 423 : 495, 132, 133},
    };
    // Fatal on purpose, since the loop indexes the buttons by the length of the expected table.
    ASSERT_EQ(buttons.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const CButton& b = *buttons[i];
        const Want& w = want[i];
        EXPECT_TRUE(b.IsToolButton()) << w.type;
        EXPECT_EQ(b.GetToolKind(), w.kind) << w.type;
        EXPECT_EQ(b.GetName(), std::string("ToolButton-") + w.type);
        EXPECT_EQ(b.GetClassText(), "ToolButton") << w.type;
        EXPECT_EQ(b.GetWindowClassName(), "CWndButton") << w.type;
        EXPECT_EQ(b.GetText(), w.caption) << w.type;
        // The first character of an empty C string is its terminator, so About and Help are
        // expected to show no text and the others to show theirs.
        EXPECT_EQ(b.ShowsText(), *w.caption != '\0') << w.type;
        EXPECT_FALSE(b.HasTextColor()) << w.type;
        EXPECT_EQ(b.GetControlID(), 0) << w.type;
        const RECT& r = b.GetWindowRect();
        EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{w.left, 5, w.right, 24}))
            << w.type;
        EXPECT_EQ(b.GetImage(eImageIdle).GetResID(), w.idle) << w.type;
        EXPECT_EQ(b.GetImage(eImageSelected).GetResID(), w.selected) << w.type;
        // The lookup by name covers the controls only, so a tool button cannot be reached through
        // it even by its full name.
        EXPECT_EQ(p.controls->FindControllerByName(b.GetName()), nullptr) << w.type;
    }
    // Both captions are held from the start, and the text shown is the first of them while setup A
    // is active.
    EXPECT_EQ(buttons[0]->GetCaptions(), (std::vector<std::string>{" Setup A ", " Setup B "}));
    EXPECT_EQ(buttons[1]->GetCaptions(), (std::vector<std::string>{" A->B ", " B->A "}));
    // The real toolbars have no Undo2 button, and only such a button turns the second undo on in
    // these tests.
    EXPECT_FALSE(p.alg->IsUndo2Active());
}

// GoogleTest adds this text to the test name, so it has to be unique and made of letters, digits
// or underscores. The four-character code tells which component failed, where the default would
// show just an index.
INSTANTIATE_TEST_SUITE_P(Components, ComponentPanel, ::testing::ValuesIn(componentCases()),
                         [](const auto& info) { return ZFourCCToString(info.param.code); });

TEST(ZerlaControls, ClassesComeFromTheKindTable)
{
    Panel p = panelFor(k3::kCodeNIDS);
    const struct {
        const char* name;
        const char* windowClass;
    } table[] = {{"Gain", "CWndSlider"},  {"GRAPH", "CWndOSGraph"}, {"VU L", "CWndVuMeter"},
                 {"Swap", "CWndToggle"},  {"Clip R", "CWndToggle"}, {"Bass Trim", "CWndButton"}};
    for (const auto& t : table) {
        cCONTROLLER* c = p.controls->FindControllerByName(t.name);
        ASSERT_NE(c, nullptr) << t.name;
        EXPECT_EQ(c->GetWindowClassName(), t.windowClass) << t.name;
    }
    // The window class is only a string, so the casts check that the object behind it really has
    // the matching C++ type.
    EXPECT_NE(dynamic_cast<CSlider*>(p.controls->FindControllerByName("Gain")), nullptr);
    EXPECT_NE(dynamic_cast<COSGraph*>(p.controls->FindControllerByName("GRAPH")), nullptr);
    EXPECT_EQ(p.controls->FindControllerByName("Nothing"), nullptr);
    // The shuffler has 20 controls with indices 0 to 19, so 20 is the first one out of range. Both
    // ends give null.
    EXPECT_EQ(p.controls->GetControl(20), nullptr);
    EXPECT_EQ(p.controls->GetControl(-1), nullptr);
}

// The type name is passed in and changed in place: a known type is replaced by its window class,
// an unknown one is left as it was. "Slider" becomes "CWndSlider", while "slider" stays and yields
// null because case counts.
TEST(ZerlaControls, CreateNewControllerByKind)
{
    const struct {
        const char* type;
        const char* windowClass; // null: not a kind
    } table[] = {
        {"TextKnob", "CWndButton"},         {"MFTextKnob", "CWndMFButton"},   {"Toggle", "CWndToggle"},
        {"Slider", "CWndSlider"},           {"Popup", "CWndPopup"},           {"Marker", "CWndMarker"},
        {"OffScreenGraph", "CWndOSGraph"},  {"VU", "CWndVuMeter"},            {"RadioButton", "CWndRadioButton"},
        {"Reset", "CWndToolReset"},         {"LRB", "CWndLRB"},               {"Timer", "CWndDigitDisplay"},
        {"slider", nullptr},                {"Knob", nullptr},                {"", nullptr},
    };
    for (const auto& t : table) {
        std::string name = t.type;
        // The caller owns the new controller, so it goes straight into a unique_ptr. An unknown
        // type gives null, which the unique_ptr holds without harm.
        std::unique_ptr<cCONTROLLER> c(CZerlaControls::CreateNewController(name));
        EXPECT_EQ(c != nullptr, t.windowClass != nullptr) << t.type;
        EXPECT_EQ(name, t.windowClass ? t.windowClass : t.type);
        if (c) {
            EXPECT_EQ(c->GetWindowClassName(), t.windowClass);
        }
    }
}

// An attribute that is present but empty shuts every component out, while a missing attribute lets
// every component in. The two must not be treated alike.
TEST(ZerlaControls, FilterIsASubstringMatchOnTheFourCharacters)
{
    const struct {
        const char* xml;
        uint32_t code;
        bool matches;
    } table[] = {
        {R"(<e SubComp="K348,NIDS,SHUF"/>)", k3::kCodeNIDS, true},
        {R"(<e SubComp="XXNIDSXX"/>)", k3::kCodeNIDS, true},  // inside a longer word
        {R"(<e SubComp="nids"/>)", k3::kCodeNIDS, false},     // case counts
        {R"(<e SubComp="NID S"/>)", k3::kCodeNIDS, false},
        {R"(<e SubComp=""/>)", k3::kCodeNIDS, false},
        {R"(<e SubComp="NSHS"/>)", k3::kCodeNIDS, false},
        {R"(<e/>)", k3::kCodeMSXS, true},                      // no attribute: everyone
    };
    for (const auto& t : table)
        EXPECT_EQ(CZerlaControls::Matches(parse(t.xml), "SubComp", t.code), t.matches) << t.xml;
}

// An entry has to pass both filters. "other" names the right host but another component and is
// dropped, "card" fails on the host alone, and "both" passes because its host list contains the
// matching code next to one that does not match.
TEST(ZerlaControls, CompFilterComparesTheHostProcessCode)
{
    Panel p = panelFrom(k3::kCodeNIDS, R"(<GUITree><Control_List>
        <cCONTROLLER Name="native" Comp="pcDX"><Class Type="Toggle"/></cCONTROLLER>
        <cCONTROLLER Name="card" Comp="pcDS"><Class Type="Toggle"/></cCONTROLLER>
        <cCONTROLLER Name="both" SubComp="NIDS" Comp="pcDS,pcDX"><Class Type="Toggle"/></cCONTROLLER>
        <cCONTROLLER Name="other" SubComp="NSHS" Comp="pcDX"><Class Type="Toggle"/></cCONTROLLER>
        </Control_List></GUITree>)");
    EXPECT_EQ(namesOf(p.controls->GetControls()), (std::vector<std::string>{"native", "both"}));
}

// Ids are counted over the entries for which a controller is made, whichever list they end up in:
// A is 1, T is 2, B is 3, X is 4 and C is 5. The unknown types, the entries without a class or
// type and the one for another component take no number.
TEST(ZerlaControls, TemplatesAndUnfiledKindsUseUpIdsWhileSkippedEntriesDoNot)
{
    Panel p = panelFrom(k3::kCodeNIDS, R"(<GUITree><Control_List version="1">
        <cCONTROLLER Name="A"><Class Type="Toggle"/></cCONTROLLER>
        <cCONTROLLER Name="unknown"><Class Type="Knob"/></cCONTROLLER>
        <cCONTROLLER Name="lower"><Class Type="slider"/></cCONTROLLER>
        <cCONTROLLER Name="no class"/>
        <cCONTROLLER Name="no type"><Class/></cCONTROLLER>
        <cCONTROLLER Name="other component" SubComp="NSHS"><Class Type="Toggle"/></cCONTROLLER>
        <cCONTROLLER Name="T"><Class Type="Slider" Kind="Template"/>
          <ParameterList><Param Name="PARAM_VOL"/></ParameterList></cCONTROLLER>
        <cCONTROLLER Name="B"><Class Type="Slider"/></cCONTROLLER>
        <cCONTROLLER Name="X"><Class Type="Toggle" Kind="Other"/></cCONTROLLER>
        <cCONTROLLER Name="C"><Class Type="TextKnob"/></cCONTROLLER>
        </Control_List></GUITree>)");
    const CZerlaControls& z = *p.controls;
    // X has a Kind that is neither absent nor Template, so it is in neither list, yet it is the
    // reason why C has id 5 and not 4.
    ASSERT_EQ(namesOf(z.GetControls()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(z.GetControls()[0]->GetControlID(), 1);
    EXPECT_EQ(z.GetControls()[1]->GetControlID(), 3);
    EXPECT_EQ(z.GetControls()[2]->GetControlID(), 5);
    ASSERT_EQ(namesOf(z.GetTemplates()), (std::vector<std::string>{"T"}));
    EXPECT_EQ(z.GetTemplates()[0]->GetControlID(), 2);
    // The template's parameter list names a parameter, but no lead parameter is set from it.
    EXPECT_EQ(z.GetTemplates()[0]->GetLeadParam(), -1); // read without binding
}

TEST(ZerlaControls, ToolButtonsWithoutTypeUnknownTypeColourAndSecondUndo)
{
    Panel p = panelFrom(k3::kCodeNIDS, R"(<GUITree><ToolBarControl_List>
        <ToolButton><TextString>plain</TextString></ToolButton>
        <ToolButton type="Mixer"/>
        <ToolButton type="Undo2"><TextWin><Font><ForeColor red="16" blue="32"/></Font></TextWin>
          <TextString> first </TextString><TextString> second </TextString></ToolButton>
        <ToolButton type="Undo" SubComp="NSHS"/>
        </ToolBarControl_List></GUITree>)");
    const std::vector<CButton*>& b = p.controls->GetToolButtons();
    // The fourth button belongs to another component, so three remain.
    ASSERT_EQ(b.size(), 3u);
    // No type and an unknown type are different cases. Without a type the button has neither name
    // nor class text and keeps its text without showing it. With an unknown type it gets the kind
    // eToolOther and a name built from the type as written.
    EXPECT_EQ(b[0]->GetToolKind(), eToolNone);
    EXPECT_EQ(b[0]->GetName(), "");
    EXPECT_EQ(b[0]->GetClassText(), "");
    EXPECT_EQ(b[0]->GetText(), "plain");
    EXPECT_FALSE(b[0]->ShowsText());
    EXPECT_EQ(b[1]->GetToolKind(), eToolOther);
    EXPECT_EQ(b[1]->GetName(), "ToolButton-Mixer");
    EXPECT_EQ(b[2]->GetToolKind(), eToolUndo2);
    EXPECT_TRUE(b[2]->ShowsText());
    EXPECT_EQ(b[2]->GetText(), " first "); // the first caption
    ASSERT_TRUE(b[2]->HasTextColor());
    EXPECT_EQ(b[2]->GetTextColor(), ZRGB(16, 255, 32)); // a missing channel is full
    // Building the panel has an effect on the algorithm itself: the Undo2 button in the layout
    // switches its second undo on.
    EXPECT_TRUE(p.alg->IsUndo2Active());
}

// The horizontal ring for this component is A, B, C, Nope, D. The unknown name keeps its place in
// the ring instead of being closed up, so C has nothing on its right and D nothing on its left,
// while D and A still join where the ring wraps round.
TEST(ZerlaControls, RingsWithAVerticalRingAndNamesThatMatchNothing)
{
    Panel p = panelFrom(k3::kCodeNIDS, R"(<GUITree>
        <Control_List>
          <cCONTROLLER Name="A"><Class Type="Toggle"/></cCONTROLLER>
          <cCONTROLLER Name="B"><Class Type="Toggle"/></cCONTROLLER>
          <cCONTROLLER Name="C"><Class Type="Toggle"/></cCONTROLLER>
          <cCONTROLLER Name="D"><Class Type="Toggle"/></cCONTROLLER>
        </Control_List>
        <TabOrder_List>
          <TabHORIZ SubComp="NIDS"><Control Name="A"/><Control Name="B"/><Control Name="C"/>
            <Control Name="Nope"/><Control Name="D"/></TabHORIZ>
          <TabHORIZ SubComp="NSHS"><Control Name="B"/></TabHORIZ>
          <TabVERT><Control Name="A"/><Control Name="C"/></TabVERT>
        </TabOrder_List></GUITree>)");
    const CZerlaControls& z = *p.controls;
    cCONTROLLER* a = z.FindControllerByName("A");
    cCONTROLLER* b = z.FindControllerByName("B");
    cCONTROLLER* c = z.FindControllerByName("C");
    cCONTROLLER* d = z.FindControllerByName("D");
    // With a vertical ring in the layout, up and down are no longer copied from left and right, so
    // B and D have neither. A ring of two wraps onto itself, which is why A has C both above and
    // below, and C has A.
    const struct {
        cCONTROLLER* self;
        cCONTROLLER *left, *up, *right, *down;
    } table[] = {
        {a, d, c, b, c},             // vertical ring A, C gives up and down
        {b, a, nullptr, c, nullptr}, // not in the vertical ring
        {c, b, a, nullptr, a},       // "Nope" breaks the link to the right
        {d, nullptr, nullptr, a, nullptr},
    };
    for (const auto& t : table) {
        EXPECT_EQ(t.self->GetNeighbour(eNeighbourLeft), t.left) << t.self->GetName();
        EXPECT_EQ(t.self->GetNeighbour(eNeighbourUp), t.up) << t.self->GetName();
        EXPECT_EQ(t.self->GetNeighbour(eNeighbourRight), t.right) << t.self->GetName();
        EXPECT_EQ(t.self->GetNeighbour(eNeighbourDown), t.down) << t.self->GetName();
    }
}

TEST(ZerlaControls, ControlOrderRules)
{
    // The two entries named B differ in type and id, so the ids show which one an order picks. The
    // tab ring joins A and C, so dropping C from the order puts the neighbour links to the test.
    const char* controls = R"(<Control_List>
          <cCONTROLLER Name="A"><Class Type="Toggle"/></cCONTROLLER>
          <cCONTROLLER Name="B"><Class Type="Toggle"/></cCONTROLLER>
          <cCONTROLLER Name="C"><Class Type="Toggle"/></cCONTROLLER>
          <cCONTROLLER Name="B"><Class Type="Slider"/></cCONTROLLER>
        </Control_List>
        <TabOrder_List><TabHORIZ><Control Name="A"/><Control Name="C"/></TabHORIZ></TabOrder_List>)";
    // The first order has three entries for four controls and is ignored. The second has five
    // entries and is applied, although just three of them survive: B with id 4, the Dummy with id
    // 0 and A with id 1.
    const struct {
        const char* order;
        std::vector<std::string> names;
        std::vector<long> ids;
    } table[] = {
        // Shorter than the controls: reading order stays.
        {R"(<Control Name="C"/><Dummy/><Control Name="A"/>)", {"A", "B", "C", "B"}, {1, 2, 3, 4}},
        // The later B wins; names missing from the order drop out; a
        // name listed twice keeps its first place only.
        {R"(<Control Name="B"/><Dummy/><Control Name="A"/><Control Name="B"/><Control Name="Nope"/>)",
         {"B", "Dummy", "A"},
         {4, 0, 1}},
    };
    for (const auto& t : table) {
        Panel p = panelFrom(k3::kCodeNIDS, std::string("<GUITree>") + controls + "<ControlOrder_List><ControlOrder>" +
                                               t.order + "</ControlOrder></ControlOrder_List></GUITree>");
        const std::vector<cCONTROLLER*>& list = p.controls->GetControls();
        EXPECT_EQ(namesOf(list), t.names) << t.order;
        std::vector<long> ids;
        for (const cCONTROLLER* c : list)
            ids.push_back(c->GetControlID());
        EXPECT_EQ(ids, t.ids) << t.order;
        EXPECT_TRUE(p.controls->GetControlOrder().empty());
        // No control leads keyboard selection to one that dropped out.
        for (const cCONTROLLER* c : list)
            for (int n = 0; n < kNumNeighbours; ++n)
                if (CSelectable* to = c->GetNeighbour(static_cast<ENeighbours>(n))) {
                    // A's only partner in the ring is C, which the second order drops, so a link
                    // left over from before the reordering would be found here.
                    EXPECT_NE(std::find(list.begin(), list.end(), to), list.end()) << c->GetName();
                }
    }
}

long g_execCalls = 0;
// The test compares the address of this function with the one each control holds, so it must keep
// the exact signature of the exec callback.
long countExec(long, intptr_t, intptr_t)
{
    return ++g_execCalls;
}

// A refers to B and C, which come later in the layout, so names can be resolved only once all
// controls have been read.
TEST(ZerlaControls, LinksAndPartnerResolveByNameAndReceiveTheExecCallback)
{
    Panel p = panelFrom(k3::kCodeNIDS, R"(<GUITree><Control_List>
        <cCONTROLLER Name="A"><Class Type="Toggle"/><LinkList><Link Name="C"/><Link Name="Nope"/><Link Name="B"/></LinkList>
          <Partner Name="C"/></cCONTROLLER>
        <cCONTROLLER Name="B"><Class Type="Toggle"/><Partner Name="Nope"/></cCONTROLLER>
        <cCONTROLLER Name="C"><Class Type="Toggle"/></cCONTROLLER>
        </Control_List></GUITree>)");
    const CZerlaControls& z = *p.controls;
    cCONTROLLER* a = z.FindControllerByName("A");
    cCONTROLLER* b = z.FindControllerByName("B");
    cCONTROLLER* c = z.FindControllerByName("C");
    // Links keep the order in which they are written. The name that matches nothing is left out
    // and does not leave a null in the list.
    EXPECT_EQ(a->GetLinkedControllers(), (std::vector<cCONTROLLER*>{c, b}));
    EXPECT_EQ(a->GetPartner(), c);
    EXPECT_EQ(a->GetReferredController(1), c);
    EXPECT_EQ(b->GetPartner(), nullptr);
    p.controls->SetExecCallBackAll(countExec);
    for (const cCONTROLLER* ctl : {a, b, c})
        EXPECT_EQ(ctl->GetExecCallBack(), &countExec) << ctl->GetName();
}

// An empty element stands for a layout that could not be had. Empty lists alone are no sign of
// failure, since a real component can have no controls at all, so the error text is what tells the
// two apart.
TEST(ZerlaControls, MissingLayoutLeavesEveryListEmpty)
{
    auto alg = makeAlgorithm(k3::kCodeNIDS);
    CZerlaControls z(nullptr, alg.get(), CXMLElement());
    EXPECT_TRUE(z.GetControls().empty() && z.GetToolButtons().empty() && z.GetAutomatable().empty());
    EXPECT_NE(z.GetLayoutError(), "");
}

} // namespace
