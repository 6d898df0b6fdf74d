// NspShell.h - cNspShell, the native processing shell: the kernel function,
// the live coefficient and state blocks the kernel reads and writes, the saved
// copy of the states, and the lock that serialises every kernel call against
// every change of those blocks. The host shell derives from it and calls the
// kernel itself, under cLock.
//
// Locks: the shell's lock guards the live blocks and the kernel call. A
// thread that also holds an algorithm's parameter lock took that one first;
// the shell never takes a parameter lock while it holds its own.
#ifndef K3_FRAMEWORK_NSP_SHELL_H
#define K3_FRAMEWORK_NSP_SHELL_H

#include "K3Kernel.h"
#include "TransferBuffer.h"
#include "com/ComTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

class cALGORITHM;

class cNspShell {
public:
    cNspShell();
    virtual ~cNspShell();
    cNspShell(const cNspShell&) = delete;
    cNspShell& operator=(const cNspShell&) = delete;

    // Binds `algorithm` for native processing: allocates the live blocks from
    // its coefficient and state counts, installs its active coefficient image
    // (or bypass image) and initial states, takes its process function, and
    // gives it this shell's lock. Calling it again with the same algorithm
    // changes nothing (hosts ask for the filter interface many times, also
    // while streaming); with another algorithm it answers E_ACCESSDENIED.
    // E_POINTER for a null algorithm. [host thread]
    virtual HRESULT RelocatePlugIn(IUnknown* outer, cALGORITHM* algorithm);
    // Forgets `algorithm` if it is the bound one: under the shell's lock, so
    // no kernel call for it is running or starts after this returns. Any
    // other algorithm changes nothing. [the algorithm's destroying thread]
    void forgetAlgorithm(const cALGORITHM* algorithm);
    // A transfer buffer of `count` words of `wordSize` bytes (0 or less means
    // 4) starting at `first`. `flags` is passed on untouched by the framework
    // and not read here. The caller frees it with cALGORITHM::FreeBuffers.
    // [any thread]
    virtual BUFFER_HEADER* GetNewBuffer(long kind, long target, long first, long count, long flags, long wordSize);
    // The one way into the live blocks: copies `words` (bytes as the
    // algorithm's word converters laid them out) to `byteOffset` bytes into
    // the coefficient block (kBufferKindCoefs) or the state block
    // (kBufferKindStates), under the shell's lock. False, with nothing
    // written, for another kind or a range that does not lie wholly inside
    // the block. The lock is recursive: a thread that holds it may call.
    // [any thread, never from inside a kernel call]
    bool writeBlock(int32_t kind, size_t byteOffset, std::span<const uint8_t> words);
    // Told after every parameter change the framework makes; the host shell
    // overrides it (to mark its persistent state dirty). Default: 0.
    // [thread of the change]
    virtual long NotifyParamChange();

    // The lock around every kernel call and block change. Recursive, like the
    // critical section it stands for.
    void cLock() { m_lock.lock(); }
    void cUnlock() { m_lock.unlock(); }
    std::recursive_mutex* GetCritSecObj() { return &m_lock; }

    // Copies the live state block over its saved copy and counts one kernel
    // pass (the meters use the count to tell a new reading from an old one).
    // Call it under cLock, after the kernel call. [streaming thread]
    void CopyStatesSaved();
    void SetProcess(K3ProcessFunc process) { m_pProcess = process; }
    K3ProcessFunc GetProcess() const { return m_pProcess; }

    // The live blocks, for handing to the kernel under cLock; changes from
    // outside the kernel go through writeBlock.
    uint32_t* GetCoefBlock() { return m_Coefs.empty() ? nullptr : m_Coefs.data(); }
    uint32_t* GetStateBlock() { return m_States.empty() ? nullptr : m_States.data(); }
    const uint32_t* GetSavedStates() const { return m_StatesSaved.empty() ? nullptr : m_StatesSaved.data(); }
    long GetSavedStatesLength() const { return m_StatesSavedLen; } // bytes
    long GetCoefBlockWords() const { return static_cast<long>(m_Coefs.size()); }
    long GetStateBlockWords() const { return static_cast<long>(m_States.size()); }
    ExternStruct* GetExternStruct() const { return m_pExtern; }
    cALGORITHM* GetRelocatedAlgorithm() const { return m_pAlgorithm; }
    // Kernel passes counted by CopyStatesSaved.
    uint32_t GetProcessCount() const { return m_ProcessCount.load(std::memory_order_relaxed); }

protected:
    K3ProcessFunc m_pProcess = nullptr;
    ExternStruct* m_pExtern = nullptr;

private:
    std::vector<uint32_t> m_Coefs;
    std::vector<uint32_t> m_States;
    std::vector<uint32_t> m_StatesSaved;
    long m_StatesSavedLen = 0;
    std::recursive_mutex m_lock;
    cALGORITHM* m_pAlgorithm = nullptr;
    std::atomic<uint32_t> m_ProcessCount{0};
};

#endif // K3_FRAMEWORK_NSP_SHELL_H
