// The tool object with a panel: captions that follow the active setup, undo,
// user presets as files (saving, loading, names that must stay inside the
// preset folder, damaged files) and the popups driven by synthesized
// messages on the headless display.
#include "Algorithm.h"
#include "ControlClasses.h"
#include "PresetsManager.h"
#include "ToolPopup.h"
#include "ZerlaTool.h"
#include "user/WinUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Two savable parameters and a meter that is not saved.
const char* kParams = R"(<Parameter_List>
  <Parameter Name="GAIN"><Scale><Minimum>-24</Minimum><Maximum>0</Maximum><Resolution>0.1</Resolution>
    <ScaleType>linear</ScaleType></Scale><InitialValue Type="state">500</InitialValue>
    <DisplayFunction>DisplayFloat1</DisplayFunction></Parameter>
  <Parameter Name="MODE"><Scale><Minimum>0</Minimum><Maximum>1</Maximum><Resolution>2</Resolution>
    <ScaleType>toggle</ScaleType></Scale><InitialValue Type="state">0</InitialValue>
    <DisplayFunction>DisplayOnOff</DisplayFunction></Parameter>
  <Parameter Name="METER"><Scale><Minimum>-30</Minimum><Maximum>0</Maximum><Resolution>0.1</Resolution>
    <ScaleType>linear</ScaleType></Scale><Flags><NotSavable/></Flags></Parameter>
</Parameter_List>)";

// Each Parameters string holds one state per parameter in kParams order: GAIN, MODE, then METER.
// The preset order matters too, because the popup tests count on "Quiet" being entry 0 and "Loud"
// entry 1.
const char* kPresets = R"(<PresetXMLTree version="1">
  <Preset GenericType="TEST" Name="Quiet"><PresetData><Parameters Type="States">100 1 -1</Parameters></PresetData></Preset>
  <Preset GenericType="TEST" Name="Loud"><PresetData><Parameters Type="States">1000 0 -1</Parameters></PresetData></Preset>
</PresetXMLTree>)";

ZerlaComponentInfo toyInfo()
{
    ZerlaComponentInfo i;
    i.componentCode = ZFourCC('T', 'O', 'Y', '1');
    i.processCode = ZFourCC('p', 'c', 'D', 'X');
    i.coefs = 2;
    i.states = 1;
    i.maxSampleRate = 96000;
    i.valid = true;
    return i;
}

// The smallest algorithm the tool can work on. Parameters and factory presets come from the two
// XML strings above, while the processing hooks do nothing and report 0 or no buffer, so the tests
// see only parameter states, setups and presets.
class ToyAlg : public cALGORITHM {
public:
    // The type set here matches the GenericType attribute of both presets in kPresets; keep the
    // two in step.
    ToyAlg() : cALGORITHM(toyInfo()) { SetGenericPresetType(ZFourCC('T', 'E', 'S', 'T')); }

protected:
    CXMLElement LoadXMLResource(const char* type, int, std::string* error) override
    {
        // Only "XPRM" gets the parameter list; a request for another type gets the presets. The
        // resource number is ignored.
        return CXMLTreeBuilder::BuildFromString(std::string(type) == "XPRM" ? kParams : kPresets, error);
    }
    BUFFER_HEADER* ParamChangedSelf(short, long) override { return nullptr; }
    long InitCoefsSelf() override { return 0; }
    BUFFER_HEADER* ResetStatesSelf() override { return nullptr; }
    long RefreshParamSelf(short) override { return 0; }
    long WriteInitialStatesSelf(char*) override { return 0; }
};

// A tool button as the controller factory makes it.
std::unique_ptr<CButton> toolButton(int32_t kind, std::vector<std::string> captions)
{
    auto b = std::make_unique<CButton>("CWndButton");
    b->SetToolButton(true);
    b->SetToolKind(kind);
    for (const std::string& c : captions)
        b->AddCaption(c);
    // A button starts out showing its first caption, which in this panel is the one for setup A.
    // The guard keeps captions[0] from being read on an empty list.
    if (!captions.empty())
        b->SetText(captions[0]);
    return b;
}

