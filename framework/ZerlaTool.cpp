// ZerlaTool.cpp - the toolbar's operations, their dispatch by kind and the
// toolbar's side of the panel window.
#include "ZerlaTool.h"

#include "Algorithm.h"
#include "PresetChunkText.h"
#include "PresetsManager.h"
#include "ToolPopup.h"
#include "gdi/WinGdi.h"
#include "win/ModuleResources.h"

#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

#include <dlfcn.h>

// Carries out the toolbar's operations on the algorithm: undo, switching and copying setups,
// loading and saving presets, help and the about box. A press arrives through ToolDlgProc, and
// Press picks the operation by its kind. Operations that change what the panel shows set
// m_FullRedraw; afterChange takes that flag and redraws when it has a window, and otherwise leaves
// it for the caller. Loading and saving may open a popup first, in which case the real work is
// done later by the popup's callback.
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
    // The setup is read back instead of returning next, so a refused switch reports the one still
    // active.
    return m_pAlgorithm->GetActiveSetup();
}

bool CZerlaTool::CopySetup()
{
    if (!m_pAlgorithm)
        return false;
    EPluginSetup from = m_pAlgorithm->GetActiveSetup();
    // The active setup is the source and the other one the target: with B active, B is copied over
    // A.
    bool ok = m_pAlgorithm->CopySetup(from, from == eSetupA ? eSetupB : eSetupA);
    if (ok)
        m_FullRedraw = true;
    return ok;
}

// [ui thread] Every message of the page, with the panel window.
LRESULT CZerlaTool::ToolDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kZerlaToolPressed)
        return 0;
    // lParam carries a pointer to the request, which has to stay valid until this call returns.
    // Zero stands for a default request.
    const sToolRequest* request = reinterpret_cast<const sToolRequest*>(lParam);
    return Press(static_cast<int32_t>(wParam), request ? *request : sToolRequest(), window).result;
}

// Only the pointers are kept, so both vectors must live as long as they are set here. Either may
// be null; the code that uses them checks for it.
void CZerlaTool::SetPanelControllers(const std::vector<cCONTROLLER*>* controls,
                                     const std::vector<CButton*>* toolButtons)
{
    m_pControls = controls;
    m_pToolButtons = toolButtons;
}

void CZerlaTool::updateCaptions(HWND window)
{
    if (!m_pToolButtons)
        return;
    // Caption 1 goes with setup B, caption 0 with setup A or with no algorithm.
    const size_t caption = m_pAlgorithm && m_pAlgorithm->GetActiveSetup() == eSetupB ? 1 : 0;
    for (CButton* b : *m_pToolButtons) {
        if (!b || (b->GetToolKind() != eToolSwitch && b->GetToolKind() != eToolCopy))
            continue;
        b->ShowCaption(caption);
        // The caption is switched in any case, but drawing needs the panel window.
        if (window)
            b->DrawCntrl();
    }
}

// Brings the whole panel up to date, not just the setup name: first the captions, then the display
// of each control. Without a window the controls are refreshed but not drawn.
void CZerlaTool::SetToolbarSetupName(HWND window)
{
    updateCaptions(window);
    if (m_pControls) {
        for (cCONTROLLER* c : *m_pControls) {
            if (!c)
                continue;
            c->RefreshDisplay();
            // Tested after RefreshDisplay, so a control is drawn only if it reports a pending
            // redraw once refreshed.
            if (window && c->IsRedrawPending())
                c->DrawCntrl();
        }
    }
}

// The window is tested before TakeFullRedraw is called, so without one the flag stays set for the
// caller to take.
void CZerlaTool::afterChange(HWND window)
{
    // Without the panel window the caller redraws (TakeFullRedraw); the
    // captions are the tool buttons' own state and follow either way.
    if (window && TakeFullRedraw())
        SetToolbarSetupName(window);
    else
        updateCaptions(nullptr);
}

// Fills the caller's preset object in memory and writes no file. The states must be in data before
// SetPresetData gets it. It fails only when there is no algorithm.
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

