// AlgorithmChunk.cpp - cALGORITHM: the whole-state text a saved host project
// carries (its format: PresetChunkText.h).
#include "Algorithm.h"

#include "PresetChunkText.h"

#include <mutex>
#include <string>
#include <vector>

bool cALGORITHM::PreparePresetChunk(std::string& text, bool bothSetups)
{
    ParamGuard g(*this);
    text.clear();
    if (m_Params.empty())
        return false;
    sPresetChunkStates chunk;
    chunk.active = GetActiveSetup();
    for (int s = 0; s < kNumSetups; ++s) {
        if (!bothSetups && s != chunk.active)
            continue;
        chunk.present[s] = true;
        SaveSetupToBuffer(chunk.states[s], s);
    }
    text = BuildPresetChunkText(chunk, m_Params.size());
    return true;
}

long cALGORITHM::SetPresetChunk(const char* text, size_t length)
{
    std::lock_guard<std::recursive_mutex> pl(m_ParamLock);
    if (long r = setChunkStates(text, length))
        return r;
    // The image designed outside the transfer lock.
    const ImageRun run = designImage(GetActiveSetup());
    std::lock_guard<std::recursive_mutex> t(m_TransferLock);
    installImageDesign(run);
    return 0;
}

long cALGORITHM::setChunkStates(const char* text, size_t length)
{
    ParamGuard g(*this);
    std::vector<int32_t> numStates;
    numStates.reserve(m_Params.size());
    for (const sCONTROL_PARAM& p : m_Params)
        numStates.push_back(p.NumStates());
    sPresetChunkStates chunk;
    if (!ParsePresetChunkText(text, length, numStates, chunk))
        return 1;
    bool both = chunk.present[0] && chunk.present[1];
    for (int s = 0; s < kNumSetups; ++s) {
        if (!chunk.present[s])
            continue;
        // A one-setup chunk goes into whichever setup is active now.
        EPluginSetup dest = both ? static_cast<EPluginSetup>(s) : GetActiveSetup();
        for (size_t i = 0; i < m_Params.size(); ++i) {
            sCONTROL_PARAM& p = m_Params[i];
            if (chunk.states[s][i] != -1 && p.IsSavable())
                setStateNoHooks(p, dest, chunk.states[s][i]);
        }
        m_ImageStale[dest] = true;
    }
    // A whole-state restore: the earlier steps no longer describe this state.
    // The ring keeps its slots (and their room); only its steps are dropped.
    m_UndoNext = 0;
    m_UndoCount = 0;
    if (both)
        m_ActiveSetup.store(chunk.active);
    for (sCONTROL_PARAM& p : m_Params)
        p.UpdateValueString(GetActiveSetup());
    return 0;
}