// A temporary XDG_CONFIG_HOME for the test's presets.
class ConfigHome {
public:
    ConfigHome()
    {
        // mkdtemp replaces the trailing X characters in place, so the template has to be a
        // writable string rather than a literal.
        std::string templ = (fs::temp_directory_path() / "k3-tool-XXXXXX").string();
        root = mkdtemp(templ.data());
        // The old value is copied into a string because the pointer from getenv may not survive
        // the setenv below.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadOld = old != nullptr;
        if (old)
            oldValue = old;
        // The "config" folder is only named here, not created, so a successful save has to make
        // the whole path down to the preset folder.
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }
    ~ConfigHome()
    {
        // hadOld tells a variable that was unset from one that was set but empty; each is put back
        // as it was.
        if (hadOld)
            setenv("XDG_CONFIG_HOME", oldValue.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path presets() const { return root / "config" / "k3" / "presets"; }
    // Every file below the root, relative to it.
    std::vector<std::string> files() const
    {
        // Directories are left out and the order is whatever the file system gives, so callers
        // compare a single entry or check each path by itself.
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (!e.is_directory())
                out.push_back(fs::relative(e.path(), root).string());
        return out;
    }
    fs::path root;

private:
    bool hadOld = false;
    std::string oldValue;
};

// Shared setup for the tool tests: one algorithm, the tool bound to it and three panel buttons.
// The fixture owns the buttons and deletes them in TearDown. Tests either press through the tool's
// methods or send the message a panel would send.
class ToolPanel : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(alg.FinishCreate()) << alg.GetCreateError();
        // Caption 0 belongs to setup A and caption 1 to setup B. release() hands each button to
        // the raw pointer vector, and TearDown frees it. The Load button has a single caption, so
        // it has nothing to switch.
        buttons.push_back(toolButton(eToolSwitch, {" Setup A ", " Setup B "}).release());
        buttons.push_back(toolButton(eToolCopy, {" A->B ", " B->A "}).release());
        buttons.push_back(toolButton(eToolLoad, {" Load "}).release());
        tool.SetPanelControllers(&controls, &buttons);
    }
    void TearDown() override
    {
        for (CButton* b : buttons)
            delete b;
    }
    std::string caption(int32_t kind) const
    {
        // The first button of that kind wins. The "(none)" fallback turns a missing button into a
        // readable mismatch instead of a crash.
        for (const CButton* b : buttons)
            if (b->GetToolKind() == kind)
                return b->GetText();
        return "(none)";
    }
    int32_t state(short p) const { return alg.GetParamState(p); }
    void set(short p, int32_t s) { alg.SetParamState(p, s); }

    ToyAlg alg;
    // Declared after alg because its initializer takes the address of alg; members are destroyed
    // in reverse order, so the tool goes before the algorithm it points to.
    CZerlaTool tool{nullptr, &alg};
    std::vector<cCONTROLLER*> controls;
    std::vector<CButton*> buttons;
};

TEST_F(ToolPanel, SwitchTwiceReturnsToTheFirstSetupAndCaptionsFollow)
{
    set(0, 700);
    // The rows are the expected results after the first and second press. Only setup A was given
    // 700, so B must show the default gain, and returning to A must bring 700 back.
    const struct {
        EPluginSetup active;
        const char* switchCaption;
        const char* copyCaption;
        int32_t gain;
    } after[] = {
        {eSetupB, " Setup B ", " B->A ", alg.GetParam(0)->defaultState},
        {eSetupA, " Setup A ", " A->B ", 700},
    };
    for (const auto& a : after) {
        // The kind of button travels in the WPARAM, and the outcome comes back as the return
        // value. This toggle needs no panel window, hence the null handle.
        EXPECT_EQ(tool.ToolDlgProc(nullptr, kZerlaToolPressed, eToolSwitch, 0), eToolResultDone);
        EXPECT_EQ(alg.GetActiveSetup(), a.active);
        EXPECT_EQ(caption(eToolSwitch), a.switchCaption);
        EXPECT_EQ(caption(eToolCopy), a.copyCaption);
        EXPECT_EQ(state(0), a.gain);
    }
}

TEST_F(ToolPanel, CopyCopiesTheActiveSetupInTheDirectionItsCaptionNames)
{
    // Toggling directly does not go through a button press, so the test asks for the caption
    // refresh itself before it relies on the "B->A" text.
    tool.ToggleActiveSetup();
    tool.SetToolbarSetupName(nullptr);
    ASSERT_EQ(caption(eToolCopy), " B->A ");
    set(0, 333);
    EXPECT_EQ(tool.Press(eToolCopy).result, eToolResultDone);
    EXPECT_EQ(caption(eToolCopy), " B->A "); // copying leaves the setup as it was
    // Setup A was never set to 333 by hand, so finding it there after the switch proves that the
    // copy went from B to A.
    tool.Press(eToolSwitch);
    EXPECT_EQ(state(0), 333);
    EXPECT_EQ(caption(eToolSwitch), " Setup A ");
}

