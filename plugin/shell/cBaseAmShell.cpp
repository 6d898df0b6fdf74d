#include "cBaseAmShell.h"

#include "K3Alg.h"
#include "K3ClassIds.h"
#include "PresetChunk.h"
#include "ZerlaTool.h"

#include "com/ComApi.h"
#include "user/WinUser.h"
#include "win/WinApi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Hosts list at most this many factory presets.
constexpr int kMaxStaticPresets = 40;
// The panel's private message: "stream state or core changed, look again".
constexpr UINT kPanelRefreshMessage = 0x544; // WM_USER + 0x144
constexpr LPARAM kPanelRefreshCode = 0x113;
// Read a chunk in pieces so that a damaged size word costs memory only for
// the bytes that really are in the stream.
constexpr ULONG kReadPiece = 64 * 1024;
// A single-precision number whose exponent bits are all set is an infinity or
// a NaN.
constexpr uint32_t kFloatExponent = 0x7F800000u;
constexpr uint32_t kFloatPlusInfinity = 0x7F800000u;

} // namespace

cBaseAmShell::cBaseAmShell(cALGORITHM* algorithm, uint32_t componentCode, REFCLSID createdAs, HRESULT* phr)
    : CPersistStream(nullptr, phr),
      HostAccess(algorithm, componentCode),
      m_pAlgorithm(algorithm),
      m_ComponentCode(componentCode),
      m_CreatedAs(createdAs),
      m_PropertyPageClsid(k3::CLSID_K3PropertyPage)
{
    std::memset(m_In, 0, sizeof m_In);
    std::memset(m_Out, 0, sizeof m_Out);
    if (algorithm) {
        m_RestartStates.reserve(size_t(std::max(0L, algorithm->GetStatesNum())));
        if (const auto* k3 = dynamic_cast<const cK3_ALG*>(algorithm)) {
            m_MeterWords[0] = k3->GetMeterIdLeft();
            m_MeterWords[1] = k3->GetMeterIdRight();
        }
    }
}

cBaseAmShell::~cBaseAmShell() = default;

HRESULT cBaseAmShell::GetPages(CAUUID* pPages)
{
    if (pPages == nullptr)
        return E_POINTER;
    pPages->cElems = 0;
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pPages->pElems == nullptr)
        return E_OUTOFMEMORY;
    pPages->cElems = 1;
    pPages->pElems[0] = m_PropertyPageClsid;
    return S_OK;
}

HRESULT cBaseAmShell::GetPresetCount(int* count)
{
    if (count == nullptr)
        return E_POINTER;
    const long offered = m_pAlgorithm->GetPresetsManager().GetNumFactoryPresets(CPublicAlg(m_pAlgorithm));
    *count = int(std::min<long>(kMaxStaticPresets, offered));
    return S_OK;
}

HRESULT cBaseAmShell::GetPresetName(int index, char16_t* name, int capacity)
{
    int count = 0;
    GetPresetCount(&count);
    if (index < 0 || index >= count)
        return -1;
    if (name == nullptr) {
        MessageBoxA(nullptr, "cBaseAmShell::GetPresetName", "Null name passed", MB_OK);
        return -1;
    }
    // No room even for the terminator: nothing can be written.
    if (capacity < 1)
        return -1;
    std::string text;
    if (!m_pAlgorithm->GetPresetsManager().GetFactoryPresetName(CPublicAlg(m_pAlgorithm), index, text) ||
        text.empty())
        return -1;
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (needed <= 0)
        return -1;
    std::vector<char16_t> wide(size_t(needed), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), needed);
    const size_t chars = std::min(size_t(capacity - 1), size_t(needed - 1));
    std::copy_n(wide.data(), chars, name);
    name[chars] = u'\0';
    return 0;
}