// Reading the flag clears it, so one change leads to one full redraw, however many operations set
// the flag before.
bool CZerlaTool::TakeFullRedraw()
{
    bool was = m_FullRedraw;
    m_FullRedraw = false;
    return was;
}

sToolOutcome CZerlaTool::SaveUserPreset(const std::string& typedName, std::string* savedAs)
{
    if (!m_pAlgorithm)
        return {eToolResultNotAvailable, "There is no processor to work on."};
    // The cleaned name is used from here on, and savedAs gets it too, since it can differ from
    // what was typed. A name with nothing left after cleaning is refused.
    std::string name = CPresetsManager::SafeUserPresetName(typedName);
    if (name.empty())
        return {eToolResultFailed, "A preset needs a name."};
    // The active setup only: a user preset, like a factory one, is loaded
    // into whichever setup is active then.
    std::string text;
    if (!m_pAlgorithm->PreparePresetChunk(text, false))
        return {eToolResultFailed, "The processor has no parameters to save."};
    std::string error;
    if (!CPresetsManager::WriteUserPreset(name, text, error))
        return {eToolResultFailed, error};
    if (savedAs)
        *savedAs = name;
    return {eToolResultDone, {}};
}

// Reads and parses the whole text before any state is loaded, so an unreadable or damaged preset
// leaves the algorithm as it was.
sToolOutcome CZerlaTool::LoadUserPreset(const std::string& name)
{
    if (!m_pAlgorithm)
        return {eToolResultNotAvailable, "There is no processor to work on."};
    std::string text, error;
    if (!CPresetsManager::ReadUserPreset(name, text, error))
        return {eToolResultFailed, error};
    std::vector<int32_t> numStates;
    // One entry per parameter, in index order. The parser holds the text against these counts,
    // which is how a preset made for another processor is noticed.
    for (int i = 0; i < m_pAlgorithm->GetNumParams(); ++i)
        numStates.push_back(m_pAlgorithm->GetParamNumStates(i));
    sPresetChunkStates chunk;
    if (!ParsePresetChunkText(text.data(), text.size(), numStates, chunk))
        return {eToolResultFailed, "The preset \"" + name + "\" is damaged or made for another processor: nothing was loaded."};
    // Only the setup marked active in the chunk is loaded.
    const std::vector<int32_t>& states = chunk.states[chunk.active];
    if (m_pAlgorithm->LoadStatesFromBuffer(states.data(), static_cast<long>(states.size()), -1) != 0)
        return {eToolResultFailed, "The preset \"" + name + "\" could not be loaded."};
    // This has to follow the load, since the coefficients depend on the states just put in place.
    m_pAlgorithm->UpdateDSPCoefs(true);
    m_FullRedraw = true;
    return {eToolResultDone, {}};
}

sToolOutcome CZerlaTool::LoadFactoryPreset(long index)
{
    if (!m_pAlgorithm)
        return {eToolResultNotAvailable, "There is no processor to work on."};
    CPublicAlg alg(m_pAlgorithm);
    long count = m_pAlgorithm->GetPresetsManager().GetNumFactoryPresets(alg);
    // A press without a window that names no preset also comes here with its negative index, and
    // is answered by this check.
    if (index < 0 || index >= count)
        return {eToolResultFailed, "No such preset."};
    if (m_pAlgorithm->LoadFactoryPreset(index) != 0)
        return {eToolResultFailed, "The preset could not be loaded."};
    m_pAlgorithm->UpdateDSPCoefs(true);
    m_FullRedraw = true;
    return {eToolResultDone, {}};
}

namespace {
// Any code of this binary: dladdr names the binary it lies in.
void moduleAnchor() {}
} // namespace

