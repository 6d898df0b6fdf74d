// Algorithm.h - cALGORITHM, the algorithm base of the framework: parameter
// records, the two setups with undo, coefficient and bypass images per setup,
// transfer buffers into the native shell's live blocks, flags, presets and
// chunks, meters. The plug-in's algorithm classes derive from it and answer
// the protected "Self" hooks.
//
// Threads and locks: parameter, preset, setup and display operations may come
// from the ui thread, the host's automation or persistence threads; they
// serialise on the algorithm's parameter lock, held for the whole operation
// (value texts, undo, state vectors, presets). The parameter values, the
// coefficient images and caches and their transfer into the live block are
// guarded by a second, short lock, the transfer lock: the one the streaming
// thread takes for envelope changes (SetParamStatesFromStream), and never
// the parameter lock. A host's coefficient design (one change, an undo, a
// whole image for a setup switch, a load or UpdateDSPCoefs) runs outside
// the transfer lock on a copy of the values taken under it, and is
// installed under it again; a group an envelope changed meanwhile is then
// designed again from the values held, so the end is that of one after the
// other. Order: parameter lock, transfer lock, shell lock; never the other
// way round. Every write into a live block goes through
// cNspShell::writeBlock, which checks the range and takes the shell's lock.
#ifndef K3_FRAMEWORK_ALGORITHM_H
#define K3_FRAMEWORK_ALGORITHM_H

#include "ComponentInfo.h"
#include "ControlParam.h"
#include "K3Kernel.h"
#include "PresetsManager.h"
#include "TransferBuffer.h"
#include "win/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class cNspShell;
class cCONTROLLER;

// The stream format as hosts describe it (the layout of WAVEFORMATEX).
#pragma pack(push, 1)
struct tWAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
struct tWAVEFORMATEXTENSIBLE {
    tWAVEFORMATEX Format;
    uint16_t wValidBitsPerSample;
    uint32_t dwChannelMask;
    uint8_t SubFormat[16]; // a GUID in its stored byte order
};
#pragma pack(pop)
static_assert(sizeof(tWAVEFORMATEX) == 18);
static_assert(sizeof(tWAVEFORMATEXTENSIBLE) == 40);
constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatIeeeFloat = 3;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// Word converters: one value into one processing word at `dest`; they answer
// the bytes written. The defaults store an IEEE single and an int32 (4 bytes).
using tWriteRealCoef = int32_t (*)(double value, void* dest);
using tWriteLongCoef = int32_t (*)(int32_t value, void* dest);
int32_t WriteRealCoefNative(double value, void* dest);
int32_t WriteLongCoefNative(int32_t value, void* dest);

// The most bytes a word converter may write per word.
constexpr int kMaxWordBytes = 8;

class cALGORITHM {
public:
    explicit cALGORITHM(const ZerlaComponentInfo& info);
    virtual ~cALGORITHM();
    cALGORITHM(const cALGORITHM&) = delete;
    cALGORITHM& operator=(const cALGORITHM&) = delete;

    // Second construction step, after the derived constructors ran: fills the
    // function maps, builds the parameter records from XPRM 1000, reads the
    // factory presets from XPST 1000, sizes the images and initialises both
    // setups (InitData). False with GetCreateError() when the component info
    // is invalid or a resource is missing or malformed; the object must then
    // be destroyed unused. [creating thread]
    bool FinishCreate();
    const std::string& GetCreateError() const { return m_CreateError; }
    bool IsCreated() const { return m_Created; }

    // Identity.
    const ZerlaComponentInfo& GetComponentInfo() const { return m_Info; }
    uint32_t GetComponentCode() const { return m_Info.componentCode; }
    uint32_t GetProcessCode() const { return m_Info.processCode; }
    HMODULE GetModule() const { return m_Info.module; }
    const std::string& GetAlgName() const { return m_AlgName; }
    long GetNumInputs() const { return m_NumInputs; }
    long GetNumOutputs() const { return m_NumOutputs; }
    long GetPanelTemplateId() const { return m_PanelTemplateId; }

