// The framework's control classes: the order of cCONTROLLER's virtual
// operations as a caller outside this build sees it, reading a layout entry,
// the gesture model on a real component's algorithm, automation hooks,
// keyboard selection, and the small operations of the subclasses.
#include "ControlClasses.h"
#include "PanelSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace paneltest;

namespace {

// ---- the table of virtual operations -------------------------------------------------

// Records which operation ran; every virtual operation of cCONTROLLER and
// CSelectable is overridden, so a call through a slot names its operation.
class Recorder : public cCONTROLLER {
public:
    // Passes a class name to the base and nothing else. No layout entry is read, so the recorder
    // carries no parameters and a call through the table reaches just the override.
    Recorder() : cCONTROLLER("CWndRecorder") {}
    // Mutable because several of the recorded operations are const.
    mutable std::string last;

protected:
    void SetSelectionSelf(long) override { last = "SetSelectionSelf"; }
    // The comma operator stores the name first and then returns true. The returned values carry no
    // meaning in the table test.
    bool CanDoSelectionSelf(long) const override { return last = "CanDoSelectionSelf", true; }
    bool IsStrictSelectSelf() const override { return last = "IsStrictSelectSelf", true; }
    void SetModeSelf(long) override { last = "SetModeSelf"; }
    bool CanDoModeSelf(long) const override { return last = "CanDoModeSelf", true; }
    bool CanSwapSelectionsSelf(const CSelectable*) const override { return last = "CanSwapSelectionsSelf", true; }
    bool IsPointInsideSelf(POINT) const override { return last = "IsPointInsideSelf", true; }
    bool DoYouIntersectSelf(const RECT&) const override { return last = "DoYouIntersectSelf", true; }
    bool FinishCreateSelf() override { return last = "FinishCreateSelf", true; }
    bool ReadFromXMLSelf(const CXMLElement&, cALGORITHM*) override { return last = "ReadFromXMLSelf", true; }

public:
    // The two overloads occupy separate slots, so they record different names; a swap of the two
    // would otherwise go unnoticed.
    void DrawCntrl(bool) override { last = "DrawCntrl(bool)"; }
    void DrawCntrl() override { last = "DrawCntrl()"; }
    void UpdateDisplay(long) override { last = "UpdateDisplay"; }
    void SetState(long) override { last = "SetState"; }

protected:
    void SetStateSelf(long) override { last = "SetStateSelf"; }

public:
    void SetTextColor(unsigned long) override { last = "SetTextColor"; }
    // The rectangle comes by value here but by reference in DoYouIntersectSelf, and the function
    // types used in the table test have to follow that difference.
    void DisplayText(RECT) override { last = "DisplayText"; }

protected:
    BUFFER_HEADER* MouseDownSelf(POINT, const CKeyBoardModifiers&) override { return last = "MouseDownSelf", nullptr; }
    BUFFER_HEADER* MouseMoveSelf(POINT, const CKeyBoardModifiers&) override { return last = "MouseMoveSelf", nullptr; }
    BUFFER_HEADER* MouseUpSelf(POINT, const CKeyBoardModifiers&) override { return last = "MouseUpSelf", nullptr; }
    BUFFER_HEADER* KeyDownSelf(long, const CKeyBoardModifiers&) override { return last = "KeyDownSelf", nullptr; }
    BUFFER_HEADER* KeyUpSelf(long, const CKeyBoardModifiers&) override { return last = "KeyUpSelf", nullptr; }

public:
    bool CanEnterText() const override { return last = "CanEnterText", true; }

protected:
    BUFFER_HEADER* EnterTextSelf(const std::string&) override { return last = "EnterTextSelf", nullptr; }

public:
    void SetAllowedRect(const Rect&) override { last = "SetAllowedRect"; }

protected:
    BUFFER_HEADER* SetControllerValueSelf(long) override { return last = "SetControllerValueSelf", nullptr; }
    void SetControlFlagSelf(EControlFlag, bool) override { last = "SetControlFlagSelf"; }
    bool CreateGUISelf(HWND) override { return last = "CreateGUISelf", true; }
    void DestroyGUISelf() override { last = "DestroyGUISelf"; }
};

// A caller outside this build holds a controller's address and calls its
// operations by their slot in the table the object points to, passing the
// object as the first argument (the Itanium C++ ABI of g++ and clang on
// Linux: slots 0 and 1 are the two destructor entries).
template <class Fn>
Fn slotOf(const cCONTROLLER* c, int slot)
{
    // In this ABI a polymorphic object begins with the pointer to its table, so reading the first
    // word of the controller yields the array of entries.
    void* const* table = *reinterpret_cast<void* const* const*>(c);
    // No type check happens here. The caller must name a function type whose arguments match the
    // operation exactly, with the object itself as the first one.
    return reinterpret_cast<Fn>(table[slot]);
}

TEST(ControllerTable, VirtualOperationsSitInTheirPublishedSlots)
{
    using C = cCONTROLLER*;
    // These arguments outlive the lambdas that capture them. A reference parameter is passed as an
    // address in this ABI, so the function types below spell it as a pointer.
    const CPCKeyBoardModifiers keys;
    const CXMLElement element;
    const RECT r{};
    const Rect small{};
    const std::string text = "1";
    // The order of this table is the expectation itself: entry i must sit in slot 2 + i, so
    // "DrawCntrl(bool)", at index 10, belongs in slot 12. A virtual operation added in the middle
    // of the class shifts every later slot and fails from that entry on. New operations therefore
    // go after the last one.
    const struct {
        const char* name;
        std::function<void(C, int)> call;
    } slots[] = {
        {"SetSelectionSelf", [](C c, int s) { slotOf<void (*)(C, long)>(c, s)(c, 1); }},
        {"CanDoSelectionSelf", [](C c, int s) { slotOf<bool (*)(C, long)>(c, s)(c, 1); }},
        {"IsStrictSelectSelf", [](C c, int s) { slotOf<bool (*)(C)>(c, s)(c); }},
        {"SetModeSelf", [](C c, int s) { slotOf<void (*)(C, long)>(c, s)(c, 0); }},
        {"CanDoModeSelf", [](C c, int s) { slotOf<bool (*)(C, long)>(c, s)(c, 0); }},
        {"CanSwapSelectionsSelf", [](C c, int s) { slotOf<bool (*)(C, const CSelectable*)>(c, s)(c, c); }},
        {"IsPointInsideSelf", [](C c, int s) { slotOf<bool (*)(C, POINT)>(c, s)(c, pt(1, 2)); }},
        {"DoYouIntersectSelf", [&](C c, int s) { slotOf<bool (*)(C, const RECT*)>(c, s)(c, &r); }},
        {"FinishCreateSelf", [](C c, int s) { slotOf<bool (*)(C)>(c, s)(c); }},
        {"ReadFromXMLSelf",
         [&](C c, int s) { slotOf<bool (*)(C, const CXMLElement*, cALGORITHM*)>(c, s)(c, &element, nullptr); }},
        {"DrawCntrl(bool)", [](C c, int s) { slotOf<void (*)(C, bool)>(c, s)(c, true); }},
        {"DrawCntrl()", [](C c, int s) { slotOf<void (*)(C)>(c, s)(c); }},
        {"UpdateDisplay", [](C c, int s) { slotOf<void (*)(C, long)>(c, s)(c, 5); }},
        {"SetState", [](C c, int s) { slotOf<void (*)(C, long)>(c, s)(c, 5); }},
        {"SetStateSelf", [](C c, int s) { slotOf<void (*)(C, long)>(c, s)(c, 5); }},
        {"SetTextColor", [](C c, int s) { slotOf<void (*)(C, unsigned long)>(c, s)(c, 0xFF); }},
        {"DisplayText", [&](C c, int s) { slotOf<void (*)(C, RECT)>(c, s)(c, r); }},
        {"MouseDownSelf",
         [&](C c, int s) { slotOf<BUFFER_HEADER* (*)(C, POINT, const CKeyBoardModifiers*)>(c, s)(c, pt(0, 0), &keys); }},
        {"MouseMoveSelf",
         [&](C c, int s) { slotOf<BUFFER_HEADER* (*)(C, POINT, const CKeyBoardModifiers*)>(c, s)(c, pt(0, 0), &keys); }},
        {"MouseUpSelf",
         [&](C c, int s) { slotOf<BUFFER_HEADER* (*)(C, POINT, const CKeyBoardModifiers*)>(c, s)(c, pt(0, 0), &keys); }},
        {"KeyDownSelf",
         [&](C c, int s) { slotOf<BUFFER_HEADER* (*)(C, long, const CKeyBoardModifiers*)>(c, s)(c, kVkUp, &keys); }},
        {"KeyUpSelf",
         [&](C c, int s) { slotOf<BUFFER_HEADER* (*)(C, long, const CKeyBoardModifiers*)>(c, s)(c, kVkUp, &keys); }},
        {"CanEnterText", [](C c, int s) { slotOf<bool (*)(C)>(c, s)(c); }},
        {"EnterTextSelf", [&](C c, int s) { slotOf<BUFFER_HEADER* (*)(C, const std::string*)>(c, s)(c, &text); }},
        {"SetAllowedRect", [&](C c, int s) { slotOf<void (*)(C, const Rect*)>(c, s)(c, &small); }},
        {"SetControllerValueSelf", [](C c, int s) { slotOf<BUFFER_HEADER* (*)(C, long)>(c, s)(c, 3); }},
        {"SetControlFlagSelf",
         [](C c, int s) { slotOf<void (*)(C, EControlFlag, bool)>(c, s)(c, eControlFlagAutomatable, true); }},
        {"CreateGUISelf", [](C c, int s) { slotOf<bool (*)(C, HWND)>(c, s)(c, nullptr); }},
        {"DestroyGUISelf", [](C c, int s) { slotOf<void (*)(C)>(c, s)(c); }},
    };
    Recorder rec;
    for (size_t i = 0; i < std::size(slots); ++i) {
        // Cleared first, so a slot that reaches none of the recorded operations leaves an empty
        // name and not the previous one.
        rec.last.clear();
        // Index 0 maps to slot 2 because the two destructor entries come first. Calling slot 0 or
        // 1 this way would destroy the recorder.
        slots[i].call(&rec, static_cast<int>(2 + i));
        EXPECT_EQ(rec.last, slots[i].name) << "slot " << 2 + i;
    }
}

// ---- reading an entry ----------------------------------------------------------------------------

TEST(Controller, ReadsTheGraphEntryWithItsGestureTable)
{
    auto alg = makeAlgorithm(k3::kCodeNIDS);
    COSGraph g("CWndOSGraph");
    // The entry comes from the component's layout, so the numbers expected below are those of the
    // layout and change with it.
    readEntry(g, "GRAPH", *alg);
    EXPECT_EQ(g.GetName(), "GRAPH");
    EXPECT_EQ(g.GetClassText(), "OffScreenGraph");
    EXPECT_EQ(g.GetDirection(), eDirectionOmni);
    EXPECT_EQ(g.GetMaxSelection(), 2);
    EXPECT_TRUE(g.GetControlFlag(eControlFlagNotSaveable));
    EXPECT_FALSE(g.IsAutomatable());
    EXPECT_EQ(g.GetImage(eImageBackGround), CZRBitmap("PICT", 10141));
    const RECT& w = g.GetWindowRect();
    EXPECT_EQ((std::vector<int>{w.left, w.top, w.right, w.bottom}), (std::vector<int>{178, 50, 446, 199}));
    EXPECT_EQ(g.GetLeadParam(), k3::PARAM_GRAPH);
    // Five parameters: the graph itself as the lead, then the four it drives by gestures. Of the
    // first two, only the lead asks for the graphics to be updated.
    ASSERT_EQ(g.GetParamDataVec().size(), 5u);
    EXPECT_TRUE(g.GetParamDataVec()[0].updateGraphics);
    EXPECT_FALSE(g.GetParamDataVec()[1].updateGraphics);

    // A lookup matches gesture and modifiers together, so the same vertical drag finds the volume
    // without a key and the width with Command. A pair that is not in the table answers -1.
    const struct {
        ERegisterType gesture;
        uint32_t modifiers;
        short param;
    } table[] = {
        {eRegisterNone, kGestureModNone, k3::PARAM_GRAPH},
        {eRegisterMouseVertical, kGestureModNone, k3::PARAM_VOL},
        {eRegisterMouseHorizontal, kGestureModNone, k3::PARAM_ROTATION},
        {eRegisterMouseVertical, kGestureModCommand, k3::PARAM_WIDTH},
        {eRegisterMouseHorizontal, kGestureModCommand, k3::PARAM_ASYMMETRY},
        {eRegisterMouseDown, kGestureModNone, -1},
        {eRegisterOptionReset, kGestureModNone, -1},
    };
    for (const auto& t : table)
        EXPECT_EQ(g.GetParamForGesture(t.gesture, t.modifiers), t.param) << t.gesture << "/" << t.modifiers;

    // What it writes reads back to the same controller.
    std::string written;
    // The controller is written, read into a new object and written again. Comparing the two texts
    // covers whatever the writer puts out without listing the fields, while a field it never
    // writes would not be noticed here.
    g.WriteToXML(written);
    COSGraph again("CWndOSGraph");
    ASSERT_TRUE(again.ReadFromXML(parse(written), alg.get(), nullptr, true));
    std::string rewritten;
    again.WriteToXML(rewritten);
    EXPECT_EQ(rewritten, written);
    // A gesture with a modifier is looked up on the copy as well, since equal texts alone would
    // not show that the table was bound again.
    EXPECT_EQ(again.GetParamForGesture(eRegisterMouseHorizontal, kGestureModCommand), k3::PARAM_ASYMMETRY);
}

TEST(Controller, ValueTextWindowsAndShortNamesAsTheLayoutGivesThem)
{
    auto alg = makeAlgorithm(k3::kCodeNIDS);
    CSlider s("CWndSlider");
    readEntry(s, "Shuffle", *alg);
    ASSERT_EQ(s.GetShortNames().size(), 1u);
    // The trailing space belongs to the short name as stored; it is dropped when the name is
    // handed out by GetControlNameOfLength.
    EXPECT_EQ(s.GetShortNames()[0], (std::pair<long, std::string>(4, "SHFL ")));
    // The colour and rectangle of the value text are optional parts, each with its own flag, so
    // the flags are checked before the values.
    const sValueTextWin& t = s.GetParamDataVec()[0].valueText;
    EXPECT_TRUE(t.present && t.hasColor && t.hasRect);
    EXPECT_EQ(t.color, ZRGB(0, 136, 255));
    EXPECT_EQ((std::vector<int>{t.rect.left, t.rect.top, t.rect.right, t.rect.bottom}),
              (std::vector<int>{84, 48, 118, 66}));
    EXPECT_TRUE(s.HasTextColor());
    EXPECT_EQ(s.GetTextColor(), ZRGB(0, 136, 255));
    EXPECT_EQ(s.GetImage(eImageShadow), CZRBitmap("PICT", 10139));
    EXPECT_EQ(s.GetImage(eImageValue), CZRBitmap("cicn", 138));
    EXPECT_EQ(s.GetImage(eImageActive).GetResID(), 154);
}

TEST(Controller, MalformedEntriesReadWhatTheyCanAndSaySo)
{
    auto alg = makeAlgorithm(k3::kCodeNIDS);
    // The first entry is well formed, and each of the others has one fault: an unknown direction,
    // parameter, modifier or gesture, a coordinate of 99999, or a word where a number belongs.
    const struct {
        const char* xml;
        bool ok;
    } cases[] = {
        {R"(<cCONTROLLER Name="a"><Direction>vertical</Direction><ParameterList><Param Name="PARAM_VOL"/></ParameterList></cCONTROLLER>)",
         true},
        {R"(<cCONTROLLER Name="a"><Direction>sideways</Direction></cCONTROLLER>)", false},
        {R"(<cCONTROLLER Name="a"><ParameterList><Param Name="PARAM_NONE"/></ParameterList></cCONTROLLER>)", false},
        {R"(<cCONTROLLER Name="a"><ControlRect top="1" left="99999"/></cCONTROLLER>)", false},
        {R"(<cCONTROLLER Name="a"><MaxSelection>three</MaxSelection></cCONTROLLER>)", false},
        {R"(<cCONTROLLER Name="a"><ParameterList><Param Name="PARAM_VOL"><RegisterType Modifiers="Shift">MouseVertical</RegisterType></Param></ParameterList></cCONTROLLER>)",
         false},
        {R"(<cCONTROLLER Name="a"><ParameterList><Param Name="PARAM_VOL"><RegisterType>Wiggle</RegisterType></Param></ParameterList></cCONTROLLER>)",
         false},
    };
    for (const auto& c : cases) {
        // A new controller per case, so nothing read from one entry can hide a failure in the
        // next.
        cCONTROLLER ctl("CWndButton");
        // A false result does not mean that nothing was read. The name is in place even for the
        // faulty entries, so a caller must not treat the controller as untouched after a failure.
        EXPECT_EQ(ctl.ReadFromXML(parse(c.xml), alg.get(), nullptr, true), c.ok) << c.xml;
        EXPECT_EQ(ctl.GetName(), "a");
    }
    // A template is read without binding: its names stay unresolved.
    cCONTROLLER tmpl("CWndButton");
    // This is the entry that succeeded above, now read without binding. Its parameter name is not
    // looked up, so the lead parameter is -1 and setting a value has nothing to act on.
    EXPECT_TRUE(tmpl.ReadFromXML(parse(cases[0].xml), alg.get(), nullptr, false));
    EXPECT_EQ(tmpl.GetLeadParam(), -1);
    EXPECT_EQ(tmpl.SetControllerValue(3), nullptr);
}

// ---- values, gestures and keys -----------------------------------------------------------------------

TEST(Controller, SetControllerValueChangesTheAlgorithmAndAnswersItsCoefficients)
{
    auto alg = makeAlgorithm(k3::kCodeNIDS);
    alg->SetProcessActive(1);
    CSlider width("CWndSlider");
    readEntry(width, "Width", *alg);
    const long setup = alg->GetActiveSetup();
    // The active setup's coefficients are copied, because setting the value changes them in the
    // algorithm's own memory and a pointer would show the new ones twice.
    std::vector<uint8_t> before(alg->GetPointerToCoef(setup, 0), alg->GetPointerToCoef(setup, alg->GetCoefsNum()));

    // The returned buffer belongs to the caller, who must hand it back to the algorithm. It is
    // freed explicitly below because its contents are examined first; elsewhere consume takes the
    // result.
    BUFFER_HEADER* b = width.SetControllerValue(800);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), 800);
    EXPECT_EQ(alg->GetParam(k3::PARAM_WIDTH)->refresh, 3); // the display follows on the ui thread
    // The controller's own state still lags behind the algorithm at this point, and RefreshDisplay
    // brings it up to date. Code that needs the current value right after a set must ask the
    // algorithm.
    EXPECT_NE(width.GetState(), 800);
    width.RefreshDisplay();
    EXPECT_EQ(width.GetState(), 800);
    EXPECT_EQ(width.GetValueText(), alg->GetParam(k3::PARAM_WIDTH)->valueString);
    std::vector<uint8_t> after(alg->GetPointerToCoef(setup, 0), alg->GetPointerToCoef(setup, alg->GetCoefsNum()));
    EXPECT_NE(after, before);
    EXPECT_EQ(b->kind, kBufferKindCoefs);
    ASSERT_GT(b->byteSize, 0u);
    // The buffer holds a run of coefficients beginning at firstWord, and it must match the
    // algorithm's memory over its whole byte size.
    EXPECT_EQ(std::memcmp(b->data, alg->GetPointerToCoef(setup, b->firstWord), b->byteSize), 0);
    alg->FreeBuffers(b);

    // Beyond the range the algorithm limits the state.
    consume(*alg, width.SetControllerValue(5000));
    EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), 1000);
}

