// The toolbar's operations through the tool object and the real buttons of
// the shuffler panel: setup switch and copy with their captions, undo, the
// second undo, preset load and save, and the kinds that need the panel
// window or have no operation.
#include "PanelSupport.h"
#include "PresetsManager.h"
#include "ZerlaControls.h"
#include "ZerlaTool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace paneltest;

namespace {

// The controls and the tool both work on the one algorithm through raw pointers. They are declared
// after it and so are destroyed before it. GoogleTest makes a new fixture for each test, so setups
// and undo steps do not leak from one test to the next.
class Toolbar : public ::testing::Test {
protected:
    void SetUp() override
    {
        alg = makeAlgorithm(k3::kCodeNIDS);
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use the
        // algorithm without checking it.
        ASSERT_TRUE(alg);
        controls = std::make_unique<CZerlaControls>(nullptr, alg.get());
        tool = std::make_unique<CZerlaTool>(&module, alg.get());
    }
    // Finds the position by kind, because PressToolButton takes an index into the toolbar and not
    // a kind.
    size_t button(int32_t kind) const
    {
        const std::vector<CButton*>& b = controls->GetToolButtons();
        for (size_t i = 0; i < b.size(); ++i)
            if (b[i]->GetToolKind() == kind)
                return i;
        ADD_FAILURE() << "no button of kind " << kind;
        return b.size();
    }
    const CButton& buttonOf(int32_t kind) const { return *controls->GetToolButtons()[button(kind)]; }
    // Presses through the controls, as the panel does, and not straight on the tool. The default
    // request lives until the call returns, so the reference to it stays valid.
    EToolResult press(int32_t kind, const sToolRequest& request = sToolRequest())
    {
        return controls->PressToolButton(button(kind), *tool, request).result;
    }
    void set(short param, int32_t state) { consume(*alg, alg->SetParamState(param, state)); }

    int module = 0; // any address stands for the module
    std::unique_ptr<cALGORITHM> alg;
    std::unique_ptr<CZerlaControls> controls;
    std::unique_ptr<CZerlaTool> tool;
};

TEST_F(Toolbar, SwitchTwiceReturnsToTheFirstSetupAndCaptionsFollow)
{
    const int32_t initial = alg->GetParam(k3::PARAM_WIDTH)->defaultState;
    // If the default were 100 as well, the check that setup B has its own value would prove
    // nothing.
    ASSERT_NE(initial, 100);
    set(k3::PARAM_WIDTH, 100);
    ASSERT_EQ(alg->GetActiveSetup(), eSetupA);
    EXPECT_EQ(press(eToolSwitch), eToolResultDone);
    EXPECT_EQ(alg->GetActiveSetup(), eSetupB);
    EXPECT_EQ(buttonOf(eToolSwitch).GetText(), " Setup B ");
    EXPECT_EQ(buttonOf(eToolCopy).GetText(), " B->A ");
    EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), initial); // B has its own state
    EXPECT_TRUE(tool->TakeFullRedraw());
    // Taking the redraw request also clears it, so a second call finds none.
    EXPECT_FALSE(tool->TakeFullRedraw());

    EXPECT_EQ(press(eToolSwitch), eToolResultDone);
    EXPECT_EQ(alg->GetActiveSetup(), eSetupA);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_WIDTH), 100);
    EXPECT_EQ(buttonOf(eToolSwitch).GetText(), " Setup A ");
    EXPECT_EQ(buttonOf(eToolCopy).GetText(), " A->B ");
}

// Setup A's 123 is copied to B and seen there after the switch. Then 321 is set in B, copied back
// and seen in A, which shows that the direction follows the active setup.
TEST_F(Toolbar, CopyTakesTheActiveSetupOntoTheOther)
{
    set(k3::PARAM_ROTATION, 123);
    EXPECT_EQ(press(eToolCopy), eToolResultDone);
    EXPECT_EQ(press(eToolSwitch), eToolResultDone);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_ROTATION), 123);
    set(k3::PARAM_ROTATION, 321);
    EXPECT_EQ(press(eToolCopy), eToolResultDone); // now B -> A
    EXPECT_EQ(press(eToolSwitch), eToolResultDone);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_ROTATION), 321);
}

TEST_F(Toolbar, UndoRevertsEveryStepThenHasNothingToDo)
{
    const int32_t first = alg->GetParamState(k3::PARAM_VOL);
    set(k3::PARAM_VOL, 10);
    set(k3::PARAM_VOL, 20);
    // One press takes back both changes, 20 and 10, and lands on the value from before them.
    EXPECT_EQ(press(eToolUndo), eToolResultDone);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_VOL), first);
    EXPECT_EQ(press(eToolUndo), eToolResultNothingToDo);
}

