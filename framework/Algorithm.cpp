// Algorithm.cpp - cALGORITHM.
#include "Algorithm.h"

#include "DLLLoader.h"
#include "NspShell.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <sstream>

int32_t WriteRealCoefNative(double value, void* dest)
{
    float f = static_cast<float>(value);
    std::memcpy(dest, &f, sizeof f);
    return 4;
}

int32_t WriteLongCoefNative(int32_t value, void* dest)
{
    std::memcpy(dest, &value, sizeof value);
    return 4;
}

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
    m_ProcessFunctionName = decoratedName ? decoratedName : "";
    m_ProcessFunc = decoratedName ? CDLLLoader::Shared().GetProcessFunc(decoratedName) : nullptr;
    return m_ProcessFunc;
}

bool cALGORITHM::FinishCreate()
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    m_Created = false;
    if (!m_Info.valid) {
        m_CreateError = m_Info.error.empty() ? "component info is not valid" : m_Info.error;
        return false;
    }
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
    if (!m_PresetsManager.LoadFromXML(pst, GetNumParams(), err)) {
        m_CreateError = err;
        m_Params.clear();
        return false;
    }
    for (int s = 0; s < kNumSetups; ++s) {
        size_t bytes = static_cast<size_t>(m_Info.coefs + 1) * kMaxWordBytes;
        m_Coef[s].assign(bytes, 0);
        m_BypassCoef[s].assign(bytes, 0);
    }
    m_VuSeen.assign(static_cast<size_t>(m_Info.states), 0);
    InitData();
    m_Created = true;
    return true;
}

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

// ---- images -------------------------------------------------------------

uint8_t* cALGORITHM::GetPointerToCoef(long setup, long word)
{
    if (setup < 0 || setup >= kNumSetups || word < 0 || word > m_Info.coefs || m_Coef[setup].empty())
        return nullptr;
    return m_Coef[setup].data() + word * m_WordSize;
}

uint8_t* cALGORITHM::GetPointerToBypassCoef(long setup, long word)
{
    if (setup < 0 || setup >= kNumSetups || word < 0 || word > m_Info.coefs || m_BypassCoef[setup].empty())
        return nullptr;
    return m_BypassCoef[setup].data() + word * m_WordSize;
}

void cALGORITHM::SetDSPWordSize(long bytes)
{
    if (bytes >= 1 && bytes <= kMaxWordBytes)
        m_WordSize = bytes;
}

// Needs the parameter lock. Moves the active setup's normal or bypass image
// into the kernel's live coefficient block; an image that does not fit the
// block (words wider than the block's) is not installed at all.
void cALGORITHM::installImageLocked()
{
    if (!m_pShell || !m_pShellLock)
        return;
    EPluginSetup s = GetActiveSetup();
    const std::vector<uint8_t>& img = m_Bypass.load() ? m_BypassCoef[s] : m_Coef[s];
    const size_t bytes = static_cast<size_t>(m_Info.coefs) * m_WordSize;
    if (bytes && img.size() >= bytes)
        m_pShell->writeBlock(kBufferKindCoefs, 0, std::span<const uint8_t>(img.data(), bytes));
}

void cALGORITHM::rebuildActiveImage()
{
    InitCoefsSelf();
    SetBypassCoefsSelf();
    m_ImageStale[GetActiveSetup()] = false;
}

// ---- transfer buffers -----------------------------------------------------

BUFFER_HEADER* cALGORITHM::NewBuffer(long kind, long target, long kind2, long first, long count, long flags)
{
    (void)kind2;
    long base = kind == kBufferKindCoefs ? GetCoefsOfs() : GetStatesOfs();
    long words = kind == kBufferKindCoefs ? GetCoefsNum() : GetStatesNum();
    if ((kind != kBufferKindCoefs && kind != kBufferKindStates) || count <= 0 || first < base ||
        first - base + count > words)
        return nullptr;
    if (m_pShell)
        return m_pShell->GetNewBuffer(kind, target, first, count, flags, m_WordSize);
    return AllocTransferBuffer(static_cast<int32_t>(kind), static_cast<int32_t>(target),
                               static_cast<int32_t>(first), static_cast<int32_t>(count),
                               static_cast<int32_t>(m_WordSize));
}

bool cALGORITHM::SendBuffers(BUFFER_HEADER* buffer, long flags)
{
    (void)flags;
    if (!buffer || !m_pShell || !m_pShellLock)
        return false;
    bool coefs = buffer->kind == kBufferKindCoefs;
    if (!coefs && buffer->kind != kBufferKindStates)
        return false;
    long base = coefs ? GetCoefsOfs() : GetStatesOfs();
    long rel = buffer->firstWord - base;
    if (rel < 0 || buffer->wordCount < 0 || buffer->wordSize <= 0)
        return false;
    const size_t offset = static_cast<size_t>(rel) * static_cast<size_t>(buffer->wordSize);
    return m_pShell->writeBlock(buffer->kind, offset, std::span<const uint8_t>(buffer->data, buffer->byteSize));
}