TEST(Controller, GraphDragDrivesGainAndRotationOrWithCommandWidthAndAsymmetry)
{
    const struct {
        const CPCKeyBoardModifiers* keys;
        // Both axes move five states per pixel: 20 pixels right add 100, and 10 pixels down take
        // away 50, since downward movement lowers the value.
        int gain, rotation, width, asymmetry; // change of each state
    } cases[] = {
        {&kNoKeys, -50, +100, 0, 0},
        {&kCommand, 0, 0, -50, +100},
    };
    for (const auto& c : cases) {
        // Each case gets its own algorithm, so the states moved by the first drag do not carry
        // over into the second.
        auto alg = makeAlgorithm(k3::kCodeNIDS);
        COSGraph g("CWndOSGraph");
        readEntry(g, "GRAPH", *alg);
        const short params[] = {k3::PARAM_VOL, k3::PARAM_ROTATION, k3::PARAM_WIDTH, k3::PARAM_ASYMMETRY};
        // Starting from 500 leaves room in both directions, so no change is cut off at a limit.
        for (short p : params)
            consume(*alg, alg->SetParamState(p, 500));
        // Inside the inner area; then 20 pixels right and 10 down.
        consume(*alg, g.MouseDown(pt(300, 120), *c.keys));
        // The drag is done in two moves. The total must equal a single move of 20 by 10 pixels, so
        // no part of the distance may be lost or counted twice.
        consume(*alg, g.MouseMove(pt(310, 125), *c.keys));
        consume(*alg, g.MouseMove(pt(320, 130), kNoKeys)); // the press chose the gestures
        // The release comes without Command even in the second case, which must not disturb the
        // values already set.
        consume(*alg, g.MouseUp(pt(320, 130), kNoKeys));
        EXPECT_EQ(alg->GetParamState(k3::PARAM_VOL), 500 + c.gain);
        EXPECT_EQ(alg->GetParamState(k3::PARAM_ROTATION), 500 + c.rotation);
        EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), 500 + c.width);
        EXPECT_EQ(alg->GetParamState(k3::PARAM_ASYMMETRY), 500 + c.asymmetry);
        // A move after the release changes nothing.
        EXPECT_EQ(g.MouseMove(pt(400, 60), kNoKeys), nullptr);
        EXPECT_EQ(alg->GetParamState(k3::PARAM_VOL), 500 + c.gain);
    }
}

