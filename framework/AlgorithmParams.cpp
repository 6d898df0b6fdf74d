// AlgorithmParams.cpp - cALGORITHM: parameter access and changes, the two
// setups, state vectors and factory presets, undo.
#include "Algorithm.h"

#include "NspShell.h"

#include <cmath>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

sCONTROL_PARAM* cALGORITHM::GetParam(int index)
{
    return index >= 0 && index < GetNumParams() ? &m_Params[index] : nullptr;
}

const sCONTROL_PARAM* cALGORITHM::GetParam(int index) const
{
    return index >= 0 && index < GetNumParams() ? &m_Params[index] : nullptr;
}

int cALGORITHM::FindParam(const std::string& name) const
{
    for (int i = 0; i < GetNumParams(); ++i)
        if (m_Params[i].name == name)
            return i;
    return -1;
}

int32_t cALGORITHM::GetParamState(int index) const
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    const sCONTROL_PARAM* p = GetParam(index);
    return p ? p->state[GetActiveSetup()] : -1;
}

double cALGORITHM::GetParamRealWorld(int index) const
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    const sCONTROL_PARAM* p = GetParam(index);
    return p ? p->realWorld[GetActiveSetup()] : 0.0;
}

int32_t cALGORITHM::GetParamNumStates(int index) const
{
    const sCONTROL_PARAM* p = GetParam(index);
    return p ? p->NumStates() : 0;
}

// ---- changes ----------------------------------------------------------------

void cALGORITHM::setStateNoHooks(sCONTROL_PARAM& p, EPluginSetup setup, int32_t state)
{
    p.state[setup] = p.ClampState(state);
    p.UpdateRealWorldFromState(setup);
    if (setup == GetActiveSetup())
        p.UpdateValueString(setup);
    p.refresh = 3;
}

void cALGORITHM::notifyShell()
{
    if (m_pShell)
        m_pShell->NotifyParamChange();
}

void cALGORITHM::prepareUndoStorage()
{
    const size_t room = m_Params.size();
    m_Undo.assign(kUndoDepth, UndoStep{eSetupA, {}});
    for (UndoStep& step : m_Undo)
        step.oldStates.reserve(room);
    m_UndoScratch.oldStates.clear();
    m_UndoScratch.oldStates.reserve(room);
    m_UndoNext = 0;
    m_UndoCount = 0;
}

cALGORITHM::UndoStep& cALGORITHM::beginUndo(EPluginSetup setup)
{
    m_UndoScratch.setup = setup;
    m_UndoScratch.oldStates.clear();
    return m_UndoScratch;
}

void cALGORITHM::commitUndo()
{
    if (m_UndoScratch.oldStates.empty() || m_Undo.empty())
        return;
    // A swap moves only the vectors' storage; both keep their room.
    std::swap(m_Undo[m_UndoNext], m_UndoScratch);
    m_UndoNext = (m_UndoNext + 1) % m_Undo.size();
    if (m_UndoCount < m_Undo.size())
        ++m_UndoCount;
}

BUFFER_HEADER* cALGORITHM::SetParamState(short param, int32_t state)
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    sCONTROL_PARAM* p = GetParam(param);
    if (!p)
        return nullptr;
    EPluginSetup s = GetActiveSetup();
    int32_t old = p->state[s];
    setStateNoHooks(*p, s, state);
    if (p->state[s] != old && p->IsSavable()) {
        beginUndo(s).oldStates.emplace_back(param, old);
        commitUndo();
    }
    BUFFER_HEADER* b = UpdateParamSelf(param, p->state[s], p->realWorld[s]);
    notifyShell();
    return b;
}

bool cALGORITHM::UpdateParam(short param, int32_t state)
{
    if (!GetParam(param))
        return false;
    BUFFER_HEADER* b = SetParamState(param, state);
    if (b) {
        SendBuffers(b);
        FreeBuffers(b);
    }
    return true;
}

// ---- setups ---------------------------------------------------------------

bool cALGORITHM::ToggleActiveSetup(long setup)
{
    if (setup != eSetupA && setup != eSetupB)
        return false;
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    m_ActiveSetup.store(static_cast<EPluginSetup>(setup));
    if (m_ImageStale[setup])
        rebuildActiveImage();
    for (sCONTROL_PARAM& p : m_Params) {
        p.UpdateValueString(static_cast<EPluginSetup>(setup));
        p.refresh = 3;
    }
    installImageLocked();
    return true;
}

