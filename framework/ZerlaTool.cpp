// ZerlaTool.cpp - the toolbar's operations and their dispatch by kind.
#include "ZerlaTool.h"

#include "Algorithm.h"
#include "PresetsManager.h"

#include <vector>

int CZerlaTool::UndoAll()
{
    if (!m_pAlgorithm)
        return 0;
    int n = m_pAlgorithm->UndoAll();
    if (n > 0)
        m_FullRedraw = true;
    return n;
}

int CZerlaTool::Undo2All()
{
    // This build keeps one undo record; the second undo, once switched on,
    // works on it.
    if (!m_pAlgorithm || !m_pAlgorithm->IsUndo2Active())
        return 0;
    return UndoAll();
}

EPluginSetup CZerlaTool::ToggleActiveSetup()
{
    if (!m_pAlgorithm)
        return eSetupA;
    EPluginSetup next = m_pAlgorithm->GetActiveSetup() == eSetupA ? eSetupB : eSetupA;
    if (m_pAlgorithm->ToggleActiveSetup(next))
        m_FullRedraw = true;
    return m_pAlgorithm->GetActiveSetup();
}

bool CZerlaTool::CopySetup()
{
    if (!m_pAlgorithm)
        return false;
    EPluginSetup from = m_pAlgorithm->GetActiveSetup();
    bool ok = m_pAlgorithm->CopySetup(from, from == eSetupA ? eSetupB : eSetupA);
    if (ok)
        m_FullRedraw = true;
    return ok;
}

LRESULT CZerlaTool::ToolDlgProc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kZerlaToolPressed)
        return 0;
    const sToolRequest* request = reinterpret_cast<const sToolRequest*>(lParam);
    return Press(static_cast<int32_t>(wParam), request ? *request : sToolRequest()).result;
}

bool CZerlaTool::SavePreset(CPresetInfo& preset, const std::string& name) const
{
    if (!m_pAlgorithm)
        return false;
    sPresetData data;
    data.type = "States";
    m_pAlgorithm->SaveSetupToBuffer(data.states, -1);
    preset.SetPresetName(name);
    preset.SetGenericType(m_pAlgorithm->GetGenericPresetType());
    preset.SetPluginName(m_pAlgorithm->GetAlgName());
    preset.SetChosenMenuItemType(eMenuItemUserPreset);
    preset.SetPresetData(data);
    return true;
}

bool CZerlaTool::TakeFullRedraw()
{
    bool was = m_FullRedraw;
    m_FullRedraw = false;
    return was;
}

sToolOutcome CZerlaTool::Press(int32_t kind, const sToolRequest& request)
{
    if (!m_pAlgorithm)
        return {eToolResultNotAvailable, "There is no processor to work on."};
    if (m_Busy)
        return {eToolResultNotAvailable, "Another toolbar operation is still running."};
    struct BusyGuard {
        bool& busy;
        explicit BusyGuard(bool& b) : busy(b) { busy = true; }
        ~BusyGuard() { busy = false; }
    } guard(m_Busy);

    switch (kind) {
    case eToolUndo:
        if (UndoAll() > 0)
            return {eToolResultDone, {}};
        return {eToolResultNothingToDo, "There is nothing to undo."};
    case eToolUndo2:
        if (!m_pAlgorithm->IsUndo2Active())
            return {eToolResultNotAvailable, "The second undo is switched off."};
        if (Undo2All() > 0)
            return {eToolResultDone, {}};
        return {eToolResultNothingToDo, "There is nothing to undo."};
    case eToolSwitch:
        ToggleActiveSetup();
        return {eToolResultDone, {}};
    case eToolCopy:
        if (CopySetup())
            return {eToolResultDone, {}};
        return {eToolResultFailed, "The setup could not be copied."};
    case eToolLoad: {
        CPublicAlg alg(m_pAlgorithm);
        long count = m_pAlgorithm->GetPresetsManager().GetNumFactoryPresets(alg);
        if (request.presetIndex < 0 || request.presetIndex >= count)
            return {eToolResultFailed, "No such preset."};
        if (m_pAlgorithm->LoadFactoryPreset(request.presetIndex) != 0)
            return {eToolResultFailed, "The preset could not be loaded."};
        m_pAlgorithm->UpdateDSPCoefs(true);
        m_FullRedraw = true;
        return {eToolResultDone, {}};
    }
    case eToolSave:
        if (!request.saveTo)
            return {eToolResultNotAvailable, "Saving a preset to a file needs the panel's file dialog."};
        SavePreset(*request.saveTo, request.presetName);
        return {eToolResultDone, {}};
    case eToolHelp:
        return {eToolResultNotAvailable, "Help is not available here: it needs the panel window."};
    case eToolAbout:
        return {eToolResultNotAvailable, "The about box is not available here: it needs the panel window."};
    default:
        return {eToolResultNoOperation, "This button has no operation."};
    }
}