TEST(Controller, GraphIgnoresPressesOutsideItsInnerArea)
{
    auto alg = makeAlgorithm(k3::kCodeNIDS);
    COSGraph g("CWndOSGraph");
    readEntry(g, "GRAPH", *alg);
    const int32_t before = alg->GetParamState(k3::PARAM_VOL);
    // The point lies one pixel inside the window rectangle, which starts at 178, 50, so the press
    // does hit the graph. Only the inner area starts a drag, and the long move that follows must
    // therefore change nothing.
    consume(*alg, g.MouseDown(pt(179, 51), kNoKeys)); // in the frame around the inner area
    consume(*alg, g.MouseMove(pt(179, 10), kNoKeys));
    EXPECT_EQ(alg->GetParamState(k3::PARAM_VOL), before);
}

TEST(Controller, SliderFollowsItsTrackKeysAndTypedValues)
{
    auto alg = makeAlgorithm(k3::kCodeNIDS);
    CSlider gain("CWndSlider");
    readEntry(gain, "Gain", *alg);
    ASSERT_EQ(gain.GetTrackLength(), 135); // general rectangle 1: 68..203
    // The drag below is measured from state 0, so its expected values can be read directly from
    // the distance.
    consume(*alg, gain.SetControllerValue(0));

    consume(*alg, gain.MouseDown(pt(30, 200), kNoKeys));
    // Up raises the value: 27 / 135 of the range of 1000 is 200.
    consume(*alg, gain.MouseMove(pt(30, 173), kNoKeys)); // 27 of 135 pixels up
    EXPECT_EQ(alg->GetParamState(k3::PARAM_VOL), 200);
    // From 200 to 65 is the full 135 pixels, which reaches the upper limit of 1000 and puts the
    // knob at the end of its track.
    consume(*alg, gain.MouseMove(pt(30, 65), kNoKeys)); // the whole track
    EXPECT_EQ(alg->GetParamState(k3::PARAM_VOL), 1000);
    EXPECT_EQ(gain.GetKnobOffset(), 135);
    consume(*alg, gain.MouseUp(pt(30, 65), kNoKeys));

    // Keys act on a selected control only.
    EXPECT_EQ(gain.KeyDown(kVkDown, kNoKeys), nullptr);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_VOL), 1000);
    // Selection level 1 is enough for the keys to take effect. The same Down key was ignored
    // before it.
    ASSERT_TRUE(gain.SetSelection(1));
    // The rows build on each other, starting from 1000: Down takes 1 to 999, Shift and Left take
    // 10 to 989, and the last two add them back to 990 and 1000. Reordering the rows changes the
    // expected states.
    const struct {
        long key;
        const CPCKeyBoardModifiers* keys;
        int32_t state;
    } keys[] = {{kVkDown, &kNoKeys, 999}, {kVkLeft, &kShift, 989}, {kVkUp, &kNoKeys, 990}, {kVkRight, &kShift, 1000}};
    for (const auto& k : keys) {
        consume(*alg, gain.KeyDown(k.key, *k.keys));
        EXPECT_EQ(alg->GetParamState(k3::PARAM_VOL), k.state) << k.key;
    }

    // Typed entry is a real-world value; text that is no number changes nothing.
    ASSERT_TRUE(gain.CanEnterText());
    consume(*alg, gain.EnterText("-6"));
    // The expected state is worked out by the parameter's own conversion, so the test does not
    // depend on how gain values map to states.
    EXPECT_EQ(alg->GetParamState(k3::PARAM_VOL), alg->GetParam(k3::PARAM_VOL)->RealWorldToState(-6.0));
    EXPECT_DOUBLE_EQ(alg->GetParamRealWorld(k3::PARAM_VOL), -6.0);
    // Null shows that no coefficients were produced, and the value read afterwards is still the
    // one typed before.
    EXPECT_EQ(gain.EnterText("six"), nullptr);
    EXPECT_DOUBLE_EQ(alg->GetParamRealWorld(k3::PARAM_VOL), -6.0);

    // Option and a click: back to the default state.
    consume(*alg, gain.MouseDown(pt(30, 100), kOption));
    EXPECT_EQ(alg->GetParamState(k3::PARAM_VOL), alg->GetParam(k3::PARAM_VOL)->defaultState);
}