std::string CZerlaTool::ManualLine() const
{
    // The module sits in <prefix>/lib/k3; the manual is installed as
    // <prefix>/share/man/man1/k3.1 and <prefix>/share/doc/k3/README.md.
    namespace fs = std::filesystem;
    Dl_info info{};
    std::error_code ec;
    if (dladdr(reinterpret_cast<const void*>(&moduleAnchor), &info) && info.dli_fname) {
        // Three steps up from the module: /usr/lib/k3/module gives /usr/lib/k3, then /usr/lib,
        // then the prefix /usr.
        fs::path prefix = fs::absolute(info.dli_fname, ec).parent_path().parent_path().parent_path();
        // The order is the preference: the man page is named if it is there, the README only
        // otherwise.
        for (const char* rel : {"share/man/man1/k3.1", "share/doc/k3/README.md"}) {
            fs::path p = (prefix / rel).lexically_normal();
            // With the error code argument a path that cannot be examined counts as not found
            // instead of throwing.
            if (fs::is_regular_file(p, ec))
                return "K3 manual: " + p.string();
        }
    }
    return "K3 manual: k3(1), shown by 'man k3' once K3 is installed";
}

namespace {

// Popup callbacks have no caller to hand an outcome to, so a failure goes to standard error.
// Success stays silent.
void tellUser(const sToolOutcome& o)
{
    if (o.result != eToolResultDone && !o.message.empty())
        std::fprintf(stderr, "K3: %s\n", o.message.c_str());
}

} // namespace

// Places a popup one pixel below the first button of this kind, flush with its left edge. The
// fixed point serves when there is no such button.
POINT CZerlaTool::popupPlace(int32_t kind) const
{
    if (m_pToolButtons)
        for (const CButton* b : *m_pToolButtons)
            if (b && b->GetToolKind() == kind)
                return POINT{b->GetControlRect().left, b->GetControlRect().bottom + 1};
    return POINT{8, 28};
}

// [ui thread] The preset list: the offered factory presets, then the user's.
sToolOutcome CZerlaTool::openLoadPopup(HWND window)
{
    CPublicAlg alg(m_pAlgorithm);
    const CPresetsManager& presets = m_pAlgorithm->GetPresetsManager();
    const long factory = presets.GetNumFactoryPresets(alg);
    std::vector<sToolListItem> items;
    for (long i = 0; i < factory; ++i) {
        std::string name;
        presets.GetFactoryPresetName(alg, i, name);
        items.push_back({name, false});
    }
    std::vector<std::string> user = CPresetsManager::ListUserPresets();
    // The dividing line goes above the first user preset, and only if factory presets stand before
    // it.
    for (size_t i = 0; i < user.size(); ++i)
        items.push_back({user[i], i == 0 && factory > 0});
    if (items.empty())
        return {eToolResultNothingToDo, "There are no presets to load."};
    // The callback runs after this function has returned, so it holds copies of the factory count
    // and the user names. The index is therefore matched to the list as it was shown: with 5
    // factory presets, index 7 is user[2]. The captured this and window are not kept alive by it
    // and must still exist when an entry is chosen.
    auto chosen = [this, window, factory, user](size_t index) {
        sToolOutcome o = static_cast<long>(index) < factory ? LoadFactoryPreset(static_cast<long>(index))
                                                           : LoadUserPreset(user[index - static_cast<size_t>(factory)]);
        tellUser(o);
        // The afterChange in Press ran when the list opened, before anything was loaded, so the
        // callback needs its own.
        afterChange(window);
    };
    if (!OpenToolList(window, popupPlace(eToolLoad), std::move(items), chosen))
        return {eToolResultFailed, "The preset list could not be opened."};
    return {eToolResultPending, {}};
}

// [ui thread] The name entry for a new user preset.
sToolOutcome CZerlaTool::openSaveEntry(HWND window)
{
    // Saving changes nothing that the panel shows, so unlike the load callback this one needs no
    // afterChange.
    auto entered = [this](const std::string& typed) { tellUser(SaveUserPreset(typed)); };
    if (!OpenToolNameEntry(window, popupPlace(eToolSave), "Save the setup as preset:", entered))
        return {eToolResultFailed, "The name entry could not be opened."};
    return {eToolResultPending, {}};
}

