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
    std::lock_guard<std::recursive_mutex> g(m_TransferLock);
    const sCONTROL_PARAM* p = GetParam(index);
    return p ? p->state[GetActiveSetup()] : -1;
}

double cALGORITHM::GetParamRealWorld(int index) const
{
    std::lock_guard<std::recursive_mutex> g(m_TransferLock);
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

void cALGORITHM::markText(short param, bool stale)
{
    if (param >= 0 && static_cast<size_t>(param) < m_TextStale.size())
        m_TextStale[static_cast<size_t>(param)] = stale ? 1 : 0;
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
    int32_t old = 0, now = 0, textState = 0;
    double real = 0.0;
    BUFFER_HEADER* b = nullptr;
    const size_t slot = static_cast<size_t>(param) < m_GroupSlot.size() ? m_GroupSlot[static_cast<size_t>(param)] : 0;
    const bool snapshot = m_DesignInputs.size() == m_Params.size() && slot < m_GroupChanges.size();
    uint64_t seen = 0;
    {
        // The value and the design's inputs under the transfer lock; the
        // text and the undo step after it, under the parameter lock alone.
        std::lock_guard<std::recursive_mutex> t(m_TransferLock);
        old = p->state[s];
        p->state[s] = p->ClampState(state);
        p->UpdateRealWorldFromState(s);
        p->refresh = 3;
        markText(param, false);
        now = p->state[s];
        if (snapshot) {
            for (size_t i = 0; i < m_Params.size(); ++i)
                m_DesignInputs[i] = m_Params[i].realWorld[s];
            seen = m_GroupChanges[slot];
        }
    }
    // The design itself outside it: an envelope change waits only for the copy.
    sDesignResult result;
    const bool designed = snapshot && DesignFromSnapshotSelf(param, m_DesignInputs.data(), result);
    {
        std::lock_guard<std::recursive_mutex> t(m_TransferLock);
        if (designed && m_GroupChanges[slot] == seen)
            b = InstallDesignSelf(param, result);
        else // no such design, or an envelope moved the group: design from the values now held
            b = UpdateParamSelf(param, p->state[s], p->realWorld[s]);
        // Sent by the caller after this lock is gone: stamped, so that an
        // envelope change landing in between keeps its newer words.
        stampDesign(b);
        // The hook may have moved the value again (a meter click resets it).
        textState = p->state[s];
        real = p->realWorld[s];
        // The streaming thread tells the shell under this lock as well.
        notifyShell();
    }
    if (p->display)
        p->display(textState, real, p->valueString);
    if (now != old && p->IsSavable()) {
        beginUndo(s).oldStates.emplace_back(param, old);
        commitUndo();
    }
    return b;
}

int cALGORITHM::SetParamStatesFromStream(const sStreamChange* changes, int count)
{
    if (!changes || count <= 0)
        return 0;
    std::lock_guard<std::recursive_mutex> t(m_TransferLock);
    // The writers put their words straight into the live block while the
    // changes are made, instead of through a buffer sent and freed here.
    struct SendingNow {
        bool& flag;
        bool before;
        explicit SendingNow(bool& f) : flag(f), before(f) { flag = true; }
        ~SendingNow() { flag = before; }
        SendingNow(const SendingNow&) = delete;
        SendingNow& operator=(const SendingNow&) = delete;
    } sending(m_StreamSending);
    const EPluginSetup s = GetActiveSetup();
    int changed = 0;
    size_t groups = 0;
    for (int i = 0; i < count; ++i) {
        const short param = changes[i].param;
        sCONTROL_PARAM* p = GetParam(param);
        if (!p)
            continue;
        const int32_t v = p->ClampState(changes[i].state);
        if (v == p->state[s])
            continue;
        p->state[s] = v;
        p->UpdateRealWorldFromState(s);
        p->refresh = 3;
        markText(param, true);
        ++changed;
        // A host design of this group made meanwhile outside the lock is stale.
        if (static_cast<size_t>(param) < m_GroupSlot.size())
            ++m_GroupChanges[static_cast<size_t>(m_GroupSlot[static_cast<size_t>(param)])];
        // The group's design reads every value of the group, so one design
        // after the last of its changes gives the words that one design per
        // change would have left.
        const long group = GetCoefGroupSelf(param);
        size_t g = 0;
        while (g < groups && m_StreamGroups[g].first != group)
            ++g;
        if (g == groups && groups < m_StreamGroups.size())
            ++groups;
        if (g < groups) {
            m_StreamGroups[g] = {group, param};
        } else if (BUFFER_HEADER* b = UpdateParamSelf(param, p->state[s], p->realWorld[s])) {
            // No room to gather (records made without FinishCreate): at once.
            SendBuffers(b);
            FreeBuffers(b);
        }
    }
    for (size_t g = 0; g < groups; ++g) {
        const short param = m_StreamGroups[g].second;
        sCONTROL_PARAM& p = m_Params[static_cast<size_t>(param)];
        if (BUFFER_HEADER* b = UpdateParamSelf(param, p.state[s], p.realWorld[s])) {
            SendBuffers(b);
            FreeBuffers(b);
        }
    }
    if (changed)
        notifyShell();
    return changed;
}

void cALGORITHM::RefreshValueText(short param)
{
    ParamGuard g(*this);
    if (!GetParam(param) || static_cast<size_t>(param) >= m_TextStale.size() ||
        !m_TextStale[static_cast<size_t>(param)])
        return;
    m_TextStale[static_cast<size_t>(param)] = 0;
    m_Params[static_cast<size_t>(param)].UpdateValueString(GetActiveSetup());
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
    std::lock_guard<std::recursive_mutex> pl(m_ParamLock);
    const auto next = static_cast<EPluginSetup>(setup);
    // A stale image is designed before the switch, outside the transfer
    // lock; envelopes meanwhile still reach the setup that is active now.
    const bool stale = m_ImageStale[next];
    const ImageRun run = stale ? designImage(next) : ImageRun{};
    std::lock_guard<std::recursive_mutex> t(m_TransferLock);
    m_ActiveSetup.store(next);
    if (stale)
        installImageDesign(run);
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
    ParamGuard g(*this);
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
    ParamGuard g(*this);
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
    ParamGuard g(*this);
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
    ParamGuard g(*this);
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
    std::lock_guard<std::recursive_mutex> pl(m_ParamLock);
    if (m_UndoCount == 0)
        return false;
    m_UndoNext = (m_UndoNext + m_Undo.size() - 1) % m_Undo.size();
    --m_UndoCount;
    // Out of the ring before the hooks run; the slot keeps the scratch's room.
    std::swap(m_Undo[m_UndoNext], m_UndoScratch);
    const UndoStep& step = m_UndoScratch;
    const EPluginSetup s = step.setup;
    const bool active = s == GetActiveSetup();
    const bool split = m_DesignInputs.size() == m_Params.size() && m_HostGroups.size() == m_Params.size() &&
                       m_HostResults.size() == m_Params.size();
    size_t groups = 0;
    {
        // The old states and the designs' inputs under the transfer lock.
        std::lock_guard<std::recursive_mutex> t(m_TransferLock);
        for (auto it = step.oldStates.rbegin(); it != step.oldStates.rend(); ++it) {
            sCONTROL_PARAM& p = m_Params[it->first];
            setStateNoHooks(p, s, it->second);
            if (!active)
                continue;
            // One design per group, after the last of its changes, gives the
            // words one design per change would have left.
            const long group = GetCoefGroupSelf(it->first);
            size_t g = 0;
            while (g < groups && GetCoefGroupSelf(m_HostGroups[g].param) != group)
                ++g;
            if (split && g == groups && groups < m_HostGroups.size())
                ++groups;
            if (g < groups) {
                m_HostGroups[g].param = it->first;
            } else if (BUFFER_HEADER* b = UpdateParamSelf(it->first, p.state[s], p.realWorld[s])) {
                // Records made without FinishCreate: designed here at once.
                SendBuffers(b);
                FreeBuffers(b);
            }
        }
        if (!active)
            m_ImageStale[s] = true;
        for (size_t g = 0; g < groups; ++g) {
            const size_t param = static_cast<size_t>(m_HostGroups[g].param);
            m_HostGroups[g].seen = param < m_GroupSlot.size() ? m_GroupChanges[m_GroupSlot[param]] : 0;
        }
        if (groups)
            for (size_t i = 0; i < m_Params.size(); ++i)
                m_DesignInputs[i] = m_Params[i].realWorld[s];
    }
    // The designs outside it: an envelope change waits only for the copies.
    for (size_t g = 0; g < groups; ++g)
        m_HostGroups[g].designed = DesignFromSnapshotSelf(m_HostGroups[g].param, m_DesignInputs.data(), m_HostResults[g]);
    std::lock_guard<std::recursive_mutex> t(m_TransferLock);
    for (size_t g = 0; g < groups; ++g) {
        const HostGroup& hg = m_HostGroups[g];
        const size_t param = static_cast<size_t>(hg.param);
        sCONTROL_PARAM& p = m_Params[param];
        // An envelope that moved the group meanwhile: designed again from
        // the values now held.
        const bool fresh = hg.designed && param < m_GroupSlot.size() && m_GroupChanges[m_GroupSlot[param]] == hg.seen;
        BUFFER_HEADER* b = fresh ? InstallDesignSelf(hg.param, m_HostResults[g])
                                 : UpdateParamSelf(hg.param, p.state[s], p.realWorld[s]);
        if (b) {
            SendBuffers(b);
            FreeBuffers(b);
        }
    }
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
