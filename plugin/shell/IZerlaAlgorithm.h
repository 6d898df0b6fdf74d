// IZerlaAlgorithm.h - direct access to a filter's algorithm for hosts of the
// same maker, linked with the same framework: set-up, parameters, setups,
// whole-state chunks and a few queries by four-character selector. Slot order
// is the contract (0 to 2 are IUnknown's); 32-bit words cross as int32_t.
//
// The IID is this system's own and never changes: hosts compile it in.
#ifndef K3_PLUGIN_SHELL_IZERLAALGORITHM_H
#define K3_PLUGIN_SHELL_IZERLAALGORITHM_H

#include "Controller.h"
#include "K3Kernel.h"
#include "TransferBuffer.h"
#include "com/ComTypes.h"

#include <cstdint>
#include <string>

// {F170EEDD-A3C6-423D-ADF5-EA9FC742743C}
inline constexpr GUID IID_IZerlaAlgorithm = {0xF170EEDD, 0xA3C6, 0x423D, {0xAD, 0xF5, 0xEA, 0x9F, 0xC7, 0x42, 0x74, 0x3C}};

// Four-character codes, first character in the most significant byte.
constexpr uint32_t fourCC(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// LoadStatesFromBuffer's setup selectors: the active setup, setup B;
// anything else means setup A.
constexpr uint32_t kSelectorCurrent = fourCC("curr");
constexpr uint32_t kSelectorSetupB = fourCC("setB");

// GetInfo and SetInfo selectors and their subselectors.
constexpr uint32_t kInfoSize = fourCC("size");
constexpr uint32_t kInfoActualOutIn = fourCC("aois");
constexpr uint32_t kInfoMinOutInRatio = fourCC("moir");
constexpr uint32_t kInfoMaxOutInRatio = fourCC("xoir");
constexpr uint32_t kInfoStem = fourCC("stem");
constexpr uint32_t kInfoHasStemSupport = fourCC("hasp");
constexpr uint32_t kInfoString = fourCC("gstr");
constexpr uint32_t kInfoMidiPortName = fourCC("smpn");
constexpr uint32_t kInfoPreScanString = fourCC("spsc");
constexpr uint32_t kInfoPointer = fourCC("WPtr");
constexpr uint32_t kInfoDaeFlags = fourCC("daef");
constexpr uint32_t kInfoAsk = fourCC("askQ");
constexpr uint32_t kInfoHasPreScan = fourCC("hpsc");
constexpr uint32_t kInfoListensToMidi = fourCC("isml");
constexpr uint32_t kInfoListensToTempo = fourCC("istl");
constexpr uint32_t kInfoFhd2 = fourCC("fhd2");
constexpr uint32_t kInfoMusic = fourCC("muti");
constexpr uint32_t kInfoTempo = fourCC("temp");
constexpr uint32_t kInfoTrimRatio = fourCC("raba");
constexpr uint32_t kInfoTimeCode = fourCC("tcda");
// SetInfo's answers for a selector, and for a subselector of 'muti', that it
// does not know.
constexpr int32_t kInfoUnknownSelector = -5003;
constexpr int32_t kInfoUnknownSubselector = -5004;
// The strings GetInfo copies (MIDI port name, pre-scan text) never need more
// than this, terminator included; the caller's buffer must hold that much.
constexpr uint32_t kInfoStringChars = 64;

// One MIDI event as the framework hands it to an algorithm.
struct ZerlaMidiEvent {
    int32_t sampleOffset; // within the next block
    uint8_t data[4];      // status, two data bytes, one unused
};

struct IZerlaAlgorithm : IUnknown {
    // [host thread] Set-up for a host that gives no callback: 44100 Hz and a
    // callback that does nothing. S_OK.
    virtual HRESULT InitDefault() = 0;                                                    // 3
    // [host thread] Rate, the host's callback for the algorithm and every
    // panel control (and the controls they refer to), then every parameter of
    // both setups back to its initial state. S_OK.
    virtual HRESULT Init(tExecCallBack callback, intptr_t context, int32_t sampleRate) = 0; // 4
    // Kept free; answers 1.
    virtual HRESULT Reserved5() = 0;                                                      // 5
    // [host thread] Sets a parameter of the active setup; its coefficients
    // reach the kernel before its next call. S_OK (a bad index changes nothing).
    virtual HRESULT UpdateParam(short param, int32_t state) = 0;                          // 6
    // [host thread] Recomputes the coefficients, installs them with `send`.
    // *out (when given) receives null: the coefficients went straight to the
    // kernel's block, there is no buffer left to hand over. S_OK.
    virtual HRESULT UpdateDSPCoefs(bool send, BUFFER_HEADER** out) = 0;                   // 7
    // [host thread] A state vector of `bytes` bytes (whole 32-bit words) into
    // `setup` (0 or 1). The framework's answer: 0, or 1 (nothing changed).
    virtual HRESULT LoadSetupFromBuffer(const int32_t* states, uint32_t bytes, int32_t setup) = 0; // 8
    // [host thread] `count` states into the active setup ('curr'), setup B
    // ('setB') or setup A (anything else). 0, or 1 (nothing changed).
    virtual HRESULT LoadStatesFromBuffer(const int32_t* states, uint32_t selector, int32_t count) = 0; // 9
    // [host thread] The active setup's state vector into `buffer` of `bytes`
    // bytes. 0; 1 when it does not fit (nothing written).
    virtual HRESULT SaveSetupToBuffer(char* buffer, uint32_t bytes) = 0;                  // 10
    virtual int32_t GetNumParams() = 0;                                                   // 11
    // The state in the active setup; 1 when there are fewer parameters than
    // `index`, -1 for any other index outside the table.
    virtual int32_t GetParamState(int32_t index) = 0;                                     // 12
    // [the thread that stands in for the panel timer] The display refresh. S_OK.
    virtual HRESULT DoIdle() = 0;                                                         // 13
    // [host thread, not while streaming] Stream restart: the active image and,
    // with resetStates, initial states into the kernel's blocks. *out as #7.
    virtual HRESULT InitAlg(bool resetStates, BUFFER_HEADER** out) = 0;                   // 14
    // The bound kernel (null before the filter is bound). E_POINTER for null out.
    virtual HRESULT GetProcessFunction(K3ProcessFunc* out) = 0;                           // 15
    virtual HRESULT GetSampleRate(double* out) = 0;                                       // 16
    // [host thread] Truncated to whole hertz.
    virtual HRESULT ChangeSampleRate(double rate) = 0;                                    // 17
    virtual int32_t GetActiveSetup() = 0;                                                 // 18
    // [host thread] E_INVALIDARG for anything but 0 and 1.
    virtual HRESULT SetActiveSetup(int32_t setup) = 0;                                    // 19
    // [host thread] The whole-state text (both setups, or the active one).
    // 0 when prepared, 1 when not; E_POINTER for null.
    virtual HRESULT PreparePresetChunk(std::string* text, bool bothSetups) = 0;           // 20
    // [host thread] Reads such a text and installs the coefficients. The
    // framework's answer: 0, or non-zero for a malformed text (nothing changed).
    virtual HRESULT SetPresetChunk(const char* text, int32_t length) = 0;                 // 21
    virtual HRESULT GetPlugInInstance(HMODULE* out) = 0;                                  // 22
    // Two framework words that DSP-card hosts read back; 0 natively.
    virtual int32_t GetAlgWordA() = 0;                                                    // 23
    virtual int32_t GetAlgWordB() = 0;                                                    // 24
    // The component code and the host process code the filter was made for.
    virtual int32_t GetAlgType() = 0;                                                     // 25
    virtual int32_t GetAlgSubType() = 0;                                                  // 26
    // Queries by selector pair; 0 when answered, 1 for a pair not known, -1
    // where the pair's table says so. `out` must hold the answer: a 32-bit
    // word, a float or kInfoStringChars bytes.
    virtual int32_t GetInfo(uint32_t selector, uint32_t subselector, void* out) = 0;      // 27
    // 0 when taken; kInfoUnknownSelector / kInfoUnknownSubselector else.
    virtual int32_t SetInfo(uint32_t selector, uint32_t subselector, int32_t reserved, double* value) = 0; // 28
    // Pre-scanning is for algorithms that look ahead; E_NOTIMPL.
    virtual HRESULT PreScanData(void* data, int32_t a, int32_t b, BUFFER_HEADER* buffer) = 0; // 29
    // [host thread] MIDI for an algorithm that listens to it; the components
    // here do not and drop the events. S_OK; E_POINTER for null with count > 0.
    virtual HRESULT MidiProcessInput(const ZerlaMidiEvent* events, int32_t count) = 0;    // 30

protected:
    ~IZerlaAlgorithm() = default;
};

#endif // K3_PLUGIN_SHELL_IZERLAALGORITHM_H