    // The property page's side [ui thread]: the page size is what the page
    // reported first (0 by 0 until then; it outlives every page), the page
    // the property page showing this algorithm (not owned; null for none).
    int32_t GetPageWidth() const { return m_PageSize[0]; }
    int32_t GetPageHeight() const { return m_PageSize[1]; }
    void SetPageSize(int32_t width, int32_t height)
    {
        m_PageSize[0] = width;
        m_PageSize[1] = height;
    }
    void* GetPropertyPage() const { return m_pPropertyPage; }
    void SetPropertyPage(void* page) { m_pPropertyPage = page; }
    // Called when a page's panel window goes; a hook, nothing by default.
    void DestroyDefaultGUI(HWND window) { DestroyDefaultGUISelf(window); }
    long GetProductTitleStringId() const { return m_ProductTitleStringId; }
    uint32_t GetGenericPresetType() const { return m_GenericPresetType; }
    // The bound kernel function (null when none is bound) and its decorated name.
    K3ProcessFunc GetProcessFunc() const { return m_ProcessFunc; }
    const std::string& GetProcessFunctionName() const { return m_ProcessFunctionName; }

    // Parameters. Index errors answer null, -1 or nothing.
    int GetNumParams() const { return static_cast<int>(m_Params.size()); }
    sCONTROL_PARAM* GetParam(int index);
    const sCONTROL_PARAM* GetParam(int index) const;
    int FindParam(const std::string& name) const;
    int32_t GetParamState(int index) const;      // active setup
    double GetParamRealWorld(int index) const;   // active setup
    int32_t GetParamNumStates(int index) const;

    // Setups.
    EPluginSetup GetActiveSetup() const { return m_ActiveSetup.load(); }
    // Makes `setup` (0 or 1) active and installs its image into the live
    // block; false for any other value. [ui or host thread]
    bool ToggleActiveSetup(long setup);
    // Copies states, values, graph data and images of one setup to the other,
    // then lets the algorithm copy its caches (CopySetupSelf). If `to` is
    // active its image reaches the live block. [ui thread]
    bool CopySetup(long from, long to);
    bool CopySetupAtoB() { return CopySetup(eSetupA, eSetupB); }
    bool CopySetupBtoA() { return CopySetup(eSetupB, eSetupA); }

    // Coefficient images: the address of `word` in the setup's normal or
    // bypass image (word may be one past the last for end pointers); null
    // for a bad setup or word.
    uint8_t* GetPointerToCoef(long setup, long word);
    uint8_t* GetPointerToBypassCoef(long setup, long word);
    void SetDSPWordSize(long bytes); // 1..kMaxWordBytes
    long GetDSPWordSize() const { return m_WordSize; }
    long GetCoefsOfs() const { return 0; }
    long GetStatesOfs() const { return m_Info.coefs; }
    long GetCoefsNum() const { return m_Info.coefs; }
    long GetStatesNum() const { return m_Info.states; }
    long GetBufferTarget() const { return m_BufferTarget; }

    // The word converters; a host that runs the component elsewhere may
    // replace them (the writers advance by what they answer).
    tWriteRealCoef WriteRealCoef = WriteRealCoefNative;
    tWriteLongCoef WriteLongCoef = WriteLongCoefNative;

    // Transfer buffers. NewBuffer(kind, target, kind, first, count, 0) makes a
    // buffer for `count` words from `first` (framework numbering); null for a
    // range outside the component's block. It comes from a few blocks made
    // at creation, so the streaming thread allocates nothing; only a caller
    // holding more than those at once gets an allocated one. FreeBuffers
    // takes either kind back. SendBuffers installs it into the
    // live block of the bound shell under the shell's lock; false when no
    // shell is bound or the range does not fit. The receiver of a buffer
    // frees it with FreeBuffers. [any thread]
    BUFFER_HEADER* NewBuffer(long kind, long target, long kind2, long first, long count, long flags);
    bool SendBuffers(BUFFER_HEADER* buffer, long flags = 0);
    void FreeBuffers(BUFFER_HEADER* buffer);
    // A coefficient writer's send of `count` words from `first` (framework
    // numbering), copied from `words`, under the transfer lock. While
    // envelope changes are being made (SetParamStatesFromStream) they go
    // straight into the live block, marked as the newest as a sent buffer's
    // would be, and the answer is null: the streaming thread needs no buffer.
    // Otherwise the answer is a buffer holding them, for the writer's caller
    // to send (null when none can be made).
    BUFFER_HEADER* CoefsToSend(long first, const uint8_t* words, long count);