TEST(Controller, ToggleStepsOnAReleaseInsideAndClipLightClearsBothPeaks)
{
    auto alg = makeAlgorithm(k3::kCodeNIDS);
    CToggle swap("CWndToggle");
    readEntry(swap, "Swap", *alg);
    EXPECT_TRUE(swap.ShowsAlgBitmap());
    const int32_t before = alg->GetParamState(k3::PARAM_SWAP);
    consume(*alg, swap.MouseDown(pt(40, 260), kNoKeys));
    EXPECT_TRUE(swap.IsMouseDown());
    EXPECT_EQ(alg->GetParamState(k3::PARAM_SWAP), before); // acts on release
    consume(*alg, swap.MouseUp(pt(40, 260), kNoKeys));
    EXPECT_FALSE(swap.IsMouseDown());
    // The parameter has two states, so 1 - before is the other one whichever it started with.
    EXPECT_EQ(alg->GetParamState(k3::PARAM_SWAP), 1 - before);
    consume(*alg, swap.MouseDown(pt(40, 260), kNoKeys));
    // Releasing outside the control cancels the click, so the state stays as the first click left
    // it.
    consume(*alg, swap.MouseUp(pt(200, 100), kNoKeys)); // released elsewhere
    EXPECT_EQ(alg->GetParamState(k3::PARAM_SWAP), 1 - before);

    CToggle clip("CWndToggle");
    readEntry(clip, "Clip L", *alg);
    // The peaks are written straight into the active setup, both as state and as real-world value,
    // as though a signal had clipped. Setting both channels is what shows that one light clears
    // the pair.
    for (short p : {k3::PARAM_CLIP_L, k3::PARAM_CLIP_R}) {
        sCONTROL_PARAM* peak = alg->GetParam(p);
        peak->state[alg->GetActiveSetup()] = 1;
        peak->realWorld[alg->GetActiveSetup()] = 1.0;
    }
    consume(*alg, clip.MouseDown(pt(480, 85), kNoKeys));
    consume(*alg, clip.MouseUp(pt(480, 85), kNoKeys));
    EXPECT_EQ(alg->GetParamState(k3::PARAM_CLIP_L), 0);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_CLIP_R), 0);
}

