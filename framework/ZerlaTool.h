// ZerlaTool.h - CZerlaTool, the tool object of a plug-in instance: the
// operations behind the toolbar's buttons (undo, setup switch and copy,
// preset load and save, help, the about box), the dispatch of a pressed
// button by its kind, and the toolbar's side of the panel window: captions
// that follow the active setup, the preset list and name entry popups and
// the about box (ToolPopup.h).
//
// Threads: ui thread; the algorithm serialises the changes itself.
#ifndef K3_FRAMEWORK_ZERLA_TOOL_H
#define K3_FRAMEWORK_ZERLA_TOOL_H

#include "ControlClasses.h"
#include "ControlParam.h"
#include "win/WinTypes.h"

#include <string>
#include <vector>

class cALGORITHM;
class CPresetInfo;

// The answer to a pressed tool button.
enum EToolResult : int32_t {
    eToolResultDone = 0,
    eToolResultNothingToDo = 1, // e.g. an undo with nothing recorded
    eToolResultNotAvailable = 2, // needs something not there: no panel window to ask in, the second undo off
    eToolResultNoOperation = 3, // the kind has no operation (no type, or an unknown one)
    eToolResultFailed = 4,      // bad argument or refused input, e.g. a preset index outside the offered ones
    eToolResultPending = 5,     // a popup in the panel now asks the user; its choice finishes the press
};

struct sToolOutcome {
    EToolResult result = eToolResultNoOperation;
    std::string message; // one sentence for the user when not done
};

// What a press carries besides its kind. Load: a factory preset by its index
// among the offered ones, or else a user preset by name; with neither, the
// panel's preset list asks. Save: into a record when `saveTo` is given, else
// into the user preset `presetName` (its file-safe form); with no name, the
// panel's name entry asks.
struct sToolRequest {
    long presetIndex = -1;
    CPresetInfo* saveTo = nullptr;
    std::string presetName;
    std::string userPreset;
};

// Private message of the page: a tool button of kind wParam was pressed;
// lParam points at an sToolRequest (or is 0). ToolDlgProc answers the
// EToolResult.
constexpr UINT kZerlaToolPressed = 0x8000 + 0x4B33;

// The about picture and the product title string of the module.
constexpr int kAboutPicture = 13700;
constexpr int kProductTitleString = 30000;

class CZerlaTool {
public:
    CZerlaTool(HINSTANCE module, cALGORITHM* algorithm) : m_pAlgorithm(algorithm), m_hModule(module) {}
    CZerlaTool(const CZerlaTool&) = default;
    CZerlaTool& operator=(const CZerlaTool&) = default;
    virtual ~CZerlaTool() = default;

    // Undoes every recorded step; answers how many were undone.
    virtual int UndoAll();
    // The second undo: with the algorithm's second undo switched on, undoes
    // every recorded step as UndoAll does; otherwise does nothing. Answers
    // the steps undone.
    virtual int Undo2All();
    // Switches the active setup between A and B; answers the one now active.
    virtual EPluginSetup ToggleActiveSetup();
    // Copies the active setup onto the other one (the captions " A->B " and
    // " B->A " name the direction for each active setup).
    virtual bool CopySetup();
    // Every message of the panel passes here, with the panel window.
    // kZerlaToolPressed runs Press with that window (so Load, Save and About
    // can open their popups in it, Help prints where the manual is) and,
    // after an operation that changed parameters or the setup, brings the
    // captions up to date and redraws every control. Answers the
    // EToolResult for kZerlaToolPressed; anything else is not handled (0).
    virtual LRESULT ToolDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The panel's controllers, for captions and redraws: the controls and
    // the tool buttons, as the plug-in object's controller container holds
    // them for its whole life (not owned; both lists outlive the tool).
    // Without them only the algorithm's side of each operation runs.
    void SetPanelControllers(const std::vector<cCONTROLLER*>* controls, const std::vector<CButton*>* toolButtons);
    // The setup switch shows " Setup A " or " Setup B " and the copy button
    // " A->B " or " B->A " for the active setup, and every control shows
    // its parameter's state; `window` is the panel window (or null: no
    // window to redraw). Called after a static preset was applied.
    void SetToolbarSetupName(HWND window);

    // Runs the operation of a tool button of `kind`. `window` is the panel
    // window: without one, Load and Save need a preset in `request`, and
    // Help and About are not available.
    sToolOutcome Press(int32_t kind, const sToolRequest& request = sToolRequest(), HWND window = nullptr);
    // Fills `preset` from the active setup: the name, the component's
    // generic type, the algorithm's name and a "States" vector (-1 for
    // parameters not saved). False without an algorithm.
    bool SavePreset(CPresetInfo& preset, const std::string& name) const;

    // User presets (PresetsManager.h has the folder and the name rule).
    // Saves the active setup as the user preset of the file-safe form of
    // `typedName`; `savedAs` gets that form.
    sToolOutcome SaveUserPreset(const std::string& typedName, std::string* savedAs = nullptr);
    // Loads user preset `name` into the active setup (one undo step). A
    // malformed file changes nothing and says what is wrong.
    sToolOutcome LoadUserPreset(const std::string& name);
    // Loads factory preset `index` (among the offered ones).
    sToolOutcome LoadFactoryPreset(long index);

    // The line Help prints: "K3 manual: <where>".
    std::string ManualLine() const;

    cALGORITHM* GetAlgorithm() const { return m_pAlgorithm; }
    HINSTANCE GetModule() const { return m_hModule; }
    // Set after an operation that changed many parameters at once (undo,
    // switch, copy, load): the page redraws every control and clears it.
    bool TakeFullRedraw();
    bool IsBusy() const { return m_Busy; }

private:
    // The toolbar's part after a press: captions and, when many parameters
    // changed, every control redrawn.
    void afterChange(HWND window);
    void updateCaptions(HWND window);
    sToolOutcome openLoadPopup(HWND window);
    sToolOutcome openSaveEntry(HWND window);
    sToolOutcome openAbout(HWND window);
    POINT popupPlace(int32_t kind) const;

    cALGORITHM* m_pAlgorithm; // not owned
    HINSTANCE m_hModule;
    bool m_Busy = false;      // a press is running; a nested press is refused
    bool m_FullRedraw = false;
    const std::vector<cCONTROLLER*>* m_pControls = nullptr; // not owned
    const std::vector<CButton*>* m_pToolButtons = nullptr;  // not owned
};

#endif // K3_FRAMEWORK_ZERLA_TOOL_H