TEST_F(ToolPanel, UndoRevertsAChangeThenHasNothingToDo)
{
    // The starting state is read before the change, because undo has to return to exactly this
    // value. One change makes one step, so the second undo finds nothing left.
    const int32_t first = state(0);
    set(0, 50);
    EXPECT_EQ(tool.Press(eToolUndo).result, eToolResultDone);
    EXPECT_EQ(state(0), first);
    EXPECT_EQ(tool.Press(eToolUndo).result, eToolResultNothingToDo);
}

TEST_F(ToolPanel, SavedUserPresetLoadsBackIntoTheActiveSetup)
{
    ConfigHome home;
    set(0, 420);
    set(1, 1);
    sToolRequest save;
    // The blanks around the name are trimmed on saving: both the listing and the file name must
    // show "My mix".
    save.presetName = "  My mix  ";
    sToolOutcome saved = tool.Press(eToolSave, save);
    ASSERT_EQ(saved.result, eToolResultDone) << saved.message;
    EXPECT_EQ(CPresetsManager::ListUserPresets(), std::vector<std::string>{"My mix"});
    EXPECT_TRUE(fs::is_regular_file(home.presets() / "My mix.k3preset"));

    // Into the other setup, as one undoable step.
    tool.Press(eToolSwitch);
    // This is the gain of setup B before the load. The preset writes both GAIN and MODE, yet a
    // single undo must bring this value back.
    const int32_t before = state(0);
    sToolRequest load;
    load.userPreset = "My mix";
    sToolOutcome loaded = tool.Press(eToolLoad, load);
    ASSERT_EQ(loaded.result, eToolResultDone) << loaded.message;
    EXPECT_EQ(alg.GetActiveSetup(), eSetupB);
    EXPECT_EQ(state(0), 420);
    EXPECT_EQ(state(1), 1);
    EXPECT_EQ(tool.Press(eToolUndo).result, eToolResultDone);
    EXPECT_EQ(state(0), before);

    // Saving again under the same name replaces the file, leaving no other.
    set(0, 10);
    ASSERT_EQ(tool.SaveUserPreset("My mix").result, eToolResultDone);
    // files() walks everything below the temporary root, so a leftover temporary or backup file
    // from the second save would fail here as well.
    EXPECT_EQ(home.files(), std::vector<std::string>{"config/k3/presets/My mix.k3preset"});
}

TEST_F(ToolPanel, HostileNamesStayInsideThePresetFolder)
{
    ConfigHome home;
    const struct {
        std::string typed;
        std::string stored; // empty: refused
    } cases[] = {
        {"../x", "_x"},
        {"a/b", "a_b"},
        {"..\\..\\up", "_.._up"},
        {"..", ""},
        {"", ""},
        {" \t ", ""},
        {"tab\there", "tab_here"},
        {".hidden", "hidden"},
        {std::string(300, 'n'), std::string(CPresetsManager::kUserPresetNameMax, 'n')},
        // Cut before a two-byte character rather than through it.
        {std::string(CPresetsManager::kUserPresetNameMax - 1, 'e') + "\xC3\xA9", std::string(CPresetsManager::kUserPresetNameMax - 1, 'e')},
    };
    for (const auto& c : cases) {
        // savedAs receives the name actually used, which can differ from what was typed; it is
        // checked only for saves that succeed.
        std::string savedAs;
        sToolOutcome o = tool.SaveUserPreset(c.typed, &savedAs);
        if (c.stored.empty()) {
            EXPECT_EQ(o.result, eToolResultFailed) << c.typed;
            EXPECT_FALSE(o.message.empty());
            continue;
        }
        ASSERT_EQ(o.result, eToolResultDone) << c.typed << ": " << o.message;
        EXPECT_EQ(savedAs, c.stored);
        EXPECT_TRUE(fs::is_regular_file(home.presets() / (c.stored + ".k3preset"))) << c.stored;
    }
    // rfind with position 0 can match only at the start, so this is a prefix test on every file
    // the saves produced.
    for (const std::string& f : home.files())
        EXPECT_EQ(f.rfind("config/k3/presets/", 0), 0u) << f;
    // Reading takes safe names only: no way out through a load either.
    sToolRequest load;
    load.userPreset = "../../../etc/passwd";
    EXPECT_EQ(tool.Press(eToolLoad, load).result, eToolResultFailed);
}

