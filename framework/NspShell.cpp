// NspShell.cpp - cNspShell.
#include "NspShell.h"

#include "Algorithm.h"

#include <cstring>

// Holds the memory a kernel works on and ties it to one algorithm at a time. RelocatePlugIn sizes
// the blocks, binds the algorithm, lets it initialise itself and takes its process function last.
// After that, writeBlock changes the live blocks and CopyStatesSaved publishes the states after
// each pass, with one recursive lock around them. forgetAlgorithm and the destructor undo the
// binding from either side.
cNspShell::cNspShell() = default;

cNspShell::~cNspShell()
{
    // Null once forgetAlgorithm has run. The shell comparison leaves an algorithm alone that has
    // since been bound to another shell.
    cALGORITHM* alg = m_pAlgorithm;
    if (alg && alg->GetShell() == this)
        alg->BindShell(nullptr);
}

HRESULT cNspShell::RelocatePlugIn(IUnknown* outer, cALGORITHM* algorithm)
{
    (void)outer;
    if (!algorithm)
        return E_POINTER;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (m_pAlgorithm == algorithm)
            return S_OK;
        if (m_pAlgorithm)
            return E_ACCESSDENIED;
        size_t coefs = static_cast<size_t>(algorithm->GetCoefsNum());
        size_t states = static_cast<size_t>(algorithm->GetStatesNum());
        // The blocks get their full size before the algorithm is told of this shell, because
        // writeBlock refuses a range outside them.
        m_Coefs.assign(coefs, 0);
        m_States.assign(states, 0);
        m_StatesSaved.assign(states, 0);
        // A length in bytes: 10 states give 40.
        m_StatesSavedLen = static_cast<long>(states * sizeof(uint32_t));
        m_pAlgorithm = algorithm;
    }
    // Outside our lock: the algorithm takes its parameter lock first and ours
    // after it, and that order must hold everywhere.
    algorithm->BindShell(this);
    algorithm->InitAlg(true);
    cLock();
    // The saved copy starts equal to the initial states; this is no kernel
    // pass, so it is not counted.
    if (!m_States.empty())
        std::memcpy(m_StatesSaved.data(), m_States.data(), m_States.size() * sizeof(uint32_t));
    m_pProcess = algorithm->GetProcessFunc();
    cUnlock();
    return S_OK;
}

void cNspShell::forgetAlgorithm(const cALGORITHM* algorithm)
{
    // Taking the lock waits for a kernel call that runs under cLock. The blocks stay allocated.
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!algorithm || m_pAlgorithm != algorithm)
        return;
    m_pAlgorithm = nullptr;
    m_pProcess = nullptr;
}

BUFFER_HEADER* cNspShell::GetNewBuffer(long kind, long target, long first, long count, long flags, long wordSize)
{
    (void)flags;
    return AllocTransferBuffer(static_cast<int32_t>(kind), static_cast<int32_t>(target), static_cast<int32_t>(first),
                               static_cast<int32_t>(count), wordSize > 0 ? static_cast<int32_t>(wordSize) : 4);
}

bool cNspShell::writeBlock(int32_t kind, size_t byteOffset, std::span<const uint8_t> words)
{
    if (kind != kBufferKindCoefs && kind != kBufferKindStates)
        return false;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::vector<uint32_t>& block = kind == kBufferKindCoefs ? m_Coefs : m_States;
    const size_t blockBytes = block.size() * sizeof(uint32_t);
    // The offset is tested first so that the subtraction cannot wrap. With a block of 40 bytes, 4
    // bytes at offset 36 fit and 4 at 38 are refused.
    if (byteOffset > blockBytes || words.size() > blockBytes - byteOffset)
        return false;
    if (!words.empty())
        std::memcpy(reinterpret_cast<uint8_t*>(block.data()) + byteOffset, words.data(), words.size());
    return true;
}

long cNspShell::NotifyParamChange()
{
    return 0;
}

void cNspShell::CopyStatesSaved()
{
    if (!m_States.empty() && m_StatesSaved.size() == m_States.size())
        std::memcpy(m_StatesSaved.data(), m_States.data(), m_States.size() * sizeof(uint32_t));
    // Counts even when there are no states. The count wraps at 32 bits, so compare readings for
    // inequality, not for order.
    m_ProcessCount.fetch_add(1, std::memory_order_relaxed);
}