// [ui thread] The about picture with the product title and version. The
// bitmap lives as long as the box: the box's last message frees it.
sToolOutcome CZerlaTool::openAbout(HWND window)
{
    // This title stays if the string resource is not found.
    std::string title = "K3";
    ModuleResource r{};
    long id = m_pAlgorithm->GetProductTitleStringId();
    // The algorithm's own title id is used when it is positive, the common one otherwise. The text
    // is taken by its size, so it needs no terminating zero.
    if (FindModuleResource(m_hModule, "STR", id > 0 ? static_cast<int>(id) : kProductTitleString, &r))
        title.assign(static_cast<const char*>(r.data), r.size);
    HBITMAP picture = LoadBitmapA(m_hModule, MAKEINTRESOURCEA(kAboutPicture));
    if (!OpenAboutBox(window, picture, title, K3_VERSION_TEXT, true)) {
        if (picture)
            DeleteObject(picture);
        return {eToolResultFailed, "The about box could not be opened."};
    }
    return {eToolResultDone, {}};
}

// A case that ends in break goes on to afterChange; one that returns early has changed nothing on
// the panel and skips it. A result of eToolResultPending means that a popup is open and its
// callback will finish the work.
sToolOutcome CZerlaTool::Press(int32_t kind, const sToolRequest& request, HWND window)
{
    if (!m_pAlgorithm)
        return {eToolResultNotAvailable, "There is no processor to work on."};
    // Refuses a press that comes in while another one is still being carried out.
    if (m_Busy)
        return {eToolResultNotAvailable, "Another toolbar operation is still running."};
    // Clears the flag on every way out, including the early returns in the switch; a flag left set
    // would block all later presses.
    struct BusyGuard {
        bool& busy;
        explicit BusyGuard(bool& b) : busy(b) { busy = true; }
        ~BusyGuard() { busy = false; }
    } guard(m_Busy);

    sToolOutcome outcome;
    switch (kind) {
    case eToolUndo:
        outcome = UndoAll() > 0 ? sToolOutcome{eToolResultDone, {}}
                                : sToolOutcome{eToolResultNothingToDo, "There is nothing to undo."};
        break;
    case eToolUndo2:
        if (!m_pAlgorithm->IsUndo2Active())
            return {eToolResultNotAvailable, "The second undo is switched off."};
        outcome = Undo2All() > 0 ? sToolOutcome{eToolResultDone, {}}
                                 : sToolOutcome{eToolResultNothingToDo, "There is nothing to undo."};
        break;
    case eToolSwitch:
        ToggleActiveSetup();
        outcome = {eToolResultDone, {}};
        break;
    case eToolCopy:
        outcome = CopySetup() ? sToolOutcome{eToolResultDone, {}}
                              : sToolOutcome{eToolResultFailed, "The setup could not be copied."};
        break;
    case eToolLoad:
        // An index of 0 or more wins over a user preset name. The list opens only when neither is
        // given and there is a window.
        if (request.presetIndex >= 0 || (request.userPreset.empty() && !window))
            outcome = LoadFactoryPreset(request.presetIndex);
        else if (!request.userPreset.empty())
            outcome = LoadUserPreset(request.userPreset);
        else
            outcome = openLoadPopup(window);
        break;
    case eToolSave:
        // A preset object to fill comes first, then a given name, then the name entry. The result
        // of SavePreset needs no check, as the algorithm was tested above.
        if (request.saveTo) {
            SavePreset(*request.saveTo, request.presetName);
            outcome = {eToolResultDone, {}};
        } else if (!request.presetName.empty()) {
            outcome = SaveUserPreset(request.presetName);
        } else if (window) {
            outcome = openSaveEntry(window);
        } else {
            return {eToolResultNotAvailable, "Saving a preset needs a name or the panel's name entry."};
        }
        break;
    case eToolHelp:
        if (!window)
            return {eToolResultNotAvailable, "Help is not available here: it needs the panel window."};
        // Help opens no window: it writes the place of the manual to standard error.
        std::fprintf(stderr, "%s\n", ManualLine().c_str());
        return {eToolResultDone, {}};
    case eToolAbout:
        if (!window)
            return {eToolResultNotAvailable, "The about box is not available here: it needs the panel window."};
        return openAbout(window);
    default:
        return {eToolResultNoOperation, "This button has no operation."};
    }
    afterChange(window);
    return outcome;
}