// ---- automation hooks ----------------------------------------------------------------------------------

struct Event {
    // One call of the automation callback. The fields a and b carry back the two values given to
    // SetAutoCallBack, by which a host can tell its controls apart.
    long event;
    intptr_t a, b;
    long value;
};
// At file scope so that the free function recordEvent can reach it. It outlives a test, so it has
// to be cleared before each gesture that is checked.
std::vector<Event> g_events;
long recordEvent(long event, intptr_t a, intptr_t b, long value)
{
    g_events.push_back({event, a, b, value});
    return 0;
}

TEST(Controller, AutomationHearsGrabValueAndReleaseOfTheUsersGestureOnly)
{
    auto alg = makeAlgorithm(k3::kCodeNIDS);
    CSlider gain("CWndSlider");
    readEntry(gain, "Gain", *alg);
    ASSERT_TRUE(gain.IsAutomatable());
    // The start state is set before the callback is installed, so this change is not recorded and
    // the grab below reports 0.
    consume(*alg, gain.SetControllerValue(0));
    gain.SetAutoCallBack(recordEvent, 7, 3);
    g_events.clear();

    consume(*alg, gain.MouseDown(pt(30, 200), kNoKeys));
    consume(*alg, gain.MouseMove(pt(30, 173), kNoKeys));
    consume(*alg, gain.MouseUp(pt(30, 173), kNoKeys));
    ASSERT_EQ(g_events.size(), 3u);
    // The grab carries the state at the time of the press and the release the final one. The move
    // of 27 pixels on a track of 135 gives 200 for both the change and the release.
    const long want[][2] = {{kAutoEventGrab, 0}, {kAutoEventValueChanged, 200}, {kAutoEventRelease, 200}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_events[i].event, want[i][0]);
        EXPECT_EQ(g_events[i].value, want[i][1]);
        EXPECT_EQ(g_events[i].a, 7);
        EXPECT_EQ(g_events[i].b, 3);
    }

    // The host's own change is not echoed back to it.
    g_events.clear();
    // The host set this value itself. Reporting it again could make the host and the plug-in
    // answer each other in a loop.
    consume(*alg, gain.SetControllerValue(10));
    EXPECT_TRUE(g_events.empty());
    // Without the mark the callback stays silent.
    gain.SetAutomatable(false);
    consume(*alg, gain.MouseDown(pt(30, 200), kNoKeys));
    // The drag of 10 pixels would change the value and send all three events if the control were
    // still marked.
    consume(*alg, gain.MouseMove(pt(30, 190), kNoKeys));
    consume(*alg, gain.MouseUp(pt(30, 190), kNoKeys));
    EXPECT_TRUE(g_events.empty());
    // Being automated is separate from being automatable: this flag is kept although the mark was
    // just taken away.
    gain.SetAutomated(true);
    EXPECT_TRUE(gain.IsAutomated());
}

