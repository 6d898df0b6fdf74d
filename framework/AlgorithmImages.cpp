// AlgorithmImages.cpp - cALGORITHM: the word converters, the coefficient
// and bypass images of each setup, and transfer buffers into the bound
// shell's live blocks (through cNspShell::writeBlock only).
#include "Algorithm.h"

#include "NspShell.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <mutex>
#include <span>
#include <vector>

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
    std::lock_guard<std::recursive_mutex> t(m_TransferLock);
    if (bytes && img.size() >= bytes &&
        m_pShell->writeBlock(kBufferKindCoefs, 0, std::span<const uint8_t>(img.data(), bytes)))
        markCoefWords(0, m_CoefStamp.size(), ++m_LastStamp);
}

void cALGORITHM::markCoefWords(size_t first, size_t count, uint64_t stamp)
{
    if (first > m_CoefStamp.size() || count > m_CoefStamp.size() - first)
        return;
    std::fill_n(m_CoefStamp.begin() + static_cast<std::ptrdiff_t>(first), count, stamp);
}

void cALGORITHM::stampDesign(BUFFER_HEADER* buffer)
{
    if (!buffer || buffer->kind != kBufferKindCoefs)
        return;
    const long rel = buffer->firstWord - GetCoefsOfs();
    if (rel < 0 || buffer->wordCount < 0)
        return;
    buffer->generation = ++m_LastStamp;
    markCoefWords(static_cast<size_t>(rel), static_cast<size_t>(buffer->wordCount), buffer->generation);
}

// Needs the transfer lock. An unstamped buffer is written whole and marks
// its words as the newest; a stamped one writes only the runs of words that
// nothing newer has reached since its design.
bool cALGORITHM::sendCoefsLocked(const BUFFER_HEADER* buffer, size_t firstWord, size_t byteOffset)
{
    const size_t count = static_cast<size_t>(buffer->wordCount);
    const bool tracked = firstWord <= m_CoefStamp.size() && count <= m_CoefStamp.size() - firstWord;
    if (buffer->generation == 0 || !tracked) {
        const bool ok = m_pShell->writeBlock(buffer->kind, byteOffset,
                                             std::span<const uint8_t>(buffer->data, buffer->byteSize));
        if (ok && tracked)
            markCoefWords(firstWord, count, ++m_LastStamp);
        return ok;
    }
    const size_t ws = static_cast<size_t>(buffer->wordSize);
    const uint64_t* stamp = m_CoefStamp.data() + firstWord;
    bool ok = true;
    for (size_t w = 0; w < count;) {
        if (stamp[w] > buffer->generation) {
            ++w;
            continue;
        }
        size_t end = w;
        while (end < count && stamp[end] <= buffer->generation)
            ++end;
        ok = m_pShell->writeBlock(buffer->kind, byteOffset + w * ws,
                                  std::span<const uint8_t>(buffer->data + w * ws, (end - w) * ws)) &&
             ok;
        w = end;
    }
    return ok;
}

void cALGORITHM::rebuildActiveImage()
{
    InitCoefsSelf();
    SetBypassCoefsSelf();
    m_ImageStale[GetActiveSetup()] = false;
}

cALGORITHM::ImageRun cALGORITHM::designImage(EPluginSetup setup)
{
    ImageRun run;
    run.setup = setup;
    if (m_DesignInputs.size() != m_Params.size() || m_ImageSeen.size() != m_GroupChanges.size())
        return run; // records made without FinishCreate: rebuilt under the lock
    {
        // Only the copy under the transfer lock: an envelope change waits for
        // nothing longer. Setups other than the active one change only under
        // the parameter lock, which the caller holds.
        std::lock_guard<std::recursive_mutex> t(m_TransferLock);
        for (size_t i = 0; i < m_Params.size(); ++i)
            m_DesignInputs[i] = m_Params[i].realWorld[setup];
        run.watchGroups = setup == GetActiveSetup();
        if (run.watchGroups)
            std::copy(m_GroupChanges.begin(), m_GroupChanges.end(), m_ImageSeen.begin());
    }
    run.designed = DesignImageFromSnapshotSelf(m_DesignInputs.data(), m_ImageDesign);
    return run;
}

void cALGORITHM::installImageDesign(const ImageRun& run)
{
    // The hooks work on the active setup; an inactive one is made active
    // only inside this lock, where no envelope change can see it.
    const EPluginSetup active = GetActiveSetup();
    m_ActiveSetup.store(run.setup);
    if (run.designed) {
        InstallImageDesignSelf(m_ImageDesign);
        SetBypassCoefsSelf();
        m_ImageStale[run.setup] = false;
        if (run.watchGroups)
            redesignMovedGroups(m_ImageSeen);
    } else {
        rebuildActiveImage();
    }
    m_ActiveSetup.store(active);
}