    // Flags. While process-active is clear the writers send nothing and the
    // meters rest. Switching bypass installs the bypass or the normal image
    // of the active setup into the live block. [host thread]
    void SetProcessActive(long active);
    bool IsProcessActive() const { return m_ProcessActive.load() != 0; }
    void SetBypass(bool bypass);
    bool IsBypass() const { return m_Bypass.load(); }
    bool IsNative() const { return m_Info.native; }

    // Accepts 16-bit integer PCM and 32-bit float (also as
    // WAVE_FORMAT_EXTENSIBLE with those subtypes), 1 to 8 channels, rates from
    // 1 to the component's MaxSampleRate. `formatSize`, when known, is the
    // size of the format block; an extensible format is read only as far as
    // it reaches. [host thread]
    bool CheckInputType(const tWAVEFORMATEX* format, size_t formatSize = 0) const;
    long GetSampleRate() const { return m_SampleRate.load(); }
    void ChangeSampleRate(long rate);
    // Processing delay in frames (0 for these components); settable so that a
    // host's delay compensation can be exercised.
    long GetThroughDelay() const { return m_ThroughDelay.load(); }
    void SetThroughDelay(long frames) { m_ThroughDelay.store(frames < 0 ? 0 : frames); }

    // Stream (re)start: installs the active image and, with resetStates, the
    // initial states (ResetStatesSelf) into the live blocks. [host or
    // streaming thread, before the kernel runs]
    void InitAlg(bool resetStates);
    // Every parameter of both setups back to its initial state, images
    // rebuilt, undo emptied. [creating or ui thread]
    void InitData();

    // One parameter change in the active setup: limits the state to the
    // parameter's range, brings its real-world value and text up to date,
    // records the old state for undo, runs UpdateParamSelf, tells the shell
    // (NotifyParamChange) and answers the coefficient buffer the algorithm
    // produced (null if none); the caller sends and frees it. An index out of
    // range changes nothing and answers null. Sent after a newer design of
    // the same words (an envelope change in between), the buffer leaves the
    // newer words in place. [ui or automation thread]
    BUFFER_HEADER* SetParamState(short param, int32_t state);
    // SetParamState, then sends and frees the buffer itself. False for a bad index.
    bool UpdateParam(short param, int32_t state);
    // The envelope changes of one buffer, from the streaming thread: each
    // state limited to its range, the real-world value brought up to date,
    // then one design per coefficient group that changed (the algorithm's
    // UpdateParamSelf for the last changed parameter of the group), sent into
    // the live block before this returns, so the kernel pass that follows
    // hears them all. States already held and bad indexes are skipped.
    // Takes only the transfer lock and allocates nothing; records no undo
    // (the host owns its automation); the value texts follow at the next
    // display refresh or RefreshValueText. Answers the number of parameters
    // changed. [streaming thread]
    struct sStreamChange {
        short param;
        int32_t state;
    };
    int SetParamStatesFromStream(const sStreamChange* changes, int count);
    // A coefficient design made outside the transfer lock, in the algorithm's
    // own layout (DesignFromSnapshotSelf).
    struct sDesignResult {
        alignas(16) unsigned char bytes[256];
    };
    // Brings the value text of `param` up to date when an envelope change
    // left it behind. [ui or host thread]
    void RefreshValueText(short param);
    // Recomputes all coefficients of the active setup from its parameters
    // (InitCoefsSelf, SetBypassCoefsSelf) and, with `send`, installs the image
    // into the live block. [any thread but streaming]
    void UpdateDSPCoefs(bool send);
    // Fills `states` (GetStatesNum words) with the initial kernel states.
    long GetInitialStates(char* states);