TEST(Controller, NamesOfALengthAndAutomationInfo)
{
    auto alg = makeAlgorithm(k3::kCodeNIDS);
    CSlider shuffle("CWndSlider");
    readEntry(shuffle, "Shuffle", *alg);
    // The capacity includes the terminating zero. "SHFL" needs 5, so 10 and 5 both give the short
    // name; with 4 the full name "Shuffle" is cut to three characters, and with 1 there is room
    // for the zero alone.
    const struct {
        long capacity;
        const char* name;
    } names[] = {{10, "SHFL"}, {5, "SHFL"}, {4, "Shu"}, {1, ""}};
    for (const auto& n : names) {
        char out[16];
        // The buffer is filled with a visible character, so a missing terminator cannot pass for a
        // short name.
        std::memset(out, 'x', sizeof out);
        // The return value is the length without the terminating zero, hence the comparison with
        // strlen.
        EXPECT_EQ(shuffle.GetControlNameOfLength(n.capacity, out), static_cast<long>(std::strlen(n.name)));
        EXPECT_STREQ(out, n.name) << n.capacity;
    }
    EXPECT_EQ(shuffle.GetControlNameOfLength(8, nullptr), 0);

    CToggle swap("CWndToggle");
    readEntry(swap, "Swap", *alg);
    CVuMeter vu("CWndVuMeter");
    readEntry(vu, "VU L", *alg);
    const struct {
        const cCONTROLLER* c;
        // The count of states includes both ends, so a range of 0 to 1000 has 1001. The meter
        // reports its count even though it is not automatable.
        long automatable, states;
    } info[] = {{&shuffle, 1, 1001}, {&swap, 1, 2}, {&vu, 0, 1001}};
    for (const auto& i : info) {
        // Starts at -1, which is no valid count, so a function that leaves it unwritten would be
        // noticed.
        long states = -1;
        EXPECT_EQ(i.c->GetControlAutomationInfo(&states), i.automatable) << i.c->GetName();
        EXPECT_EQ(states, i.states) << i.c->GetName();
    }
}

// ---- keyboard selection ----------------------------------------------------------------------------------

TEST(Selection, TabModifiersChooseTheDirection)
{
    // Control selects the vertical axis and Shift reverses the direction on either axis. Alt has
    // no part in the choice, so it gives the same result as no key.
    const struct {
        uint32_t keys;
        ENeighbours direction;
    } table[] = {{0, eNeighbourRight},
                 {kModShift, eNeighbourLeft},
                 {kModControl, eNeighbourDown},
                 {kModControl | kModShift, eNeighbourUp},
                 {kModAlt, eNeighbourRight}};
    for (const auto& t : table)
        EXPECT_EQ(CSelectableHome::DirectionFromTabModifiers(CPCKeyBoardModifiers(t.keys)), t.direction) << t.keys;
}

