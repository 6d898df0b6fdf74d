// TdmSupport.cpp
#include "HostInterfaces.h"

#include "Algorithm.h"

#include "win/ModuleResources.h"
#include "win/WinApi.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The control-surface page table that DSP-card hosts read from a file.
constexpr const char* kPageTableType = "PGTL";
constexpr int kPageTableId = 1000;

// Module-wide: the table is written once per process, whichever object asks.
std::mutex g_ExportLock;
std::atomic<bool> g_Exported{false};

// Writes `bytes` to `path` through a new temporary file in the same folder
// that is renamed over `path` at the end: a file or link already at `path` is
// replaced, never written through, and a failed write leaves nothing behind.
bool writeWholeFile(const std::string& path, const void* bytes, size_t size)
{
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < size;) {
        const ssize_t n = write(fd, static_cast<const char*>(bytes) + done, size - done);
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    ok = fchmod(fd, 0644) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

} // namespace

HRESULT TdmSupport::answer(int32_t* out, int32_t value)
{
    if (out == nullptr)
        return E_POINTER;
    *out = value;
    return S_OK;
}

HRESULT TdmSupport::setWord(int which, int32_t value)
{
    m_Words[which] = value;
    return S_OK;
}

HRESULT TdmSupport::setOffset(Offset which, int32_t value)
{
    m_Offsets[which] = value;
    m_OffsetSet[which] = true;
    return S_OK;
}

// Until a host places the blocks, they sit where the framework numbers them.
int32_t TdmSupport::getOffset(Offset which)
{
    if (m_OffsetSet[which])
        return m_Offsets[which];
    const cALGORITHM* alg = SiteAlgorithm();
    switch (which) {
    case kCoefs:
        return int32_t(alg->GetCoefsOfs());
    case kStates:
        return int32_t(alg->GetStatesOfs());
    default:
        return 0;
    }
}

// [host thread]
HRESULT TdmSupport::SetDSPWordSize(int32_t bytes)
{
    if (bytes < 1 || bytes > kMaxWordBytes)
        return E_INVALIDARG;
    SiteAlgorithm()->SetDSPWordSize(bytes);
    return S_OK;
}

HRESULT TdmSupport::SetExecCallBack(tExecCallBack callback, int32_t context)
{
    m_TdmExecCallBack = callback;
    m_TdmExecContext = context;
    return S_OK;
}

// The writers call the converter for every word: a null one would crash them.
HRESULT TdmSupport::SetWriteRealCoef(tWriteRealCoef converter)
{
    if (converter == nullptr)
        return E_POINTER;
    SiteAlgorithm()->WriteRealCoef = converter;
    return S_OK;
}

HRESULT TdmSupport::SetWriteLongCoef(tWriteLongCoef converter)
{
    if (converter == nullptr)
        return E_POINTER;
    SiteAlgorithm()->WriteLongCoef = converter;
    return S_OK;
}

// The processing code of these components is the bound kernel; only the
// data needs setting up.
HRESULT TdmSupport::InitProcessCodeAndData()
{
    SiteAlgorithm()->InitData();
    return S_OK;
}

HRESULT TdmSupport::SendBuffers(BUFFER_HEADER* buffer)
{
    if (buffer == nullptr)
        return E_POINTER;
    return SiteAlgorithm()->SendBuffers(buffer, 0) ? S_OK : S_FALSE;
}

HRESULT TdmSupport::FreeBuffers(BUFFER_HEADER* buffer)
{
    SiteAlgorithm()->FreeBuffers(buffer);
    return S_OK;
}

HRESULT TdmSupport::NewBuffer(BUFFER_HEADER** out, int32_t kind, uint8_t target, uint8_t kind2, int32_t first,
                              int32_t count)
{
    if (out == nullptr)
        return E_POINTER;
    *out = SiteAlgorithm()->NewBuffer(kind, target, kind2, first, count, 0);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT TdmSupport::GetCodeResID(int32_t* out)
{
    return answer(out, int32_t(SiteAlgorithm()->GetComponentInfo().resId));
}

HRESULT TdmSupport::GetIdleCodeResID(int32_t* out)
{
    return answer(out, 0);
}

HRESULT TdmSupport::SetProcessActive(uint8_t active)
{
    SiteAlgorithm()->SetProcessActive(active);
    return S_OK;
}

HRESULT TdmSupport::SetBypassFlag(uint8_t bypass)
{
    SiteAlgorithm()->SetBypass(bypass != 0);
    return S_OK;
}

HRESULT TdmSupport::GetAlgType(int32_t* out)
{
    return answer(out, int32_t(SiteAlgorithm()->GetComponentCode()));
}

HRESULT TdmSupport::GetThroughDelay(int32_t* out)
{
    return answer(out, int32_t(SiteAlgorithm()->GetThroughDelay()));
}

HRESULT TdmSupport::GetStatesNum(int32_t* out)
{
    return answer(out, int32_t(SiteAlgorithm()->GetStatesNum()));
}

HRESULT TdmSupport::GetCoefsNum(int32_t* out)
{
    return answer(out, int32_t(SiteAlgorithm()->GetCoefsNum()));
}

HRESULT TdmSupport::GetNumInputs(int32_t* out)
{
    return answer(out, int32_t(SiteAlgorithm()->GetNumInputs()));
}

HRESULT TdmSupport::GetNumOutputs(int32_t* out)
{
    return answer(out, int32_t(SiteAlgorithm()->GetNumOutputs()));
}

HRESULT TdmSupport::GetExternalBuffer(void** out, int32_t)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    return E_INVALIDARG;
}

HRESULT TdmSupport::SetNumInputs(int32_t count)
{
    return count == SiteAlgorithm()->GetNumInputs() ? S_OK : E_INVALIDARG;
}

HRESULT TdmSupport::SetNumOutputs(int32_t count)
{
    return count == SiteAlgorithm()->GetNumOutputs() ? S_OK : E_INVALIDARG;
}

HRESULT TdmSupport::SetDisableHostInterruptPtr(void* function)
{
    m_DisableHostInterrupt = function;
    return S_OK;
}

HRESULT TdmSupport::SetEnableHostInterruptPtr(void* function)
{
    m_EnableHostInterrupt = function;
    return S_OK;
}

// [host thread] The file is named after the module's own file (as the loader
// reports it, never a name from outside) with ".rsr" appended, beside it.
HRESULT TdmSupport::ExportCodeResource()
{
    std::lock_guard<std::mutex> guard(g_ExportLock);
    if (g_Exported.load())
        return S_OK;
    const HMODULE module = SiteAlgorithm()->GetModule();
    ModuleResource table{};
    if (!FindModuleResource(module, kPageTableType, kPageTableId, &table) || table.size == 0)
        return S_FALSE;
    char name[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(module, name, sizeof name);
    if (length == 0 || length >= sizeof name || name[0] != '/')
        return S_FALSE;
    if (!writeWholeFile(std::string(name, length) + ".rsr", table.data, table.size))
        return S_FALSE;
    g_Exported.store(true);
    return S_OK;
}
