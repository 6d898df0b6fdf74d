// HostInterfaces.h - the maker's host interfaces as the filter object answers
// them: IZerlaSystem, IZerlaAlgorithm, IDirectProcess, ITdmSupport,
// ITdmAutomation and the soft-synth adaptor. Each is a base of the shell
// object (cBaseAmShell), which gives them what they forward to through
// ShellSite; the most derived filter object answers QueryInterface, AddRef
// and Release. Almost everything is a thin forward to the algorithm or to the
// panel's controller container.
#ifndef K3_PLUGIN_SHELL_HOST_INTERFACES_H
#define K3_PLUGIN_SHELL_HOST_INTERFACES_H

#include "IDirectProcess.h"
#include "IMfxSoftSynth.h"
#include "ITdmAutomation.h"
#include "ITdmSupport.h"
#include "IZerlaAlgorithm.h"
#include "IZerlaSystem.h"

#include "com/Unknown.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

// Only pointers and references to these classes appear below, so their full definitions are not
// needed to include this header.
class cALGORITHM;
class cNspShell;
class CZerlaControls;
class CZerlaTool;

// What the interfaces forward to; the shell object answers it.
class ShellSite {
public:
    // A virtual call rather than a stored pointer: the interface classes keep no copy of their own
    // that could go stale or depend on the order in which the bases are built.
    virtual cALGORITHM* SiteAlgorithm() = 0;
    // A reference, unlike its neighbours, so callers have no null case to handle.
    virtual cNspShell& SiteNative() = 0;
    // The panel's controllers and the tool object; null while the object is
    // still being built (no host call can come then).
    virtual CZerlaControls* SiteControls() = 0;
    virtual CZerlaTool* SiteTool() = 0;
    // The one lock of the shell object. Since each interface base gets it from here, work that
    // arrives through different interfaces can exclude each other.
    virtual CCritSec& SiteLock() = 0;
    // The object's own IZerlaAlgorithm, for the adaptor's calls into the algorithm.
    virtual IZerlaAlgorithm* SiteAlgorithmAccess() = 0;

protected:
    // Protected and not virtual: nobody can delete the object through a ShellSite pointer. Its
    // lifetime belongs to the reference count of the filter object.
    ~ShellSite() = default;
};

// Whether the algorithm follows the host's tempo or MIDI. The components of
// this module do neither.
bool listensToTempo(const cALGORITHM* algorithm);
bool listensToMidi(const cALGORITHM* algorithm);

// ShellSite is inherited without virtual here and in the classes below, so an object built from
// several of them holds several ShellSite parts. One override in the shell object serves them all,
// but converting that object to ShellSite directly is ambiguous and has to go through one of the
// bases.
class ZerlaSystem : public IZerlaSystem, public ShellSite {
public:
    HRESULT UndoAll() override;
    HRESULT ToggleSetup() override;
    HRESULT CopySetup() override;

protected:
    ~ZerlaSystem() = default;
};

// Call these methods through an IZerlaAlgorithm pointer. TdmSupport also has a GetAlgType, with
// other arguments, so the bare name is ambiguous on an object that derives from both. The data
// members are protected, so the shell object can reach them as well.
class ZerlaAlgorithmAccess : public IZerlaAlgorithm, public ShellSite {
public:
    HRESULT InitDefault() override;
    HRESULT Init(tExecCallBack callback, intptr_t context, int32_t sampleRate) override;
    // The value 1 is S_FALSE, which still counts as success for a caller that tests with
    // SUCCEEDED.
    HRESULT Reserved5() override { return 1; }
    HRESULT UpdateParam(short param, int32_t state) override;
    HRESULT UpdateDSPCoefs(bool send, BUFFER_HEADER** out) override;
    // The size is in bytes here but a number of states in LoadStatesFromBuffer: ten 32-bit states
    // are 40 in this call and 10 in the next.
    HRESULT LoadSetupFromBuffer(const int32_t* states, uint32_t bytes, int32_t setup) override;
    HRESULT LoadStatesFromBuffer(const int32_t* states, uint32_t selector, int32_t count) override;
    HRESULT SaveSetupToBuffer(char* buffer, uint32_t bytes) override;
    // Returns the number itself, as do the other methods here with an int32_t result, so it must
    // not be tested as an HRESULT.
    int32_t GetNumParams() override;
    int32_t GetParamState(int32_t index) override;
    HRESULT DoIdle() override;
    HRESULT InitAlg(bool resetStates, BUFFER_HEADER** out) override;
    HRESULT GetProcessFunction(K3ProcessFunc* out) override;
    HRESULT GetSampleRate(double* out) override;
    HRESULT ChangeSampleRate(double rate) override;
    int32_t GetActiveSetup() override;
    HRESULT SetActiveSetup(int32_t setup) override;
    // A std::string crosses the interface, so the caller has to be built with the same C++ library
    // and share its heap. IK3HostAccess avoids this by using plain records only.
    HRESULT PreparePresetChunk(std::string* text, bool bothSetups) override;
    HRESULT SetPresetChunk(const char* text, int32_t length) override;
    HRESULT GetPlugInInstance(HMODULE* out) override;
    // The word is the result itself and starts at 0, so a caller cannot tell a word that was never
    // set from one set to 0.
    int32_t GetAlgWordA() override { return m_AlgWordA; }
    int32_t GetAlgWordB() override { return m_AlgWordB; }
    int32_t GetAlgType() override;
    int32_t GetAlgSubType() override;
    int32_t GetInfo(uint32_t selector, uint32_t subselector, void* out) override;
    int32_t SetInfo(uint32_t selector, uint32_t subselector, int32_t reserved, double* value) override;
    HRESULT PreScanData(void* data, int32_t a, int32_t b, BUFFER_HEADER* buffer) override;
    HRESULT MidiProcessInput(const ZerlaMidiEvent* events, int32_t count) override;