void cALGORITHM::FreeBuffers(BUFFER_HEADER* buffer)
{
    FreeTransferBuffer(buffer);
}

// ---- flags and format -----------------------------------------------------

void cALGORITHM::SetProcessActive(long active)
{
    m_ProcessActive.store(active ? 1 : 0);
}

void cALGORITHM::SetBypass(bool bypass)
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    m_Bypass.store(bypass);
    installImageLocked();
}

bool cALGORITHM::CheckInputType(const tWAVEFORMATEX* f, size_t formatSize) const
{
    if (!f)
        return false;
    if (formatSize != 0 && formatSize < 16)
        return false;
    uint16_t tag = f->wFormatTag;
    if (tag == kWaveFormatExtensible) {
        // Only as far as the block reaches: a short block is not extensible.
        if (formatSize != 0 && formatSize < sizeof(tWAVEFORMATEXTENSIBLE))
            return false;
        if (f->cbSize < 22)
            return false;
        const auto* x = reinterpret_cast<const tWAVEFORMATEXTENSIBLE*>(f);
        // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: {0000000n-0000-0010-8000-00AA00389B71}.
        static const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        uint32_t d1;
        std::memcpy(&d1, x->SubFormat, 4);
        if (std::memcmp(x->SubFormat + 4, tail, sizeof tail) != 0)
            return false;
        if (d1 != kWaveFormatPcm && d1 != kWaveFormatIeeeFloat)
            return false;
        if (x->wValidBitsPerSample != 0 && x->wValidBitsPerSample != f->wBitsPerSample)
            return false;
        tag = static_cast<uint16_t>(d1);
    }
    if (tag == kWaveFormatPcm) {
        if (f->wBitsPerSample != 16)
            return false;
    } else if (tag == kWaveFormatIeeeFloat) {
        if (f->wBitsPerSample != 32)
            return false;
    } else {
        return false;
    }
    if (f->nChannels < 1 || f->nChannels > 8)
        return false;
    if (f->nSamplesPerSec < 1 || f->nSamplesPerSec > static_cast<uint32_t>(m_Info.maxSampleRate))
        return false;
    return true;
}

void cALGORITHM::ChangeSampleRate(long rate)
{
    if (rate > 0)
        m_SampleRate.store(rate);
}

// ---- lifecycle ------------------------------------------------------------

void cALGORITHM::InitAlg(bool resetStates)
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    if (m_ImageStale[GetActiveSetup()])
        rebuildActiveImage();
    installImageLocked();
    if (resetStates) {
        BUFFER_HEADER* b = ResetStatesSelf();
        if (b) {
            SendBuffers(b);
            FreeBuffers(b);
        }
        if (m_pShell && m_pShellLock) {
            std::lock_guard<std::recursive_mutex> s(*m_pShellLock);
            std::fill(m_VuSeen.begin(), m_VuSeen.end(), m_pShell->GetProcessCount());
        }
    }
}

void cALGORITHM::InitData()
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    EPluginSetup active = GetActiveSetup();
    for (int s = 0; s < kNumSetups; ++s) {
        auto setup = static_cast<EPluginSetup>(s);
        for (sCONTROL_PARAM& p : m_Params)
            setStateNoHooks(p, setup, p.defaultState);
    }
    // Each setup's image from its own parameters: the hooks work on the
    // active setup, so each becomes active in turn.
    for (int s = 0; s < kNumSetups; ++s) {
        m_ActiveSetup.store(static_cast<EPluginSetup>(s));
        rebuildActiveImage();
    }
    m_ActiveSetup.store(active);
    for (sCONTROL_PARAM& p : m_Params)
        p.UpdateValueString(active);
    m_Undo.clear();
    installImageLocked();
}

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

void cALGORITHM::pushUndo(UndoStep step)
{
    if (step.oldStates.empty())
        return;
    m_Undo.push_back(std::move(step));
    while (m_Undo.size() > kUndoDepth)
        m_Undo.pop_front();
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
    if (p->state[s] != old && p->IsSavable())
        pushUndo(UndoStep{s, {{param, old}}});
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

void cALGORITHM::UpdateDSPCoefs(bool send)
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    rebuildActiveImage();
    if (send)
        installImageLocked();
}