TEST_F(ToolPanel, DamagedPresetFilesAreListedButRefusedOnLoad)
{
    ConfigHome home;
    ASSERT_EQ(tool.SaveUserPreset("Good").result, eToolResultDone);
    std::ifstream in(home.presets() / "Good.k3preset");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each entry breaks a different thing: no content, no header, a real file cut in half, a state
    // far beyond the range, five states where this algorithm has three parameters, and a file of
    // 204800 bytes.
    const struct {
        const char* name;
        std::string content;
    } damaged[] = {
        {"Empty", ""},
        {"Garbage", "not a preset at all\n"},
        {"Cut", good.substr(0, good.size() / 2)},
        {"OutOfRange", "ZerlaChunk 1 3\nactive A\nA 99999 0 -1\n"},
        {"OtherProcessor", "ZerlaChunk 1 5\nactive A\nA 1 1 1 1 1\n"},
        {"Huge", std::string(200 * 1024, '7')},
    };
    // The temporary stream closes at the end of each statement, so every file is completely
    // written before the listing below.
    for (const auto& d : damaged)
        std::ofstream(home.presets() / (std::string(d.name) + ".k3preset"), std::ios::binary) << d.content;
    // A directory that carries the preset extension must not be opened as a preset.
    fs::create_directory(home.presets() / "Folder.k3preset");

    std::vector<std::string> listed = CPresetsManager::ListUserPresets();
    for (const auto& d : damaged)
        EXPECT_NE(std::find(listed.begin(), listed.end(), d.name), listed.end()) << d.name;

    set(0, 5);
    // "Missing" has no file at all. The gain of 5 is checked after each name, so a load that fails
    // must not have applied part of its content.
    for (const char* name : {"Empty", "Garbage", "Cut", "OutOfRange", "OtherProcessor", "Huge", "Folder", "Missing"}) {
        sToolOutcome o = tool.LoadUserPreset(name);
        EXPECT_EQ(o.result, eToolResultFailed) << name;
        EXPECT_FALSE(o.message.empty()) << name;
        EXPECT_EQ(state(0), 5) << name;
    }
    // The intact file still loads from the same folder, so the refusals above come from the files'
    // content and not from the surroundings.
    EXPECT_EQ(tool.LoadUserPreset("Good").result, eToolResultDone);
}