    // The host's callback and its context, as Init or ITdmSupport left them.
    tExecCallBack GetHostExecCallBack() const { return m_ExecCallBack; }
    // Stays 0.0 until a tempo is stored, so a caller must not divide by it unchecked.
    double GetHostTempo() const { return m_Tempo; }

protected:
    ~ZerlaAlgorithmAccess() = default;

    tExecCallBack m_ExecCallBack = nullptr;
    // Pointer-sized, so a host can pass an address as its context on a 64-bit build too.
    intptr_t m_ExecContext = 0;
    int32_t m_AlgWordA = 0;
    int32_t m_AlgWordB = 0;
    double m_Tempo = 0.0;
    double m_TrimModeRatio = 1.0;
};

// Keeps no data of its own: whatever a call changes belongs to the objects that ShellSite returns,
// which streaming uses as well. That is why the interface forbids running it together with
// streaming.
class DirectProcessor : public IDirectProcess, public ShellSite {
public:
    HRESULT DirectProcess(const ZerlaSoundBuf* in, int32_t inChannels, int32_t frames, const ZerlaSoundBuf* out,
                          int32_t outChannels, int32_t* framesOut, SDirectProcessExtra* extra) override;

protected:
    ~DirectProcessor() = default;
};

// Methods with no counterpart here answer E_NOTIMPL or a fixed value inline; the rest are defined
// out of line. The fixed answers leave the object unchanged, so their order does not matter.
class TdmSupport : public ITdmSupport, public ShellSite {
public:
    HRESULT SetDSPWordSize(int32_t bytes) override;
    HRESULT SetExecCallBack(tExecCallBack callback, int32_t context) override;
    HRESULT SetWriteRealCoef(tWriteRealCoef converter) override;
    // The slot is not the number in the method's name: word 6 goes to slot 0 and words 8 to 11 go
    // to slots 1 to 4. There is no word 7 among them.
    HRESULT SetAlgWord6(int32_t value) override { return setWord(0, value); }
    HRESULT SetWriteLongCoef(tWriteLongCoef converter) override;
    HRESULT SetAlgWord8(int32_t value) override { return setWord(1, value); }
    HRESULT SetAlgWord9(int32_t value) override { return setWord(2, value); }
    HRESULT SetAlgWord10(int32_t value) override { return setWord(3, value); }
    HRESULT SetAlgWord11(int32_t value) override { return setWord(4, value); }
    HRESULT InitProcessCodeAndData() override;
    // Nothing is done, yet the answer is success, so a host that insists on the call can go on.
    HRESULT CallBypassHook() override { return S_OK; }
    // The four pairs of offset methods differ only in the enum value they pass, so setOffset and
    // getOffset hold the rules for all of them.
    HRESULT SetCoefsOfs(int32_t offset) override { return setOffset(kCoefs, offset); }
    // The offset is the return value itself, so this signature leaves no room for an error code.
    int32_t GetCoefsOfs() override { return getOffset(kCoefs); }
    HRESULT SetStatesOfs(int32_t offset) override { return setOffset(kStates, offset); }
    int32_t GetStatesOfs() override { return getOffset(kStates); }
    HRESULT SetCodeOfs(int32_t offset) override { return setOffset(kCode, offset); }
    int32_t GetCodeOfs() override { return getOffset(kCode); }
    HRESULT SetIdleCodeOfs(int32_t offset) override { return setOffset(kIdleCode, offset); }
    int32_t GetIdleCodeOfs() override { return getOffset(kIdleCode); }
    HRESULT SendBuffers(BUFFER_HEADER* buffer) override;
    HRESULT FreeBuffers(BUFFER_HEADER* buffer) override;
    HRESULT NewBuffer(BUFFER_HEADER** out, int32_t kind, uint8_t target, uint8_t kind2, int32_t first,
                      int32_t count) override;
    HRESULT GetCodeResID(int32_t* out) override;
    HRESULT GetIdleCodeResID(int32_t* out) override;
    HRESULT SetProcessActive(uint8_t active) override;
    HRESULT SetBypassFlag(uint8_t bypass) override;
    HRESULT SetExtBuffInfo(int32_t, void*) override { return E_NOTIMPL; }
    HRESULT GetAlgType(int32_t* out) override;
    HRESULT GetThroughDelay(int32_t* out) override;
    HRESULT GetStatesNum(int32_t* out) override;
    HRESULT GetCoefsNum(int32_t* out) override;
    // Answers a count of zero through the same helper as the other fixed counts, so the handling
    // of the out pointer stays in one place.
    HRESULT GetCodeNum(int32_t* out) override { return answer(out, 0); }
    HRESULT GetIdleCodeNum(int32_t* out) override { return answer(out, 0); }
    HRESULT GetNumInputs(int32_t* out) override;
    HRESULT GetNumOutputs(int32_t* out) override;
    HRESULT GetNumSideChainInputs(int32_t* out) override { return answer(out, 0); }
    HRESULT GetExternalBuffersNum(int32_t* out) override { return answer(out, 0); }
    HRESULT GetExternalBuffer(void** out, int32_t index) override;
    // The out pointer is not touched. A caller must look at the result before it reads its
    // variable, here and in the other methods that answer E_NOTIMPL.
    HRESULT GetCycleCount(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetExtAccessCount(int32_t*) override { return E_NOTIMPL; }
    HRESULT SetNumInputs(int32_t count) override;
    HRESULT SetNumOutputs(int32_t count) override;
    HRESULT GetPointerToOutputs(int32_t, void**) override { return E_NOTIMPL; }
    HRESULT GetPointerToInputs(int32_t, void**) override { return E_NOTIMPL; }
    HRESULT GetIOPortStatus(int32_t, int32_t*) override { return E_NOTIMPL; }
    HRESULT SetIOPortStatus(int32_t, int32_t) override { return E_NOTIMPL; }
    int32_t SetCurrentProcessor(int32_t, int32_t) override { return 0; }
    HRESULT GetProcessCodeManagerXML(void*) override { return E_NOTIMPL; }
    HRESULT ExportCodeResource() override;
    HRESULT GetInputStem(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetOutputStem(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetSidechainStem(int32_t*) override { return E_NOTIMPL; }
    HRESULT ReceiveMessage(char*, uint32_t) override { return E_NOTIMPL; }
    HRESULT SetDisableHostInterruptPtr(void* function) override;
    HRESULT SetEnableHostInterruptPtr(void* function) override;
    // Hands back the very pointer it was given, null included, and leaves the record as it was; no
    // ownership changes.
    int32_t* RefreshInputPORTInfo(int32_t* info) override { return info; }
    int32_t* RefreshOutputPORTInfo(int32_t* info) override { return info; }

protected:
    ~TdmSupport() = default;

private:
    // The values index m_Offsets and m_OffsetSet, and kNumOffsets gives both their size. A new
    // offset has to go before it, or it would lie outside the arrays.
    enum Offset { kCoefs, kStates, kCode, kIdleCode, kNumOffsets };
    // The index must be 0 to 4, the slots of m_Words; the inline setters above pass exactly these.
    HRESULT setWord(int which, int32_t value);
    HRESULT setOffset(Offset which, int32_t value);
    int32_t getOffset(Offset which);
    // Static, because it needs only the caller's pointer and the value to store there.
    static HRESULT answer(int32_t* out, int32_t value);

    int32_t m_Words[5] = {};
    int32_t m_Offsets[kNumOffsets] = {};
    // A flag beside each value, because 0 is also a possible offset and could not by itself mean
    // "not set".
    bool m_OffsetSet[kNumOffsets] = {};
    tExecCallBack m_TdmExecCallBack = nullptr;
    // Only 32 bits wide, as SetExecCallBack receives it, while the context given to
    // ZerlaAlgorithmAccess::Init is pointer-sized. The two are separate members.
    int32_t m_TdmExecContext = 0;
    void* m_DisableHostInterrupt = nullptr;
    void* m_EnableHostInterrupt = nullptr;
};

class TdmAutomation : public ITdmAutomation, public ShellSite {
public:
    HRESULT GetControlCount(int32_t* out) override;
    HRESULT GetAutomatableCount(int32_t* out) override;
    HRESULT GetControlAutomationInfo(int32_t index, int32_t* info) override;
    int32_t GetControlName(int32_t index, int32_t length, char* name) override;
    HRESULT GetControlState(int32_t index, int32_t* state) override;
    HRESULT GetValueText(int32_t index, int32_t value, char* text) override;
    HRESULT SetControlValue(int32_t index, int32_t value) override;
    HRESULT SetAutomationCallback(int32_t index, intptr_t a, intptr_t b, bool automated,
                                  tAutoCallBack callback) override;
    int32_t IsControlAutomated(int32_t index) override;

protected:
    ~TdmAutomation() = default;

private:
    // Gives the methods above one place to turn a host's index into a controller. The panel's
    // container behind it is null while the object is being built.
    cCONTROLLER* control(int32_t index);
};

// The soft-synth adaptor. Every operation holds the shell object's lock.
class CZerlaSoftSynth : public IMfxNotify, public IMfxSoftSynth, public ShellSite {
public:
    // IMfxNotify
    HRESULT OnEvent(const MfxNotifyEvent* event) override;
    // IMfxSoftSynth
    HRESULT Connect(IUnknown* hostContext) override;
    HRESULT Disconnect() override;
    HRESULT Start(int32_t hostTime) override;
    HRESULT Reposition(int32_t from, int32_t to) override;
    HRESULT Stop(int32_t unused) override;
    HRESULT AddEvents(int32_t unused1, int32_t unused2, uint32_t tag, const MfxEventList* list) override;
    HRESULT AddMidiBytes(uint32_t tag, const MfxBufferList* list) override;
    HRESULT GetChannels(int32_t** channels, int32_t* count) override;
    HRESULT CheckBankPatch(int32_t bank, int32_t patch) override;
    // Gives the same answer as the check without names, since the name queries below have nothing
    // to offer.
    HRESULT CheckBankPatchNames(int32_t bank, int32_t patch) override { return CheckBankPatch(bank, patch); }
    HRESULT GetBankName(int32_t, char*) override { return E_NOTIMPL; }
    HRESULT GetPatchName(int32_t, int32_t, char*) override { return E_NOTIMPL; }
    HRESULT GetNoteName(int32_t, int32_t, int32_t, char*) override { return E_NOTIMPL; }
    HRESULT GetControllerName(int32_t, char*) override { return E_NOTIMPL; }
    HRESULT GetRpnName(int32_t, char*) override { return E_NOTIMPL; }

    // [streaming thread] Tempo following: the tempo in force at the stream
    // position (frames since the start plus the adaptor's base position)
    // reaches the algorithm when it changed. Nothing when not connected.
    void FollowTempo(int64_t framePosition);

    // A pending event, in samples from the stream's start.
    struct PendingEvent {
        // 64 bits, because a signed 32-bit count would overflow after 2147483647 samples, about
        // 12.4 hours at 48 kHz.
        int64_t sample;
        uint32_t tag;
        // The low four bits are zero, because the channel is stored apart: status byte 0x93 gives
        // kind 0x90, and its low nibble 3 selects the channel.
        uint8_t kind; // the status nibble: 0x80 off, 0x90 on, 0xA0 .. 0xE0
        uint8_t channel;
        int32_t value1;
        int32_t value2;
    };
    // Returns the list itself, not a copy. Adding an event may move its storage, so references and
    // iterators into it must not be kept while events can still arrive.
    const std::vector<PendingEvent>& GetPendingEvents() const { return m_Pending; }
    // The tempo map doubles as the sign of a connection, so it must be null whenever the adaptor
    // is not connected.
    bool IsConnected() const { return m_TempoMap != nullptr; }
    // Read by the streaming thread to count frames while the host plays.
    bool IsActive() const { return m_Active.load(); }

protected:
    CZerlaSoftSynth() = default;
    // Not defaulted as in the other classes: the adaptor holds raw interface pointers, which a
    // defaulted destructor would simply drop.
    ~CZerlaSoftSynth();

private:
    int64_t toSamples(int32_t hostTime);
    void queue(const PendingEvent& e);
    HRESULT acceptEvents() const;
    bool addShortMessage(int64_t sample, uint32_t tag, const uint8_t* bytes);

    IMfxTempoMap* m_TempoMap = nullptr;
    IMfxTimeConverter* m_TimeConverter = nullptr;
    // Added to the frames since the start to find the place in the host's time: with a base of
    // 96000, frame 48000 of the stream stands for sample 144000.
    int64_t m_BasePosition = 0;
    int64_t m_LoopOffset = 0;
    // Atomic, so the streaming thread can ask IsActive for each buffer without waiting for the
    // lock that the other operations hold.
    std::atomic<bool> m_Active{false};
    // Lets FollowTempo pass on a tempo only when it differs from the last one. It starts at 0, so
    // the first non-zero tempo counts as a change.
    int32_t m_LastTempo = 0;
    std::map<int32_t, std::vector<uint8_t>> m_Channels; // per channel: six bytes
    std::vector<PendingEvent> m_Pending;
};

#endif // K3_PLUGIN_SHELL_HOST_INTERFACES_H
