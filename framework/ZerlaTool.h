// ZerlaTool.h - CZerlaTool, the tool object of a plug-in instance: the
// operations behind the toolbar's buttons (undo, setup switch and copy,
// preset load and save) and the dispatch of a pressed button by its kind.
// Help and the about box need the panel window and are answered as not
// available here.
//
// Threads: ui thread; the algorithm serialises the changes itself.
#ifndef K3_FRAMEWORK_ZERLA_TOOL_H
#define K3_FRAMEWORK_ZERLA_TOOL_H

#include "ControlClasses.h"
#include "ControlParam.h"
#include "win/WinTypes.h"

#include <string>

class cALGORITHM;
class CPresetInfo;

// The answer to a pressed tool button.
enum EToolResult : int32_t {
    eToolResultDone = 0,
    eToolResultNothingToDo = 1, // e.g. an undo with nothing recorded
    eToolResultNotAvailable = 2, // needs something this build does not have here (a window, a file dialog)
    eToolResultNoOperation = 3, // the kind has no operation (no type, or an unknown one)
    eToolResultFailed = 4,      // bad argument, e.g. a preset index outside the offered ones
};

struct sToolOutcome {
    EToolResult result = eToolResultNoOperation;
    std::string message; // one sentence for the user when not done
};

// What a press carries besides its kind: the preset chosen from the load
// menu, or the record and name to save into.
struct sToolRequest {
    long presetIndex = -1;
    CPresetInfo* saveTo = nullptr;
    std::string presetName;
};

// Private message of the page: a tool button of kind wParam was pressed;
// lParam points at an sToolRequest (or is 0). ToolDlgProc answers the
// EToolResult.
constexpr UINT kZerlaToolPressed = 0x8000 + 0x4B33;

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
    // Every message of the page passes here; kZerlaToolPressed runs Press,
    // anything else is not handled (0).
    virtual LRESULT ToolDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Runs the operation of a tool button of `kind`.
    sToolOutcome Press(int32_t kind, const sToolRequest& request = sToolRequest());
    // Fills `preset` from the active setup: the name, the component's
    // generic type, the algorithm's name and a "States" vector (-1 for
    // parameters not saved). False without an algorithm.
    bool SavePreset(CPresetInfo& preset, const std::string& name) const;

    cALGORITHM* GetAlgorithm() const { return m_pAlgorithm; }
    HINSTANCE GetModule() const { return m_hModule; }
    // Set after an operation that changed many parameters at once (undo,
    // switch, copy, load): the page redraws every control and clears it.
    bool TakeFullRedraw();
    bool IsBusy() const { return m_Busy; }

private:
    cALGORITHM* m_pAlgorithm; // not owned
    HINSTANCE m_hModule;
    bool m_Busy = false;      // a press is running; a nested press is refused
    bool m_FullRedraw = false;
};

#endif // K3_FRAMEWORK_ZERLA_TOOL_H
