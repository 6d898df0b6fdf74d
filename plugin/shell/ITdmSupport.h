// ITdmSupport.h - what a DSP-card host asks of a filter: word format and
// converters, block offsets and sizes, transfer buffers, flags, ports and the
// export of the control-surface page table. On this platform there is no DSP
// card: the operations that only mean something on one (code placement,
// external buffers, I/O ports, cycle counts, messages from the card) answer
// E_NOTIMPL, and the sizes of code that does not exist answer 0. Slot order
// is the contract (0 to 2 are IUnknown's); 32-bit words cross as int32_t.
//
// The IID is this system's own and never changes: hosts compile it in.
#ifndef K3_PLUGIN_SHELL_ITDMSUPPORT_H
#define K3_PLUGIN_SHELL_ITDMSUPPORT_H

#include "Algorithm.h"
#include "Controller.h"
#include "TransferBuffer.h"
#include "com/ComTypes.h"

#include <cstdint>

// {E787BA5D-7CC9-4667-86E7-14CD53E95F1A}
inline constexpr GUID IID_ITdmSupport = {0xE787BA5D, 0x7CC9, 0x4667, {0x86, 0xE7, 0x14, 0xCD, 0x53, 0xE9, 0x5F, 0x1A}};

// Every operation: [host thread]; S_OK unless said otherwise.
struct ITdmSupport : IUnknown {
    virtual HRESULT SetDSPWordSize(int32_t bytes) = 0;                            // 3  E_INVALIDARG outside 1..8
    virtual HRESULT SetExecCallBack(tExecCallBack callback, int32_t context) = 0;  // 4
    virtual HRESULT SetWriteRealCoef(tWriteRealCoef converter) = 0;               // 5  null: E_POINTER
    virtual HRESULT SetAlgWord6(int32_t value) = 0;                               // 6
    virtual HRESULT SetWriteLongCoef(tWriteLongCoef converter) = 0;               // 7  null: E_POINTER
    virtual HRESULT SetAlgWord8(int32_t value) = 0;                               // 8
    virtual HRESULT SetAlgWord9(int32_t value) = 0;                               // 9
    virtual HRESULT SetAlgWord10(int32_t value) = 0;                              // 10
    virtual HRESULT SetAlgWord11(int32_t value) = 0;                              // 11
    // Every parameter of both setups back to its initial state.
    virtual HRESULT InitProcessCodeAndData() = 0;                                 // 12
    virtual HRESULT CallBypassHook() = 0;                                         // 13 no effect here
    virtual HRESULT SetCoefsOfs(int32_t offset) = 0;                              // 14
    virtual int32_t GetCoefsOfs() = 0;                                            // 15
    virtual HRESULT SetStatesOfs(int32_t offset) = 0;                             // 16
    virtual int32_t GetStatesOfs() = 0;                                           // 17
    virtual HRESULT SetCodeOfs(int32_t offset) = 0;                               // 18
    virtual int32_t GetCodeOfs() = 0;                                             // 19
    virtual HRESULT SetIdleCodeOfs(int32_t offset) = 0;                           // 20
    virtual int32_t GetIdleCodeOfs() = 0;                                         // 21
    // Installs the buffer into the kernel's block; S_FALSE when the framework
    // refuses it (no bound kernel, a range that does not fit). The caller
    // still frees it.
    virtual HRESULT SendBuffers(BUFFER_HEADER* buffer) = 0;                       // 22
    virtual HRESULT FreeBuffers(BUFFER_HEADER* buffer) = 0;                       // 23
    // E_OUTOFMEMORY when no buffer comes (also for a range outside the block).
    virtual HRESULT NewBuffer(BUFFER_HEADER** out, int32_t kind, uint8_t target, uint8_t kind2, int32_t first,
                              int32_t count) = 0;                                 // 24
    virtual HRESULT GetCodeResID(int32_t* out) = 0;                               // 25
    virtual HRESULT GetIdleCodeResID(int32_t* out) = 0;                           // 26
    virtual HRESULT SetProcessActive(uint8_t active) = 0;                         // 27
    virtual HRESULT SetBypassFlag(uint8_t bypass) = 0;                            // 28
    virtual HRESULT SetExtBuffInfo(int32_t index, void* info) = 0;                // 29 E_NOTIMPL
    virtual HRESULT GetAlgType(int32_t* out) = 0;                                 // 30
    virtual HRESULT GetThroughDelay(int32_t* out) = 0;                            // 31
    virtual HRESULT GetStatesNum(int32_t* out) = 0;                               // 32
    virtual HRESULT GetCoefsNum(int32_t* out) = 0;                                // 33
    virtual HRESULT GetCodeNum(int32_t* out) = 0;                                 // 34 0
    virtual HRESULT GetIdleCodeNum(int32_t* out) = 0;                             // 35 0
    virtual HRESULT GetNumInputs(int32_t* out) = 0;                               // 36
    virtual HRESULT GetNumOutputs(int32_t* out) = 0;                              // 37
    virtual HRESULT GetNumSideChainInputs(int32_t* out) = 0;                      // 38 0
    virtual HRESULT GetExternalBuffersNum(int32_t* out) = 0;                      // 39 0
    virtual HRESULT GetExternalBuffer(void** out, int32_t index) = 0;             // 40 E_INVALIDARG: there are none
    virtual HRESULT GetCycleCount(int32_t* out) = 0;                              // 41 E_NOTIMPL
    virtual HRESULT GetExtAccessCount(int32_t* out) = 0;                          // 42 E_NOTIMPL
    // The components are stereo: the present count is accepted, any other
    // answers E_INVALIDARG.
    virtual HRESULT SetNumInputs(int32_t count) = 0;                              // 43
    virtual HRESULT SetNumOutputs(int32_t count) = 0;                             // 44
    virtual HRESULT GetPointerToOutputs(int32_t index, void** out) = 0;           // 45 E_NOTIMPL
    virtual HRESULT GetPointerToInputs(int32_t index, void** out) = 0;            // 46 E_NOTIMPL
    virtual HRESULT GetIOPortStatus(int32_t port, int32_t* status) = 0;           // 47 E_NOTIMPL
    virtual HRESULT SetIOPortStatus(int32_t port, int32_t status) = 0;            // 48 E_NOTIMPL
    // 1 when the build has code for the processor, else 0: there is no
    // DSP-card code here, so 0.
    virtual int32_t SetCurrentProcessor(int32_t family, int32_t specific) = 0;    // 49
    virtual HRESULT GetProcessCodeManagerXML(void* element) = 0;                  // 50 E_NOTIMPL
    // Writes the control-surface page table (resource "PGTL" 1000) beside the
    // module, once per process. S_OK when written (now or before), else 1.
    virtual HRESULT ExportCodeResource() = 0;                                     // 51
    virtual HRESULT GetInputStem(int32_t* out) = 0;                               // 52 E_NOTIMPL
    virtual HRESULT GetOutputStem(int32_t* out) = 0;                              // 53 E_NOTIMPL
    virtual HRESULT GetSidechainStem(int32_t* out) = 0;                           // 54 E_NOTIMPL
    virtual HRESULT ReceiveMessage(char* message, uint32_t bytes) = 0;            // 55 E_NOTIMPL
    virtual HRESULT SetDisableHostInterruptPtr(void* function) = 0;               // 56
    virtual HRESULT SetEnableHostInterruptPtr(void* function) = 0;                // 57
    // Answer the pointer given; the port layout does not change here.
    virtual int32_t* RefreshInputPORTInfo(int32_t* info) = 0;                     // 58
    virtual int32_t* RefreshOutputPORTInfo(int32_t* info) = 0;                    // 59

protected:
    ~ITdmSupport() = default;
};

#endif // K3_PLUGIN_SHELL_ITDMSUPPORT_H