long cALGORITHM::GetInitialStates(char* states)
{
    if (!states)
        return 0;
    return WriteInitialStatesSelf(states);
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

// ---- state vectors, presets and chunks -------------------------------------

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
    UndoStep undo{s, {}};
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
    pushUndo(std::move(undo));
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

// The chunk text, one line each:
//   ZerlaChunk 1 <number of parameters>
//   active A|B
//   A <states of setup A>
//   B <states of setup B>          (only in a two-setup chunk)
// States are decimal, -1 for a parameter that is not stored.
bool cALGORITHM::PreparePresetChunk(std::string& text, bool bothSetups)
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    text.clear();
    if (m_Params.empty())
        return false;
    std::ostringstream o;
    o << "ZerlaChunk 1 " << m_Params.size() << "\n";
    EPluginSetup active = GetActiveSetup();
    o << "active " << (active == eSetupA ? 'A' : 'B') << "\n";
    for (int s = 0; s < kNumSetups; ++s) {
        if (!bothSetups && s != active)
            continue;
        std::vector<int32_t> v;
        SaveSetupToBuffer(v, s);
        o << (s == eSetupA ? 'A' : 'B');
        for (int32_t x : v)
            o << ' ' << x;
        o << "\n";
    }
    text = o.str();
    return true;
}

bool cALGORITHM::parseChunk(const char* text, size_t length, std::vector<int32_t> (&vec)[kNumSetups],
                            bool (&present)[kNumSetups], int& active) const
{
    if (!text || length == 0 || length > 64 * 1024)
        return false;
    std::string t(text, length);
    if (t.find('\0') != std::string::npos)
        return false;
    std::istringstream in(t);
    std::string tok;
    auto next = [&](std::string& out) { return static_cast<bool>(in >> out); };
    auto number = [&](long long& v) {
        std::string s;
        if (!next(s) || s.size() > 12)
            return false;
        size_t i = (s[0] == '-') ? 1 : 0;
        if (i == s.size() || s.find_first_not_of("0123456789", i) != std::string::npos)
            return false;
        v = std::stoll(s);
        return true;
    };
    long long version, count;
    if (!next(tok) || tok != "ZerlaChunk" || !number(version) || version != 1 || !number(count) ||
        count != GetNumParams())
        return false;
    if (!next(tok) || tok != "active" || !next(tok) || (tok != "A" && tok != "B"))
        return false;
    active = tok == "A" ? eSetupA : eSetupB;
    present[0] = present[1] = false;
    while (next(tok)) {
        if (tok != "A" && tok != "B")
            return false;
        int s = tok == "A" ? eSetupA : eSetupB;
        if (present[s])
            return false;
        present[s] = true;
        vec[s].clear();
        for (long long i = 0; i < count; ++i) {
            long long v;
            if (!number(v))
                return false;
            const sCONTROL_PARAM& p = m_Params[i];
            if (v < -1 || v >= std::max<int32_t>(p.NumStates(), 1))
                return false;
            vec[s].push_back(static_cast<int32_t>(v));
        }
    }
    // A one-setup chunk holds the active setup only.
    if (!present[active] || (present[1 - active] && !(present[0] && present[1])))
        return false;
    return true;
}

long cALGORITHM::SetPresetChunk(const char* text, size_t length)
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    std::vector<int32_t> vec[kNumSetups];
    bool present[kNumSetups];
    int active = eSetupA;
    if (!parseChunk(text, length, vec, present, active))
        return 1;
    bool both = present[0] && present[1];
    for (int s = 0; s < kNumSetups; ++s) {
        if (!present[s])
            continue;
        // A one-setup chunk goes into whichever setup is active now.
        EPluginSetup dest = both ? static_cast<EPluginSetup>(s) : GetActiveSetup();
        for (size_t i = 0; i < m_Params.size(); ++i) {
            sCONTROL_PARAM& p = m_Params[i];
            if (vec[s][i] != -1 && p.IsSavable())
                setStateNoHooks(p, dest, vec[s][i]);
        }
        m_ImageStale[dest] = true;
    }
    // A whole-state restore: the earlier steps no longer describe this state.
    m_Undo.clear();
    if (both)
        m_ActiveSetup.store(static_cast<EPluginSetup>(active));
    for (sCONTROL_PARAM& p : m_Params)
        p.UpdateValueString(GetActiveSetup());
    rebuildActiveImage();
    return 0;
}

// ---- undo -------------------------------------------------------------------

bool cALGORITHM::Undo()
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    if (m_Undo.empty())
        return false;
    UndoStep step = std::move(m_Undo.back());
    m_Undo.pop_back();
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
    return m_Undo.size();
}

// ---- display ------------------------------------------------------------------

long cALGORITHM::DoIdle(short force)
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    long dirty = 0;
    for (int i = 0; i < GetNumParams(); ++i) {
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
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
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
    if (passes == m_VuSeen[meterId])
        return noReading;
    m_VuSeen[meterId] = passes;
    float level;
    std::memcpy(&level, &states[meterId], sizeof level);
    const float zero = 0.0f;
    m_pShell->writeBlock(kBufferKindStates, static_cast<size_t>(meterId) * sizeof(uint32_t),
                         std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&zero), sizeof zero));
    return level;
}

// ---- binding ----------------------------------------------------------------------

void cALGORITHM::BindShell(cNspShell* shell)
{
    std::lock_guard<std::recursive_mutex> g(m_ParamLock);
    m_pShell = shell;
    SetCritSecObj(shell ? shell->GetCritSecObj() : nullptr);
}