HRESULT cBaseAmShell::LoadPreset(int index)
{
    int count = 0;
    GetPresetCount(&count);
    if (index < 0 || index >= count)
        return E_INVALIDARG;
    m_pAlgorithm->LoadFactoryPreset(index);
    m_pAlgorithm->UpdateDSPCoefs(true);
    // An open panel shows the new values and the toolbar's captions at once;
    // with no panel there is nothing to tell.
    if (HWND window = m_pAlgorithm->GetPluginWindow())
        if (CZerlaTool* tool = SiteTool())
            tool->SetToolbarSetupName(window);
    return S_OK;
}

HRESULT cBaseAmShell::GetPlugInCore(SPlugInCore* core)
{
    if (core == nullptr)
        return E_POINTER;
    core->algorithm = m_pAlgorithm;
    core->process = GetProcess();
    core->coefs = GetCoefBlock();
    core->states = GetStateBlock();
    ExternStruct* ext = GetExternStruct();
    core->externWord = ext ? *reinterpret_cast<const uintptr_t*>(ext) : 0;
    NotifyWindow();
    // A core is usable when the kernel and both blocks are bound. Our
    // framework binds no ExternStruct at all, so its word is required only
    // when there is one to read.
    const bool ready = core->process && core->coefs && core->states && (ext == nullptr || core->externWord != 0);
    return ready ? S_OK : E_OUTOFMEMORY;
}

HRESULT cBaseAmShell::GetDSPReqRes(void*)
{
    return E_NOTIMPL;
}

HRESULT cBaseAmShell::SetBypass(short bypass)
{
    m_pAlgorithm->SetBypass(bypass != 0);
    return S_OK;
}

HRESULT cBaseAmShell::GetClassID(CLSID* pClassID)
{
    if (pClassID == nullptr)
        return E_POINTER;
    *pClassID = m_CreatedAs;
    return S_OK;
}

long cBaseAmShell::NotifyParamChange()
{
    SetDirty(TRUE);
    return 1;
}

void cBaseAmShell::NotifyWindow()
{
    if (HWND window = m_pAlgorithm->GetPluginWindow())
        PostMessageA(window, kPanelRefreshMessage, 0, kPanelRefreshCode);
}

HRESULT cBaseAmShell::RelocateIfNative()
{
    if (!m_pAlgorithm->IsNative())
        return S_OK;
    const HRESULT hr = RelocatePlugIn(static_cast<IGetPlugInCore*>(this), m_pAlgorithm);
    return hr == E_ACCESSDENIED ? hr : S_OK;
}

void cBaseAmShell::KeepRestartStates()
{
    const uint32_t* states = GetStateBlock();
    const size_t words = size_t(GetStateBlockWords());
    if (states != nullptr && words <= m_RestartStates.capacity())
        m_RestartStates.assign(states, states + words);
}

// Every kernel this shell binds keeps single-precision numbers in every
// state word (histories, over flags, peaks), so each word is read as one.
bool cBaseAmShell::statesFinite()
{
    const uint32_t* states = GetStateBlock();
    const long words = GetStateBlockWords();
    for (long i = 0; i < words; ++i)
        if ((states[i] & kFloatExponent) == kFloatExponent && !isMeterWord(i))
            return false;
    return true;
}

void cBaseAmShell::restartStates()
{
    uint32_t* states = GetStateBlock();
    const size_t words = size_t(GetStateBlockWords());
    // Never started (a host that skipped the start): the components' initial
    // states are all zero.
    if (m_RestartStates.size() == words)
        std::copy(m_RestartStates.begin(), m_RestartStates.end(), states);
    else
        std::fill_n(states, words, 0u);
    for (long w : m_MeterWords)
        if (w >= 0 && size_t(w) < words)
            states[w] = kFloatPlusInfinity;
    // Counted as a pass, so the meters take the over reading.
    CopyStatesSaved();
}