TEST(Selection, HomeWalksTheRingPastElementsThatCannotBeSelected)
{
    // To the right the ring runs a, b, c and back to a; to the left it runs from c over b to a.
    // The element b lies on both ways but has a range of 0 to 0, so a walk has to pass over it.
    CSelectable a, b, c, lonely;
    a.SetMinMax(0, 3);
    b.SetMinMax(0, 0); // takes no selection
    c.SetMinMax(0, 1);
    lonely.SetMinMax(0, 1);
    a.SetNeighbour(eNeighbourRight, &b);
    b.SetNeighbour(eNeighbourRight, &c);
    c.SetNeighbour(eNeighbourRight, &a);
    c.SetNeighbour(eNeighbourLeft, &b);
    b.SetNeighbour(eNeighbourLeft, &a);

    CSelectableHome home;
    EXPECT_EQ(home.GetMaxSelection(), 3);
    EXPECT_EQ(home.MoveSelection(eNeighbourRight), nullptr); // no start yet
    home.SetStart(&a);
    // The start element alone selects nothing; this call makes it current and gives it level 1.
    home.GoHome(true);
    EXPECT_EQ(home.GetCurrent(), &a);
    EXPECT_EQ(a.GetSelection(), 1);
    EXPECT_EQ(home.MoveSelection(eNeighbourRight), &c);
    // The element left behind drops to level 0, so there is a single selected element after a
    // move.
    EXPECT_EQ(a.GetSelection(), 0);
    EXPECT_EQ(c.GetSelection(), 1);
    EXPECT_EQ(home.MoveSelection(eNeighbourLeft), &a); // over b again
    // There is no neighbour above a. The move answers null and the selection stays where it was,
    // so a failed move loses nothing.
    EXPECT_EQ(home.MoveSelection(eNeighbourUp), nullptr);
    EXPECT_EQ(home.GetCurrent(), &a);

    // Levels step 1, 2, 3, 1 on a plain element.
    std::vector<long> steps;
    // The current element is at level 1 from the walk. The first step therefore gives 2, and after
    // 3 the level wraps to 1 and not to 0, which would have dropped the selection.
    for (int i = 0; i < 4; ++i)
        steps.push_back(home.StepSelection());
    EXPECT_EQ(steps, (std::vector<long>{2, 3, 1, 2}));

    // Here the home lets go completely: no current element is left, and a falls back to level 0.
    home.GoHome(false);
    EXPECT_EQ(home.GetCurrent(), nullptr);
    EXPECT_EQ(a.GetSelection(), 0);
    // A direct selection obeys the same limit as the walk, so b is refused. The element without
    // neighbours is accepted, since neighbours matter only for moving.
    EXPECT_FALSE(home.Select(&b));
    EXPECT_TRUE(home.Select(&lonely));
}

TEST(Selection, StrictTogglesJumpToTheirTopLevelAndToolButtonsTakeNone)
{
    auto alg = makeAlgorithm(k3::kCodeNIDS);
    CToggle swap("CWndToggle");
    readEntry(swap, "Swap", *alg);
    CSelectableHome home;
    ASSERT_TRUE(home.Select(&swap));
    // From level 1 a strict element goes directly to 3, leaving out 2, and then wraps back to 1.
    EXPECT_EQ(home.StepSelection(), 3);
    EXPECT_EQ(home.StepSelection(), 1);

    CButton tool("CWndButton");
    tool.SetToolButton(true);
    // The range would allow levels up to 3, so the refusals below come from the tool button mark
    // and not from the range.
    tool.SetMinMax(0, 3);
    EXPECT_FALSE(tool.CanDoSelection(1));
    EXPECT_FALSE(home.Select(&tool));
}

// ---- the subclasses' own operations --------------------------------------------------------------------

TEST(Popup, TextAndBitmapClampTheIndex)
{
    CPopup popup("CWndPopup");
    popup.AddItem("one", CZRBitmap("cicn", 1));
    popup.AddItem("two", CZRBitmap("cicn", 2));
    popup.AddItem("three", CZRBitmap("cicn", 3));
    // An index past the end gives the last item and a negative one the first. Text and bitmap must
    // clamp alike, or a row would show the wrong picture beside its text.
    const struct {
        long index;
        const char* text;
        long image;
    } table[] = {{0, "one", 1}, {2, "three", 3}, {7, "three", 3}, {-1, "one", 1}};
    for (const auto& t : table) {
        EXPECT_EQ(popup.GetText(t.index), t.text) << t.index;
        EXPECT_EQ(popup.GetBitmap(t.index).GetResID(), t.image) << t.index;
    }
    // An empty list has no item to clamp to, so the answers are an empty text and an unset bitmap.
    CPopup empty("CWndPopup");
    EXPECT_EQ(empty.GetText(0), "");
    EXPECT_FALSE(empty.GetBitmap(3).IsSet());
}

TEST(Popup, ListsTheStatesOfItsToggleParameter)
{
    auto alg = makeAlgorithm(k3::kCodeNIDS);
    CPopup popup("CWndPopup");
    ASSERT_TRUE(popup.ReadFromXML(
        parse(R"(<cCONTROLLER Name="Input"><ParameterList><Param Name="PARAM_MS_MODE"/></ParameterList></cCONTROLLER>)"),
        alg.get(), nullptr, true));
    // The entry lists no items. Both come from the bound parameter, one for each of its states.
    ASSERT_EQ(popup.GetItemCount(), 2u);
    // The expected texts are taken from the parameter itself, so the test holds whatever the
    // states are called.
    std::string texts[2];
    for (int s = 0; s < 2; ++s)
        alg->GetParam(k3::PARAM_MS_MODE)->TranslateValueString(s, texts[s]);
    EXPECT_EQ(popup.GetText(0), texts[0]);
    EXPECT_EQ(popup.GetText(1), texts[1]);
    consume(*alg, popup.ChooseItem(1));
    EXPECT_EQ(alg->GetParamState(k3::PARAM_MS_MODE), 1);
    // Choosing does not clamp as reading the text does. Index 2 lies past the two items and is
    // refused, because clamping would change the parameter to a state nobody picked.
    EXPECT_EQ(popup.ChooseItem(2), nullptr);
}