    // Loads a state vector (index order, -1 = not stored) into `setup` (-1 =
    // the active one): entries beyond `count` and -1 entries are skipped, as
    // are parameters that are not savable; a toggle state above its top state
    // is read as a position on the 0..1000 scale (2 gives state 0), any other
    // state is limited to its range. Answers 0, or 1 for a null vector, a
    // negative count or a bad setup (nothing changed). The caller then asks
    // for UpdateDSPCoefs(true). [ui or host thread]
    short LoadStatesFromBuffer(const int32_t* states, long count, long setup);
    // Loads the factory preset `index` (among those offered) into the active
    // setup; 0 on success, 1 for a bad index. [ui or host thread]
    short LoadFactoryPreset(long index);
    // The setup's state vector (-1 for parameters that are not savable).
    void SaveSetupToBuffer(std::vector<int32_t>& states, long setup) const;
    short LoadSetupFromBuffer(const std::vector<int32_t>& states, long setup);

    // The whole-state text (PresetChunkText.h): both setups' state vectors
    // and the active setup (or, with bothSetups false, the active setup's
    // vector only). Reads back exactly through SetPresetChunk and stays under
    // 1528 bytes. Answers false (and an empty text) only if the records are
    // missing.
    bool PreparePresetChunk(std::string& text, bool bothSetups);
    // Reads such a text: 0 on success; non-zero for anything malformed, in
    // which case no parameter changed. The caller then asks for
    // UpdateDSPCoefs(true). [host thread]
    long SetPresetChunk(const char* text, size_t length);

    // Multi-level undo of parameter changes and preset loads (up to
    // kUndoDepth steps). Undo answers false when there is nothing to undo;
    // UndoAll answers the number of steps undone. [ui thread]
    static constexpr size_t kUndoDepth = 256;
    bool Undo();
    int UndoAll();
    size_t GetUndoDepth() const;

    // The periodic display refresh: RefreshParamSelf for every parameter.
    // Answers how many parameters want a redraw. [ui thread, panel timer]
    long DoIdle(short force);
    // DoIdle for a thread that must not wait for a whole parameter
    // operation (a plug-in's audio thread): false, with nothing done, while
    // another thread holds the parameter lock. [streaming thread]
    bool TryDoIdle(short force);
    void RefreshParam(short param);

    // Meter reading for the display refresh: the live state word `meterId`
    // as a level, lowered to 0 in the live block under the shell's lock so
    // the next reading shows the peak since this one. When no kernel pass
    // happened since this meter's last reading, or nothing is bound, answers
    // `noReading` (native callers pass -1.0 and treat a negative answer as
    // "no new reading"; DSP-card callers pass 0.0). `count` must be 1.
    // [ui thread]
    double ReadVU(short meterId, short count, double noReading);

    // The control panel's window while it is open, 0 otherwise.
    HWND GetPluginWindow() const { return m_hWnd.load(); }
    void SetPluginWindow(HWND window) { m_hWnd.store(window); }

    // The lock that guards the live blocks (the bound shell gives its own).
    void SetCritSecObj(std::recursive_mutex* lock) { m_pShellLock = lock; }
    cNspShell* GetShell() const { return m_pShell; }
    // The shell whose live blocks the transfers reach (null: none), with its
    // lock. Called by cNspShell when it binds this algorithm and when it goes
    // away; takes the parameter lock. [host thread]
    void BindShell(cNspShell* shell);

    CPresetsManager& GetPresetsManager() { return m_PresetsManager; }
    const CPresetsManager& GetPresetsManager() const { return m_PresetsManager; }
    // The preset filter's answer to `query` (the host asks it when it sizes its
    // persistent state); the components here answer 0. [host thread]
    long QueryPresetFilter(long query, char* text, CPresetInfo* preset, long index)
    {
        return QueryPresetFilterSelf(query, text, preset, index);
    }