void cALGORITHM::redesignMovedGroups(const std::vector<uint64_t>& seen)
{
    const EPluginSetup s = GetActiveSetup();
    for (size_t i = 0; i < m_GroupSlot.size() && i < seen.size(); ++i) {
        if (static_cast<size_t>(m_GroupSlot[i]) != i || m_GroupChanges[i] == seen[i])
            continue;
        // As if the envelope change had come after the whole image: the
        // group from the values now held, sent as the envelope's design
        // would have been (its own send used the caches before the image).
        // The parameter's redraw mark is the envelope's business, already
        // set by it.
        sCONTROL_PARAM& p = m_Params[i];
        const int32_t refresh = p.refresh;
        if (BUFFER_HEADER* b = UpdateParamSelf(static_cast<short>(i), p.state[s], p.realWorld[s])) {
            SendBuffers(b);
            FreeBuffers(b);
        }
        p.refresh = refresh;
    }
}

// ---- transfer buffers -----------------------------------------------------

void cALGORITHM::preparePool()
{
    const size_t words = static_cast<size_t>(std::max<long>(m_Info.coefs, m_Info.states));
    const size_t align = alignof(std::max_align_t);
    m_PoolStride = (sizeof(BUFFER_HEADER) + words * kMaxWordBytes + align - 1) / align * align;
    m_Pool = std::make_unique<uint8_t[]>(m_PoolStride * kPoolSlots);
    for (std::atomic<bool>& busy : m_PoolBusy)
        busy.store(false);
}

// A free pool block made into a buffer, or null when every block is taken
// (a caller holding several at once) or the words do not fit.
BUFFER_HEADER* cALGORITHM::takePoolBuffer(long kind, long target, long first, long count)
{
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(m_WordSize);
    if (!m_Pool || sizeof(BUFFER_HEADER) + bytes > m_PoolStride)
        return nullptr;
    for (int i = 0; i < kPoolSlots; ++i) {
        bool expected = false;
        if (!m_PoolBusy[i].compare_exchange_strong(expected, true, std::memory_order_acquire))
            continue;
        auto* b = new (m_Pool.get() + static_cast<size_t>(i) * m_PoolStride) BUFFER_HEADER;
        b->kind = static_cast<int32_t>(kind);
        b->target = static_cast<int32_t>(target);
        b->firstWord = static_cast<int32_t>(first);
        b->wordCount = static_cast<int32_t>(count);
        b->wordSize = static_cast<int32_t>(m_WordSize);
        b->byteSize = static_cast<uint32_t>(bytes);
        b->data = reinterpret_cast<uint8_t*>(b + 1);
        b->generation = 0;
        std::memset(b->data, 0, bytes);
        return b;
    }
    return nullptr;
}

// Buffers come from the algorithm's own pool, so that a parameter change on
// the streaming thread allocates nothing; only when the pool is exhausted is
// one allocated (through the bound shell when there is one).
BUFFER_HEADER* cALGORITHM::NewBuffer(long kind, long target, long kind2, long first, long count, long flags)
{
    (void)kind2;
    long base = kind == kBufferKindCoefs ? GetCoefsOfs() : GetStatesOfs();
    long words = kind == kBufferKindCoefs ? GetCoefsNum() : GetStatesNum();
    if ((kind != kBufferKindCoefs && kind != kBufferKindStates) || count <= 0 || first < base ||
        first - base + count > words)
        return nullptr;
    if (BUFFER_HEADER* b = takePoolBuffer(kind, target, first, count))
        return b;
    if (m_pShell) {
        BUFFER_HEADER* b = m_pShell->GetNewBuffer(kind, target, first, count, flags, m_WordSize);
        if (b)
            b->generation = 0; // a shell's own allocator may not know the stamp
        return b;
    }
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
    if (coefs) {
        std::lock_guard<std::recursive_mutex> t(m_TransferLock);
        return sendCoefsLocked(buffer, static_cast<size_t>(rel), offset);
    }
    return m_pShell->writeBlock(buffer->kind, offset, std::span<const uint8_t>(buffer->data, buffer->byteSize));
}

BUFFER_HEADER* cALGORITHM::CoefsToSend(long first, const uint8_t* words, long count)
{
    if (!words)
        return nullptr;
    const size_t ws = static_cast<size_t>(m_WordSize);
    const long rel = first - GetCoefsOfs();
    if (m_StreamSending && m_pShell && m_pShellLock) {
        if (rel < 0 || count <= 0 || count > GetCoefsNum() - rel)
            return nullptr;
        // As an unstamped buffer is sent: the whole range, marked as the newest.
        if (m_pShell->writeBlock(kBufferKindCoefs, static_cast<size_t>(rel) * ws,
                                 std::span<const uint8_t>(words, static_cast<size_t>(count) * ws)))
            markCoefWords(static_cast<size_t>(rel), static_cast<size_t>(count), ++m_LastStamp);
        return nullptr;
    }
    BUFFER_HEADER* b = NewBuffer(kBufferKindCoefs, GetBufferTarget(), kBufferKindCoefs, first, count, 0);
    if (b)
        std::memcpy(b->data, words, static_cast<size_t>(count) * ws);
    return b;
}

void cALGORITHM::FreeBuffers(BUFFER_HEADER* buffer)
{
    const auto at = reinterpret_cast<uintptr_t>(buffer);
    const auto pool = reinterpret_cast<uintptr_t>(m_Pool.get());
    if (buffer && m_Pool && at >= pool && at < pool + m_PoolStride * kPoolSlots) {
        m_PoolBusy[(at - pool) / m_PoolStride].store(false, std::memory_order_release);
        return;
    }
    FreeTransferBuffer(buffer);
}