bool cALGORITHM::CopySetup(long from, long to)
{
    if ((from != eSetupA && from != eSetupB) || (to != eSetupA && to != eSetupB) || from == to)
        return false;
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    for (sCONTROL_PARAM& p : m_Params) {
        p.state[to] = p.state[from];
        p.realWorld[to] = p.realWorld[from];
        p.graph[to] = p.graph[from];
        p.refresh = 3;
    }
    m_Coef[to] = m_Coef[from];
    m_BypassCoef[to] = m_BypassCoef[from];
    m_ImageStale[to] = m_ImageStale[from];
    CopySetupSelf(from, to);
    if (to == GetActiveSetup()) {
        for (sCONTROL_PARAM& p : m_Params)
            p.UpdateValueString(static_cast<EPluginSetup>(to));
        installImageLocked();
    }
    notifyShell();
    return true;
}

// ---- state vectors and presets ----------------------------------------------

int32_t cALGORITHM::loadRule(const sCONTROL_PARAM& p, int32_t stored) const
{
    int32_t top = p.NumStates() - 1;
    if (p.type == eParamTypeToggle && stored > top && top > 0) {
        // Read as a position on the 0..1000 scale, as automation reads it.
        double x = static_cast<double>(stored) / (1000 / top);
        x = (x - std::floor(x) < 0.5) ? std::floor(x) : std::ceil(x);
        stored = static_cast<int32_t>(x);
    }
    return p.ClampState(stored);
}

short cALGORITHM::LoadStatesFromBuffer(const int32_t* states, long count, long setup)
{
    if (!states || count < 0 || setup < -1 || setup >= kNumSetups)
        return 1;
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    EPluginSetup s = setup == -1 ? GetActiveSetup() : static_cast<EPluginSetup>(setup);
    UndoStep& undo = beginUndo(s);
    long n = count < GetNumParams() ? count : GetNumParams();
    for (long i = 0; i < n; ++i) {
        sCONTROL_PARAM& p = m_Params[i];
        if (states[i] == -1 || !p.IsSavable())
            continue;
        int32_t v = loadRule(p, states[i]);
        if (v != p.state[s])
            undo.oldStates.emplace_back(static_cast<short>(i), p.state[s]);
        setStateNoHooks(p, s, v);
    }
    commitUndo();
    // The caller asks for UpdateDSPCoefs(true); should it not, the image is
    // rebuilt at the next stream start or when the setup becomes active.
    m_ImageStale[s] = true;
    notifyShell();
    return 0;
}

short cALGORITHM::LoadFactoryPreset(long index)
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    const CPresetInfo* info = m_PresetsManager.GetFactoryPreset(CPublicAlg(this), index);
    const sPresetData* data = info ? info->GetStates() : nullptr;
    if (!data)
        return 1;
    short r = LoadStatesFromBuffer(data->states.data(), static_cast<long>(data->states.size()), -1);
    LoadFromPresetSelf(const_cast<CPresetInfo*>(info));
    return r;
}

void cALGORITHM::SaveSetupToBuffer(std::vector<int32_t>& states, long setup) const
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    states.assign(m_Params.size(), -1);
    if (setup == -1)
        setup = GetActiveSetup();
    if (setup != eSetupA && setup != eSetupB)
        return;
    for (size_t i = 0; i < m_Params.size(); ++i)
        if (m_Params[i].IsSavable())
            states[i] = m_Params[i].state[setup];
}

short cALGORITHM::LoadSetupFromBuffer(const std::vector<int32_t>& states, long setup)
{
    return LoadStatesFromBuffer(states.data(), static_cast<long>(states.size()), setup);
}

// ---- undo -------------------------------------------------------------------

bool cALGORITHM::Undo()
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    if (m_UndoCount == 0)
        return false;
    m_UndoNext = (m_UndoNext + m_Undo.size() - 1) % m_Undo.size();
    --m_UndoCount;
    // Out of the ring before the hooks run; the slot keeps the scratch's room.
    std::swap(m_Undo[m_UndoNext], m_UndoScratch);
    const UndoStep& step = m_UndoScratch;
    bool active = step.setup == GetActiveSetup();
    for (auto it = step.oldStates.rbegin(); it != step.oldStates.rend(); ++it) {
        sCONTROL_PARAM& p = m_Params[it->first];
        setStateNoHooks(p, step.setup, it->second);
        if (active) {
            BUFFER_HEADER* b = UpdateParamSelf(it->first, p.state[step.setup], p.realWorld[step.setup]);
            if (b) {
                SendBuffers(b);
                FreeBuffers(b);
            }
        }
    }
    if (!active)
        m_ImageStale[step.setup] = true;
    notifyShell();
    return true;
}

int cALGORITHM::UndoAll()
{
    int n = 0;
    while (Undo())
        ++n;
    return n;
}

size_t cALGORITHM::GetUndoDepth() const
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    return m_UndoCount;
}