    // Panel: an algorithm may make a controller of its own for a layout type
    // name (answers the window class name and sets `controller`); the base
    // makes none and answers an empty name. The second undo is off unless a
    // layout's toolbar asks for it.
    virtual std::string CreateSpecificControls(const std::string& typeName, cCONTROLLER*& controller)
    {
        (void)typeName;
        controller = nullptr;
        return {};
    }
    void SetUndo2Active(bool active) { m_Undo2Active = active; }
    bool IsUndo2Active() const { return m_Undo2Active; }

protected:
    // The plug-in's hooks.
    virtual BUFFER_HEADER* ParamChangedSelf(short param, long state) = 0;
    virtual long InitCoefsSelf() = 0;
    virtual BUFFER_HEADER* ResetStatesSelf() = 0;
    virtual long RefreshParamSelf(short param) = 0;
    virtual long WriteInitialStatesSelf(char* states) = 0;
    virtual void SetBypassCoefsSelf() {}
    virtual void CopySetupSelf(long from, long to) { (void)from, (void)to; }
    virtual BUFFER_HEADER* UpdateParamSelf(short param, long state, double realWorld)
    {
        (void)realWorld;
        return ParamChangedSelf(param, state);
    }
    // Parameters whose changes one UpdateParamSelf call designs together
    // answer the same group: the hook for any of them designs the whole group
    // from the current values. The default puts every parameter in a group of
    // its own.
    virtual long GetCoefGroupSelf(short param) const { return param; }
    // A host change designs its group outside the transfer lock, so that the
    // streaming thread waits only for the copy: DesignFromSnapshotSelf designs
    // the group of `param` from `realWorld` (the active setup's real-world
    // values, one per parameter, taken under the transfer lock) into `result`
    // and touches nothing shared; false means no such design, and
    // UpdateParamSelf runs under the lock instead. InstallDesignSelf then
    // stores the result (design caches, image, redraw marks) under the
    // transfer lock and answers the buffer as UpdateParamSelf would; it runs
    // only when no envelope changed the group meanwhile. [host or ui thread]
    virtual bool DesignFromSnapshotSelf(short param, const double* realWorld, sDesignResult& result) const
    {
        (void)param, (void)realWorld, (void)result;
        return false;
    }
    virtual BUFFER_HEADER* InstallDesignSelf(short param, const sDesignResult& result)
    {
        (void)result;
        const sCONTROL_PARAM& p = m_Params[static_cast<size_t>(param)];
        return UpdateParamSelf(param, p.state[GetActiveSetup()], p.realWorld[GetActiveSetup()]);
    }
    // The same for a whole image (setup switches, preset and state loads,
    // UpdateDSPCoefs, undo of a setup's image): DesignImageFromSnapshotSelf
    // designs every group of a setup from `realWorld` (that setup's values)
    // and touches nothing shared; false means no such design, and the image
    // is rebuilt under the lock (InitCoefsSelf). InstallImageDesignSelf then
    // does what InitCoefsSelf does, with the designs already made, under the
    // transfer lock and with that setup active; SetBypassCoefsSelf follows
    // it, and any group an envelope changed meanwhile is designed again
    // under the lock (UpdateParamSelf). [host or ui thread]
    virtual bool DesignImageFromSnapshotSelf(const double* realWorld, sDesignResult& result) const
    {
        (void)realWorld, (void)result;
        return false;
    }
    virtual void InstallImageDesignSelf(const sDesignResult& result)
    {
        (void)result;
        InitCoefsSelf();
    }
    virtual long PrepareScaleFunctionsMapSelf(ScaleFunctionsMap& map) { (void)map; return 0; }
    virtual long PrepareDisplayFunctionsMapSelf(DisplayFunctionsMap& map) { (void)map; return 0; }
    virtual long PrepareGraphFunctionsMapSelf(GraphFunctionsMap& map) { (void)map; return 0; }
    virtual long QueryPresetFilterSelf(long query, char* text, CPresetInfo* preset, long index)
    {
        (void)query, (void)text, (void)preset, (void)index;
        return 0;
    }
    virtual long LoadFromPresetSelf(CPresetInfo* preset) { (void)preset; return 0; }
    virtual long SaveToPresetSelf(CPresetInfo* preset) { (void)preset; return 0; }
    // Where resources come from: the module's (type, id). Tests override it
    // to feed their own text.
    virtual CXMLElement LoadXMLResource(const char* type, int id, std::string* error);
    // Checks after the records exist (the plug-in compares them with its own
    // table); false with a sentence in `error` refuses creation.
    virtual bool ValidateParamsSelf(std::string& error) { (void)error; return true; }
    virtual void DestroyDefaultGUISelf(HWND window) { (void)window; }