TEST(MultiFieldButton, AllFieldsSelected)
{
    // The selected fields are counted as distinct valid indices and compared with the number of
    // fields. Picking field 1 twice counts as one, so two fields are not complete, and index 5
    // adds nothing.
    const struct {
        long fields;
        std::vector<long> select;
        bool all;
    } table[] = {
        {0, {}, true},        // no fields, no selection
        {2, {0}, false},
        {2, {0, 1}, true},
        {2, {1, 1}, false},   // a field counts once
        {2, {0, 5}, false},   // outside the fields
    };
    for (const auto& t : table) {
        CMultiFieldButton b("CWndMFButton");
        b.SetNumFields(t.fields);
        for (long f : t.select)
            b.SelectField(f);
        EXPECT_EQ(b.AreAllFieldsSelected(), t.all) << t.fields << " fields, " << t.select.size() << " picks";
    }
    CMultiFieldButton b("CWndMFButton");
    b.SetMinMax(0, 2);
    // The field count is set before a field is picked, since an index outside the fields is not
    // taken.
    b.SetNumFields(3);
    b.SelectField(0);
    b.SetSelection(0); // losing the selection drops the fields
    EXPECT_TRUE(b.GetSelectedFields().empty());
}

TEST(LRB, MovingTheMouseOverItDoesNothing)
{
    auto alg = makeAlgorithm(k3::kCodeNIDS);
    // A rectangle of 100 by 50 with one parameter on the horizontal drag. It is written out here
    // so that two different classes can read exactly the same entry.
    const char* xml = R"(<cCONTROLLER Name="lrb"><ControlRect top="0" left="0" bottom="50" right="100"/>
        <ParameterList><Param Name="PARAM_ROTATION"><RegisterType>MouseHorizontal</RegisterType></Param></ParameterList>
        </cCONTROLLER>)";
    CLRB lrb("CWndLRB");
    cCONTROLLER plain("CWndButton");
    for (cCONTROLLER* c : {static_cast<cCONTROLLER*>(&lrb), &plain}) {
        ASSERT_TRUE(c->ReadFromXML(parse(xml), alg.get(), nullptr, true));
        // The window rectangle is filled from the control rectangle before FinishCreate, so that
        // the presses at (10, 10) fall inside both controllers.
        c->CopyControlRectToWindowRect();
        c->FinishCreate();
    }
    consume(*alg, alg->SetParamState(k3::PARAM_ROTATION, 500));
    consume(*alg, lrb.MouseDown(pt(10, 10), kNoKeys));
    // The press was accepted and the entry binds the horizontal drag, so a null result here is the
    // class's own doing.
    EXPECT_EQ(lrb.MouseMove(pt(90, 10), kNoKeys), nullptr);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_ROTATION), 500);
    // The same entry on a plain controller drags.
    consume(*alg, plain.MouseDown(pt(10, 10), kNoKeys));
    consume(*alg, plain.MouseMove(pt(90, 10), kNoKeys));
    // The 80 pixels add 400 states, five per pixel as in the graph drag, to the starting value of
    // 500. This shows that the entry itself does work.
    EXPECT_EQ(alg->GetParamState(k3::PARAM_ROTATION), 900);
}

TEST(Copies, AreMemberwiseAndGraphsShareTheirRegion)
{
    auto alg = makeAlgorithm(k3::kCodeNIDS);
    COSGraph graph("CWndOSGraph");
    readEntry(graph, "GRAPH", *alg);
    // Its address merely serves as a recognisable region pointer; the value is not used. The
    // graphs hold the address without owning it, so it must outlive them.
    int region = 0;
    graph.SetRgn(&region);
    COSGraph copy(graph);
    EXPECT_EQ(copy.GetRgn(), graph.GetRgn());
    COSGraph assigned("CWndOSGraph");
    // Assignment and copy construction are separate functions, so both are checked for sharing the
    // region.
    assigned = graph;
    EXPECT_EQ(assigned.GetRgn(), &region);
    std::string a, b;
    graph.WriteToXML(a);
    copy.WriteToXML(b);
    EXPECT_EQ(a, b);
    // Apart from the shared region the copies are independent: renaming one must leave the other's
    // name alone.
    copy.SetName("other");
    EXPECT_EQ(graph.GetName(), "GRAPH");

    CSlider slider("CWndSlider");
    readEntry(slider, "Gain", *alg);
    // The neighbour is kept as a pointer and as a number, and both are copied. The copied pointer
    // still leads to the original graph, so a copied set of controls has to be linked anew if it
    // is to stand alone.
    slider.SetNeighbour(eNeighbourRight, &graph);
    slider.SetNeighbourID(eNeighbourRight, 7);
    CSlider sliderCopy(slider);
    EXPECT_EQ(sliderCopy.GetNeighbour(eNeighbourRight), &graph);
    EXPECT_EQ(sliderCopy.GetNeighbourID(eNeighbourRight), 7);
    EXPECT_EQ(sliderCopy.GetTrackLength(), slider.GetTrackLength());
    EXPECT_EQ(sliderCopy.GetImage(eImageBackGround), CZRBitmap("PICT", 10128));

    CPCKeyBoardModifiers keys(kModShift | kModAlt);
    CPCKeyBoardModifiers keysCopy(keys);
    // The copy must report the modifiers it was built with, not a fresh reading of the keys; Alt
    // appears as Option.
    EXPECT_EQ(keysCopy.ReadKeyBoard(), kModShift | kModAlt);
    EXPECT_TRUE(keysCopy.IsShift() && keysCopy.IsOption() && !keysCopy.IsCommand());
}

} // namespace