TEST_F(Toolbar, SecondUndoWorksOnlyWhenALayoutSwitchedItOn)
{
    set(k3::PARAM_VOL, 10);
    // Pressed on the tool directly, since the real toolbar has no button of this kind.
    EXPECT_EQ(tool->Press(eToolUndo2).result, eToolResultNotAvailable);
    EXPECT_EQ(tool->Undo2All(), 0);
    EXPECT_EQ(alg->GetParamState(k3::PARAM_VOL), 10);

    // This second panel shares the fixture's algorithm, so the existing tool can use the second
    // undo as soon as the panel is built. The volume change made before that is still taken back.
    CZerlaControls withUndo2(nullptr, alg.get(),
                             parse(R"(<GUITree><ToolBarControl_List><ToolButton type="Undo2"/></ToolBarControl_List></GUITree>)"));
    ASSERT_TRUE(alg->IsUndo2Active());
    EXPECT_EQ(withUndo2.PressToolButton(0, *tool).result, eToolResultDone);
    EXPECT_NE(alg->GetParamState(k3::PARAM_VOL), 10);
}

TEST_F(Toolbar, LoadAppliesAnOfferedPresetAndSaveFillsARecord)
{
    // What the framework's own preset load gives on a twin of the processor.
    auto twin = makeAlgorithm(k3::kCodeNIDS);
    ASSERT_EQ(twin->LoadFactoryPreset(0), 0);
    sToolRequest load;
    load.presetIndex = 0;
    EXPECT_EQ(press(eToolLoad, load), eToolResultDone);
    for (short i = 0; i < k3::NUM_PARAMS; ++i)
        EXPECT_EQ(alg->GetParamState(i), twin->GetParamState(i)) << i;
    EXPECT_TRUE(tool->TakeFullRedraw());

    for (long bad : {-1L, 1000L}) {
        sToolRequest wrong;
        wrong.presetIndex = bad;
        EXPECT_EQ(press(eToolLoad, wrong), eToolResultFailed) << bad;
    }

    // Without a record to fill, the result is "not available" and not "failed", which is kept for
    // preset indices outside the offered range.
    EXPECT_EQ(press(eToolSave), eToolResultNotAvailable); // no record to save into
    CPresetInfo saved;
    sToolRequest save;
    save.saveTo = &saved;
    save.presetName = "Mine";
    EXPECT_EQ(press(eToolSave, save), eToolResultDone);
    EXPECT_EQ(saved.GetPresetName(), "Mine");
    ASSERT_NE(saved.GetStates(), nullptr);
    std::vector<int32_t> now;
    alg->SaveSetupToBuffer(now, -1);
    EXPECT_EQ(saved.GetStates()->states, now);
    EXPECT_EQ(saved.GetGenericType(), alg->GetGenericPresetType());
}

// Even a press that does nothing has to return a message. The unknown kind 42 and the button index
// 99 are both turned away without touching the algorithm, as the setup check at the end confirms.
TEST_F(Toolbar, KindsWithoutAnOperationHereSaySo)
{
    const struct {
        int32_t kind;
        EToolResult result;
    } table[] = {
        {eToolHelp, eToolResultNotAvailable},
        {eToolAbout, eToolResultNotAvailable},
        {eToolOther, eToolResultNoOperation},
        {eToolNone, eToolResultNoOperation},
        {42, eToolResultNoOperation},
    };
    for (const auto& t : table) {
        sToolOutcome o = tool->Press(t.kind);
        EXPECT_EQ(o.result, t.result) << t.kind;
        EXPECT_FALSE(o.message.empty()) << t.kind;
    }
    EXPECT_EQ(controls->PressToolButton(99, *tool).result, eToolResultNoOperation);
    EXPECT_EQ(alg->GetActiveSetup(), eSetupA);
}

TEST_F(Toolbar, PageMessagesReachTheToolThroughToolDlgProc)
{
    // The kind travels in the first message parameter and a pointer to the request in the second,
    // where 0 means no request. The return value is the tool result.
    EXPECT_EQ(tool->ToolDlgProc(nullptr, kZerlaToolPressed, eToolSwitch, 0), eToolResultDone);
    EXPECT_EQ(alg->GetActiveSetup(), eSetupB);
    EXPECT_EQ(tool->ToolDlgProc(nullptr, 0x0111, eToolSwitch, 0), 0); // not the tool's message
    EXPECT_EQ(alg->GetActiveSetup(), eSetupB);
    sToolRequest bad;
    bad.presetIndex = 77;
    EXPECT_EQ(tool->ToolDlgProc(nullptr, kZerlaToolPressed, eToolLoad, reinterpret_cast<LPARAM>(&bad)),
              eToolResultFailed);

    // A copied tool refers to the same module and algorithm as the first; the algorithm itself is
    // not duplicated.
    CZerlaTool copy(*tool);
    EXPECT_EQ(copy.GetModule(), &module);
    EXPECT_EQ(copy.GetAlgorithm(), alg.get());
}

} // namespace