    // For the derived constructors.
    void SetAlgName(const char* name) { m_AlgName = name ? name : ""; }
    void SetNumInputs(long n) { m_NumInputs = n; }
    void SetNumOutputs(long n) { m_NumOutputs = n; }
    void SetPanelTemplateId(long id) { m_PanelTemplateId = id; }
    void SetProductTitleStringId(long id) { m_ProductTitleStringId = id; }
    void SetGenericPresetType(uint32_t type) { m_GenericPresetType = type; }
    // Stores the decorated name and binds it through the shared loader;
    // answers the function (null when the library or the export is missing).
    K3ProcessFunc BindProcessFunction(const char* decoratedName);

    std::vector<sCONTROL_PARAM> m_Params;

private:
    struct UndoStep {
        EPluginSetup setup;
        std::vector<std::pair<short, int32_t>> oldStates;
    };

    void rebuildActiveImage();
    void installImageLocked();      // needs the parameter lock
    // A whole image designed outside the transfer lock. designImage needs
    // the parameter lock and not the transfer lock: it copies `setup`'s
    // values (and, if the setup is active, the group change counts) under
    // the transfer lock and designs from the copy. installImageDesign needs
    // both locks: it installs the design into the setup's image (making the
    // setup active only for the install) and designs again any group an
    // envelope changed since the copy; without a design it rebuilds the
    // image under the lock.
    struct ImageRun {
        EPluginSetup setup = eSetupA;
        bool designed = false;
        bool watchGroups = false; // the setup was active: envelopes may move it
    };
    ImageRun designImage(EPluginSetup setup);
    // SetPresetChunk's states, texts and active setup, before its image.
    long setChunkStates(const char* text, size_t length);
    void installImageDesign(const ImageRun& run);
    // Needs both locks: designs again, under them, every group whose change
    // count differs from `seen` (sized like m_GroupChanges), and sends it.
    void redesignMovedGroups(const std::vector<uint64_t>& seen);
    void setStateNoHooks(sCONTROL_PARAM& p, EPluginSetup setup, int32_t state);
    int32_t loadRule(const sCONTROL_PARAM& p, int32_t stored) const;
    // The undo history: a ring of kUndoDepth steps, each with room for every
    // parameter, made at creation so that a change on the streaming thread
    // allocates nothing. A step is gathered in m_UndoScratch and, when it
    // holds anything, swapped into the ring (the newest overwrites the
    // oldest). Needs the parameter lock.
    void prepareUndoStorage();
    UndoStep& beginUndo(EPluginSetup setup);
    void commitUndo();
    // Pre-allocated transfer buffers (see NewBuffer).
    void preparePool();
    BUFFER_HEADER* takePoolBuffer(long kind, long target, long first, long count);
    void notifyShell();
    void markText(short param, bool stale); // under the transfer lock
    // Design stamps (under the transfer lock): stampDesign gives a
    // coefficient buffer that leaves the lock unsent a fresh stamp and marks
    // its words with it; every send and install marks the words it writes.
    void stampDesign(BUFFER_HEADER* buffer);
    bool sendCoefsLocked(const BUFFER_HEADER* buffer, size_t firstWord, size_t byteOffset);
    void markCoefWords(size_t first, size_t count, uint64_t stamp);

    ZerlaComponentInfo m_Info;
    std::string m_AlgName;
    std::string m_CreateError;
    bool m_Created = false;
    long m_NumInputs = 2, m_NumOutputs = 2;
    long m_PanelTemplateId = 0;
    int32_t m_PageSize[2] = {0, 0};
    void* m_pPropertyPage = nullptr;
    long m_ProductTitleStringId = 0;
    uint32_t m_GenericPresetType = 0;
    std::string m_ProcessFunctionName;
    K3ProcessFunc m_ProcessFunc = nullptr;

