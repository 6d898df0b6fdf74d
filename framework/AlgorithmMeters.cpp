// AlgorithmMeters.cpp - cALGORITHM: the periodic display refresh and the
// meter reading from the live state block.
#include "Algorithm.h"

#include "NspShell.h"

#include <cstring>
#include <mutex>
#include <span>

// Rebuilds parameter texts marked stale, counts the controls waiting to be redrawn, and reads
// meter levels from the shell's state block. DoIdle and TryDoIdle share doIdleLocked and differ in
// how they get the locks. SetParamStatesFromStream marks texts stale instead of formatting them,
// and this pass does that work later. ReadVU works under the shell's lock and uses m_VuSeen to
// tell a new level from one already taken.
long cALGORITHM::DoIdle(short force)
{
    ParamGuard g(*this);
    return doIdleLocked(force);
}

bool cALGORITHM::TryDoIdle(short force)
{
    // Gives up at once if the parameter lock is busy, but waits for the transfer lock.
    // SetParamState nests them in the same order; reversing it here could deadlock.
    std::unique_lock<std::recursive_mutex> param(m_ParamLock, std::try_to_lock);
    if (!param.owns_lock())
        return false;
    std::lock_guard<std::recursive_mutex> transfer(m_TransferLock);
    doIdleLocked(force);
    return true;
}

long cALGORITHM::doIdleLocked(short force)
{
    long dirty = 0;
    const EPluginSetup active = GetActiveSetup();
    for (int i = 0; i < GetNumParams(); ++i) {
        if (static_cast<size_t>(i) < m_TextStale.size() && m_TextStale[static_cast<size_t>(i)]) {
            m_TextStale[static_cast<size_t>(i)] = 0;
            m_Params[i].UpdateValueString(active);
        }
        RefreshParamSelf(static_cast<short>(i));
        if (force)
            m_Params[i].refresh = 3;
        if (m_Params[i].refresh)
            ++dirty;
    }
    return dirty;
}

void cALGORITHM::RefreshParam(short param)
{
    ParamGuard g(*this);
    if (GetParam(param))
        RefreshParamSelf(param);
}

double cALGORITHM::ReadVU(short meterId, short count, double noReading)
{
    if (count != 1 || meterId < 0 || meterId >= m_Info.states || !m_pShell || !m_pShellLock)
        return noReading;
    // One hold of the shell's lock around the reading and the lowering, so no
    // kernel pass falls between them.
    std::lock_guard<std::recursive_mutex> g(*m_pShellLock);
    const uint32_t* states = m_pShell->GetStateBlock();
    if (static_cast<long>(meterId) >= m_pShell->GetStateBlockWords() || static_cast<size_t>(meterId) >= m_VuSeen.size())
        return noReading;
    uint32_t passes = m_pShell->GetProcessCount();
    // No pass has run since the last reading, so the word still holds the zero written below;
    // returning it would show a false drop.
    if (passes == m_VuSeen[meterId])
        return noReading;
    m_VuSeen[meterId] = passes;
    float level;
    // Copies the word's bits as a float without an aliasing cast.
    std::memcpy(&level, &states[meterId], sizeof level);
    const float zero = 0.0f;
    m_pShell->writeBlock(kBufferKindStates, static_cast<size_t>(meterId) * sizeof(uint32_t),
                         std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&zero), sizeof zero));
    return level;
}