int cBaseAmShell::SizeMax()
{
    // The preset filter may ask for extra room as a decimal text; ours never do.
    char text[256] = {};
    m_pAlgorithm->QueryPresetFilter(3, text, nullptr, -1);
    return int(k3::presetSizeMax(m_pAlgorithm->GetNumParams(), std::atol(text)));
}

HRESULT cBaseAmShell::WriteToStream(IStream* pStream)
{
    std::string text;
    m_pAlgorithm->PreparePresetChunk(text, true);
    const std::vector<uint8_t> chunk =
        k3::buildPresetChunk(m_ComponentCode, int32_t(m_pAlgorithm->GetActiveSetup()), text);

    uint8_t size[4];
    k3::putStreamWord(size, uint32_t(chunk.size()));
    HRESULT hr = pStream->Write(size, sizeof size, nullptr);
    bool allWritten = hr == S_OK;
    if (hr == S_OK && !chunk.empty()) {
        hr = pStream->Write(chunk.data(), ULONG(chunk.size()), nullptr);
        allWritten = hr == S_OK;
    }
    // Pad to the size GetSizeMax promised, so hosts that reserve that much
    // find every stream the same length.
    const long pad = long(SizeMax()) - long(chunk.size() + 4);
    if (pad > 0 && allWritten) {
        const std::vector<uint8_t> zeros(size_t(pad), 0);
        hr = pStream->Write(zeros.data(), ULONG(pad), nullptr);
    }
    return hr;
}

HRESULT cBaseAmShell::ReadFromStream(IStream* pStream)
{
    switch (GetFileVersion()) {
    case 0:
        return readStatesBody(pStream);
    case 2:
        return readChunkBody(pStream);
    default:
        // Versions this build never wrote carry nothing it can read.
        return S_OK;
    }
}

// The oldest layout: one 32-bit state per parameter, as many as are there.
HRESULT cBaseAmShell::readStatesBody(IStream* pStream)
{
    const int n = m_pAlgorithm->GetNumParams();
    std::vector<int32_t> states(size_t(n), -1);
    long delivered = 0;
    for (int i = 0; i < n; ++i) {
        uint8_t bytes[4] = {};
        ULONG got = 0;
        pStream->Read(bytes, sizeof bytes, &got);
        if (got > 0) {
            states[size_t(i)] = int32_t(k3::getStreamWord(bytes));
            ++delivered;
        }
    }
    const short result = m_pAlgorithm->LoadStatesFromBuffer(states.data(), delivered, -1);
    if (result == 0)
        m_pAlgorithm->UpdateDSPCoefs(true);
    return HRESULT(result);
}

HRESULT cBaseAmShell::readChunkBody(IStream* pStream)
{
    uint8_t sizeBytes[4] = {};
    HRESULT hr = pStream->Read(sizeBytes, sizeof sizeBytes, nullptr);
    if (hr != S_OK)
        return hr;
    const uint32_t size = k3::getStreamWord(sizeBytes);

    std::vector<uint8_t> chunk;
    while (chunk.size() < size) {
        const ULONG want = ULONG(std::min<size_t>(kReadPiece, size - chunk.size()));
        const size_t at = chunk.size();
        chunk.resize(at + want);
        ULONG got = 0;
        hr = pStream->Read(chunk.data() + at, want, &got);
        if (hr != S_OK)
            return hr;
        if (got != want) // a stream that says S_OK for a short read
            return STG_E_READFAULT;
    }

    // A chunk this build does not recognise is skipped: the project still
    // opens, with the parameters as they were.
    const std::optional<k3::PresetChunkView> view = k3::parsePresetChunk(chunk.data(), chunk.size());
    if (!view)
        return S_OK;
    if (m_pAlgorithm->SetPresetChunk(view->text.data(), view->text.size()) == 0)
        m_pAlgorithm->UpdateDSPCoefs(true);
    if (view->activeSetup == 0 || view->activeSetup == 1)
        m_pAlgorithm->ToggleActiveSetup(view->activeSetup);
    return S_OK;
}