    std::atomic<EPluginSetup> m_ActiveSetup{eSetupA};
    bool m_ImageStale[kNumSetups] = {false, false};
    long m_WordSize = 4;
    long m_BufferTarget = 0;
    std::vector<uint8_t> m_Coef[kNumSetups];
    std::vector<uint8_t> m_BypassCoef[kNumSetups];

    std::atomic<long> m_ProcessActive{0};
    std::atomic<bool> m_Bypass{false};
    std::atomic<long> m_SampleRate{44100};
    std::atomic<long> m_ThroughDelay{0};
    std::atomic<HWND> m_hWnd{nullptr};

    // DoIdle's work, under both locks.
    long doIdleLocked(short force);

    // Takes the parameter lock, then the transfer lock.
    struct ParamGuard {
        explicit ParamGuard(const cALGORITHM& a) : param(a.m_ParamLock), transfer(a.m_TransferLock) {}
        std::lock_guard<std::recursive_mutex> param;
        std::lock_guard<std::recursive_mutex> transfer;
    };

    mutable std::recursive_mutex m_ParamLock;
    mutable std::recursive_mutex m_TransferLock;
    // Per parameter: 1 while an envelope change has left its value text
    // behind (under the transfer lock).
    std::vector<uint8_t> m_TextStale;
    // SetParamStatesFromStream's scratch: the last changed parameter of each
    // group (sized at creation; under the transfer lock).
    std::vector<std::pair<long, short>> m_StreamGroups;
    // Set while SetParamStatesFromStream makes its changes (under the
    // transfer lock): the writers send their words at once (CoefsToSend).
    bool m_StreamSending = false;
    // Per parameter: the lowest parameter of its coefficient group, and per
    // such slot a count of envelope changes to the group (under the transfer
    // lock; sized at creation). A host design made outside the lock is
    // installed only if its group's count did not move meanwhile.
    std::vector<short> m_GroupSlot;
    std::vector<uint64_t> m_GroupChanges;
    // The host design's inputs (under the parameter lock; sized at creation).
    std::vector<double> m_DesignInputs;
    // A host's designs of several groups (undo) and of a whole image, made
    // outside the transfer lock (under the parameter lock; sized at
    // creation): per group the last changed parameter, the group's change
    // count at the copy, whether a design was made, and the design.
    struct HostGroup {
        short param = 0;
        bool designed = false;
        uint64_t seen = 0;
    };
    std::vector<HostGroup> m_HostGroups;
    std::vector<sDesignResult> m_HostResults;
    std::vector<uint64_t> m_ImageSeen;
    sDesignResult m_ImageDesign{};
    // Per live coefficient word: the stamp of the newest design or install
    // aimed at it, so that a design sent after a newer one leaves the newer
    // words in place (under the transfer lock; sized at creation).
    std::vector<uint64_t> m_CoefStamp;
    uint64_t m_LastStamp = 0;
    std::recursive_mutex* m_pShellLock = nullptr;
    cNspShell* m_pShell = nullptr;
    std::vector<uint32_t> m_VuSeen; // per state word: the shell's pass count at the last reading

    std::vector<UndoStep> m_Undo; // kUndoDepth slots
    size_t m_UndoNext = 0;        // the slot the next step goes to
    size_t m_UndoCount = 0;       // steps held, newest just before m_UndoNext
    UndoStep m_UndoScratch{eSetupA, {}};

    // Transfer-buffer pool: kPoolSlots blocks of m_PoolStride bytes, each
    // big enough for the larger of the two blocks at the widest word.
    static constexpr int kPoolSlots = 4;
    std::unique_ptr<uint8_t[]> m_Pool;
    size_t m_PoolStride = 0;
    std::atomic<bool> m_PoolBusy[kPoolSlots] = {};
    bool m_Undo2Active = false;
    CPresetsManager m_PresetsManager;
};

#endif // K3_FRAMEWORK_ALGORITHM_H
