// AlgorithmImages.cpp - cALGORITHM: the word converters, the coefficient
// and bypass images of each setup, and transfer buffers into the bound
// shell's live blocks (through cNspShell::writeBlock only).
#include "Algorithm.h"

#include "NspShell.h"

#include <cstring>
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
