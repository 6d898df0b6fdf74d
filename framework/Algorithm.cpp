// Algorithm.cpp - cALGORITHM: construction, creation from the resources,
// (re)initialisation and binding to a native shell. The other parts of the
// class live beside it: AlgorithmParams.cpp (parameters, setups, state
// vectors, undo), AlgorithmImages.cpp (coefficient images and transfers),
// AlgorithmFormat.cpp (flags and the stream format), AlgorithmChunk.cpp (the
// whole-state text), AlgorithmMeters.cpp (display refresh and meters).
#include "Algorithm.h"

#include "DLLLoader.h"
#include "NspShell.h"

#include <algorithm>
#include <mutex>
#include <string>

// Only the component info and its channel counts are taken here. Virtual calls from this
// constructor would not reach a derived class's hooks, so everything that needs them waits for
// FinishCreate. Derived constructors may still replace the counts through SetNumInputs and
// SetNumOutputs.
cALGORITHM::cALGORITHM(const ZerlaComponentInfo& info) : m_Info(info)
{
    m_NumInputs = info.numInputs;
    m_NumOutputs = info.numOutputs;
}

cALGORITHM::~cALGORITHM()
{
    // A shell that outlives us must not reach back into a dead algorithm.
    if (m_pShell)
        m_pShell->forgetAlgorithm(this);
}

CXMLElement cALGORITHM::LoadXMLResource(const char* type, int id, std::string* error)
{
    return CXMLTreeBuilder::BuildFromResource(type, id, m_Info.module, error);
}

K3ProcessFunc cALGORITHM::BindProcessFunction(const char* decoratedName)
{
    // The name is kept even when the lookup fails, so GetProcessFunctionName still tells which
    // function was asked for. A null name clears both the name and the function.
    m_ProcessFunctionName = decoratedName ? decoratedName : "";
    m_ProcessFunc = decoratedName ? CDLLLoader::Shared().GetProcessFunc(decoratedName) : nullptr;
    return m_ProcessFunc;
}

bool cALGORITHM::FinishCreate()
{
    // Both locks stay held to the end. InitData takes them again on the same thread, which works
    // only because the mutexes are recursive.
    ParamGuard g(*this);
    // Stays false on every early return below; only the last step sets it.
    m_Created = false;
    if (!m_Info.valid) {
        m_CreateError = m_Info.error.empty() ? "component info is not valid" : m_Info.error;
        return false;
    }
    // The three maps live only for this call: the hooks fill them and BuildControlParams uses them
    // to make the records.
    ScaleFunctionsMap scales;
    DisplayFunctionsMap displays;
    GraphFunctionsMap graphs;
    PrepareScaleFunctionsMapSelf(scales);
    PrepareDisplayFunctionsMapSelf(displays);
    PrepareGraphFunctionsMapSelf(graphs);

    std::string err;
    CXMLElement prm = LoadXMLResource("XPRM", 1000, &err);
    if (!prm) {
        m_CreateError = "parameter list: " + err;
        return false;
    }
    if (!BuildControlParams(prm, scales, displays, graphs, m_Params, err)) {
        m_CreateError = err;
        return false;
    }
    if (!ValidateParamsSelf(err)) {
        m_CreateError = err;
        m_Params.clear();
        return false;
    }
    CXMLElement pst = LoadXMLResource("XPST", 1000, &err);
    if (!pst) {
        m_CreateError = "factory presets: " + err;
        m_Params.clear();
        return false;
    }
    // The loader is given the parameter count, so the presets can be read only after the records
    // exist.
    if (!m_PresetsManager.LoadFromXML(pst, GetNumParams(), err)) {
        m_CreateError = err;
        m_Params.clear();
        return false;
    }
    for (int s = 0; s < kNumSetups; ++s) {
        // One word more than the component has, so that an end pointer stays inside the
        // allocation, and each word at its widest, so that a change of word size needs no
        // resizing. With 10 coefficients this gives 11 * 8 = 88 bytes.
        size_t bytes = static_cast<size_t>(m_Info.coefs + 1) * kMaxWordBytes;
        m_Coef[s].assign(bytes, 0);
        m_BypassCoef[s].assign(bytes, 0);
    }
    m_VuSeen.assign(static_cast<size_t>(m_Info.states), 0);
    m_TextStale.assign(m_Params.size(), 0);
    m_StreamGroups.assign(m_Params.size(), {0, 0});
    m_GroupSlot.assign(m_Params.size(), 0);
    for (size_t i = 0; i < m_Params.size(); ++i) {
        const long group = GetCoefGroupSelf(static_cast<short>(i));
        size_t first = 0;
        // Finds the lowest parameter of the same group; the search ends at i at the latest. Groups
        // 5, 7, 5 give the slots 0, 1, 0.
        while (GetCoefGroupSelf(static_cast<short>(first)) != group)
            ++first;
        m_GroupSlot[i] = static_cast<short>(first);
    }
    m_GroupChanges.assign(m_Params.size(), 0);
    m_DesignInputs.assign(m_Params.size(), 0.0);
    m_HostGroups.assign(m_Params.size(), HostGroup{});
    m_HostResults.assign(m_Params.size(), sDesignResult{});
    m_ImageSeen.assign(m_Params.size(), 0);
    m_CoefStamp.assign(static_cast<size_t>(m_Info.coefs > 0 ? m_Info.coefs : 0), 0);
    prepareUndoStorage();
    preparePool();
    // Comes after the sizing above because it designs and installs both setups' images, which uses
    // those vectors.
    InitData();
    m_Created = true;
    return true;
}