// A top-level panel window on the headless display.
class ToolPopups : public ToolPanel {
protected:
    static LRESULT panelProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }
    void SetUp() override
    {
        ToolPanel::SetUp();
        // The display is chosen before the first window is created, so that the panel and its
        // popups live on it.
        ASSERT_TRUE(k3user::SelectDisplay(k3user::Display::Headless));
        WNDCLASSA wc{};
        wc.lpfnWndProc = panelProc;
        wc.lpszClassName = "ToolPopupTestPanel";
        // The result is not checked: the class is not unregistered between tests, so later tests
        // register the same name again. What counts is that the window creation below succeeds.
        RegisterClassA(&wc);
        panel = CreateWindowExA(0, wc.lpszClassName, "panel", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 560, 300, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override
    {
        // The window goes first and its remaining messages are pumped, and only then does the base
        // class delete the buttons.
        DestroyWindow(panel);
        k3user::PumpMessages();
        ToolPanel::TearDown();
    }
    // Unlike Press with a filled request, this passes a real panel and no preset name, so Load and
    // Save open a popup and answer eToolResultPending.
    LRESULT press(int32_t kind) { return tool.ToolDlgProc(panel, kZerlaToolPressed, static_cast<WPARAM>(kind), 0); }
    void key(int vk)
    {
        // Both halves of the keystroke are pumped before returning, so a test can look at the
        // popup's state right after the call.
        k3user::InjectKey(panel, vk, true);
        k3user::InjectKey(panel, vk, false);
        k3user::PumpMessages();
    }
    // Looked up anew on each call, because a popup can close or be replaced between two checks.
    HWND popup() const { return FindToolPopup(panel); }

    // As a member it redirects the preset folder before SetUp runs, so each popup test starts
    // without user presets.
    ConfigHome home;
    HWND panel = nullptr;
};

TEST_F(ToolPopups, TheListChoosesByKeysAndEscapeChoosesNothing)
{
    set(0, 640);
    // The saved gain is remembered and then overwritten with 0, so a later load of "Mine" shows up
    // as a change.
    const int32_t mine = state(0);
    ASSERT_EQ(tool.SaveUserPreset("Mine").result, eToolResultDone);
    set(0, 0);

    // Factory presets first ("Quiet", "Loud"), then the user's ("Mine").
    ASSERT_EQ(press(eToolLoad), eToolResultPending);
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(GetFocus(), popup());
    EXPECT_EQ(ToolListSelection(popup()), 0);
    key(VK_DOWN);
    key(VK_DOWN);
    key(VK_DOWN); // stays on the last entry
    // Three entries have indexes 0 to 2: from 0, three steps down stop at 2 instead of wrapping
    // round to 0.
    EXPECT_EQ(ToolListSelection(popup()), 2);
    key(VK_UP);
    key(VK_ESCAPE);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(GetFocus(), panel); // the keyboard is the panel's again
    EXPECT_EQ(state(0), 0);

    ASSERT_EQ(press(eToolLoad), eToolResultPending);
    // The End key jumps to entry 2, the user's preset, and Return loads it and closes the popup.
    key(VK_END);
    key(VK_RETURN);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(state(0), mine);

    ASSERT_EQ(press(eToolLoad), eToolResultPending);
    key(VK_DOWN);
    key(VK_RETURN);
    // A second algorithm loads the same factory preset directly, so the expected states come from
    // the loader and need no copied numbers.
    ToyAlg twin;
    ASSERT_TRUE(twin.FinishCreate());
    ASSERT_EQ(twin.LoadFactoryPreset(1), 0); // "Loud"
    EXPECT_EQ(state(0), twin.GetParamState(0));
    EXPECT_EQ(state(1), twin.GetParamState(1));
}

TEST_F(ToolPopups, TheNameEntrySavesWhatWasTyped)
{
    ASSERT_EQ(press(eToolSave), eToolResultPending);
    ASSERT_NE(popup(), nullptr);
    // The cast through unsigned char keeps a byte above 127 from being sign-extended into the
    // WPARAM.
    for (char c : std::string("Live/set x"))
        SendMessageA(popup(), WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 0);
    key(VK_BACK);
    // The field keeps the raw text: Backspace removed the "x", leaving the slash and a trailing
    // space. Cleaning happens on saving, where "Live/set " becomes "Live_set".
    EXPECT_EQ(ToolNameText(popup()), "Live/set ");
    key(VK_RETURN);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(CPresetsManager::ListUserPresets(), std::vector<std::string>{"Live_set"});

    // Escape leaves without saving; a new popup replaces the open one.
    ASSERT_EQ(press(eToolSave), eToolResultPending);
    SendMessageA(popup(), WM_CHAR, 'Z', 0);
    ASSERT_EQ(press(eToolLoad), eToolResultPending);
    // The lookup now finds the list popup, which has no name text, so the typed "Z" is gone along
    // with the old popup. The listing at the end confirms that it was not saved.
    EXPECT_EQ(ToolNameText(popup()), "");
    EXPECT_EQ(ToolListSelection(popup()), 0);
    key(VK_ESCAPE);
    EXPECT_EQ(CPresetsManager::ListUserPresets(), std::vector<std::string>{"Live_set"});
}

TEST_F(ToolPopups, AboutOpensInThePanelAndHelpIsDone)
{
    // About returns done rather than pending even though its popup stays open, since it has no
    // choice to wait for.
    EXPECT_EQ(press(eToolAbout), eToolResultDone);
    ASSERT_NE(popup(), nullptr);
    EXPECT_TRUE(IsChild(panel, popup()));
    key(VK_ESCAPE);
    EXPECT_EQ(popup(), nullptr);

    EXPECT_EQ(press(eToolAbout), eToolResultDone);
    RECT r{};
    GetWindowRect(popup(), &r);
    // A point five pixels inside the popup's corner, converted from screen to panel coordinates
    // because the click is injected through the panel.
    POINT inside{r.left + 5, r.top + 5};
    ScreenToClient(panel, &inside);
    k3user::InjectMouse(panel, WM_LBUTTONDOWN, inside.x, inside.y);
    k3user::PumpMessages();
    EXPECT_EQ(popup(), nullptr);

    EXPECT_EQ(press(eToolHelp), eToolResultDone);
    EXPECT_EQ(tool.ManualLine().rfind("K3 manual: ", 0), 0u);
}

} // namespace