// ---- lifecycle ------------------------------------------------------------

void cALGORITHM::InitAlg(bool resetStates)
{
    std::lock_guard<std::recursive_mutex> p(m_ParamLock);
    // The design is made before the transfer lock is taken, so the streaming thread waits only for
    // the install. An image that is not stale is installed as it is.
    const bool stale = m_ImageStale[GetActiveSetup()];
    const ImageRun run = stale ? designImage(GetActiveSetup()) : ImageRun{};
    std::lock_guard<std::recursive_mutex> t(m_TransferLock);
    if (stale)
        installImageDesign(run);
    installImageLocked();
    if (resetStates) {
        BUFFER_HEADER* b = ResetStatesSelf();
        if (b) {
            SendBuffers(b);
            FreeBuffers(b);
        }
        // Marks every meter as read at the present pass count, so none reports a level until
        // another kernel pass has run.
        if (m_pShell && m_pShellLock) {
            std::lock_guard<std::recursive_mutex> s(*m_pShellLock);
            std::fill(m_VuSeen.begin(), m_VuSeen.end(), m_pShell->GetProcessCount());
        }
    }
}

void cALGORITHM::InitData()
{
    std::lock_guard<std::recursive_mutex> pl(m_ParamLock);
    // Read before the installs below, which switch the active setup for a moment.
    const EPluginSetup active = GetActiveSetup();
    {
        std::lock_guard<std::recursive_mutex> t(m_TransferLock);
        for (int s = 0; s < kNumSetups; ++s) {
            auto setup = static_cast<EPluginSetup>(s);
            for (sCONTROL_PARAM& p : m_Params)
                setStateNoHooks(p, setup, p.defaultState);
        }
    }
    // Each setup's image from its own parameters, designed outside the
    // transfer lock; the install makes each active in turn.
    for (int s = 0; s < kNumSetups; ++s) {
        const ImageRun run = designImage(static_cast<EPluginSetup>(s));
        std::lock_guard<std::recursive_mutex> t(m_TransferLock);
        installImageDesign(run);
    }
    std::lock_guard<std::recursive_mutex> t(m_TransferLock);
    for (sCONTROL_PARAM& p : m_Params)
        p.UpdateValueString(active);
    // The recorded steps hold states from before the reset. Only the indexes go back to zero; the
    // ring keeps its storage.
    m_UndoNext = 0;
    m_UndoCount = 0;
    installImageLocked();
}

void cALGORITHM::UpdateDSPCoefs(bool send)
{
    std::lock_guard<std::recursive_mutex> p(m_ParamLock);
    // Designs whether or not the image is marked stale, unlike InitAlg. Without send, the new
    // image is stored but not installed into the live block here.
    const ImageRun run = designImage(GetActiveSetup());
    std::lock_guard<std::recursive_mutex> t(m_TransferLock);
    installImageDesign(run);
    if (send)
        installImageLocked();
}

long cALGORITHM::GetInitialStates(char* states)
{
    if (!states)
        return 0;
    return WriteInitialStatesSelf(states);
}

// ---- binding ----------------------------------------------------------------------

void cALGORITHM::BindShell(cNspShell* shell)
{
    // Shell and lock change together under both locks, so a transfer holding the transfer lock
    // cannot pair one shell with another's lock. A null shell clears both.
    ParamGuard g(*this);
    m_pShell = shell;
    SetCritSecObj(shell ? shell->GetCritSecObj() : nullptr);
}
