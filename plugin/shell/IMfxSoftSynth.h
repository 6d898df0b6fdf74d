// IMfxSoftSynth.h - the soft-synth interfaces of a host family that delivers
// tempo and MIDI to its plug-ins, in the small form this module uses: the
// plug-in's IMfxNotify and IMfxSoftSynth, and the host's tempo map and time
// converter, which the plug-in asks the host's context for.
// Host time is in the host's ticks, 32 bits.
#ifndef K3_PLUGIN_SHELL_IMFXSOFTSYNTH_H
#define K3_PLUGIN_SHELL_IMFXSOFTSYNTH_H

#include "com/ComTypes.h"

#include <cstdint>

// {5BBDF239-3046-4DAA-8ADD-3B9373545B74}
inline constexpr GUID IID_IMfxSoftSynth = {0x5BBDF239, 0x3046, 0x4DAA, {0x8A, 0xDD, 0x3B, 0x93, 0x73, 0x54, 0x5B, 0x74}};
// {2BEC6D05-4302-409B-BA53-1590C428F71E}
inline constexpr GUID IID_IMfxNotify = {0x2BEC6D05, 0x4302, 0x409B, {0xBA, 0x53, 0x15, 0x90, 0xC4, 0x28, 0xF7, 0x1E}};
// {FF76F7C3-F166-11D1-A8E0-0000A0090DAF}
inline constexpr GUID IID_IMfxTempoMap = {0xFF76F7C3, 0xF166, 0x11D1, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};
// {FF94ABA0-4DF9-4120-947D-5E303E49B81F}
inline constexpr GUID IID_IMfxTimeConverter = {0xFF94ABA0, 0x4DF9, 0x4120, {0x94, 0x7D, 0x5E, 0x30, 0x3E, 0x49, 0xB8, 0x1F}};

// The host's tempo map. [host thread]
struct IMfxTempoMap : IUnknown {
    virtual int32_t TicksToMsecs(int32_t ticks) = 0;
    // The tempo in force at `ticks`, in hundredths of a beat per minute.
    virtual int32_t GetTempoAtTick(int32_t ticks) = 0;

protected:
    ~IMfxTempoMap() = default;
};

// The host's time converter (optional). [host thread]
struct IMfxTimeConverter : IUnknown {
    virtual int64_t TicksToSamples(int32_t ticks) = 0;
    virtual int32_t SamplesToTicks(int64_t samples) = 0;

protected:
    ~IMfxTimeConverter() = default;
};

// A per-channel notification: types 0 and 2 to 5 store `value` in byte
// `type` of the channel's record; type 1 clears `mask` in byte 1 and ORs in
// `value`.
struct MfxNotifyEvent {
    int32_t type;
    int32_t channel;
    uint8_t value;
    uint8_t mask;
};

// One event of an event list: a short MIDI message at a host time, with a
// duration for a note (0: none).
struct MfxEvent {
    int32_t time;
    int32_t duration;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};
struct MfxEventList {
    int32_t count;
    const MfxEvent* events;
};

// Raw short MIDI messages at host times.
struct MfxMidiBytes {
    int32_t time;
    uint8_t bytes[3];
};
struct MfxBufferList {
    int32_t count;
    const MfxMidiBytes* messages;
};

struct IMfxNotify : IUnknown {
    virtual HRESULT OnEvent(const MfxNotifyEvent* event) = 0; // 3

protected:
    ~IMfxNotify() = default;
};

struct IMfxSoftSynth : IUnknown {
    virtual HRESULT Connect(IUnknown* hostContext) = 0;                                             // 3
    virtual HRESULT Disconnect() = 0;                                                               // 4
    virtual HRESULT Start(int32_t hostTime) = 0;                                                    // 5
    virtual HRESULT Reposition(int32_t from, int32_t to) = 0;                                       // 6
    virtual HRESULT Stop(int32_t unused) = 0;                                                       // 7
    virtual HRESULT AddEvents(int32_t unused1, int32_t unused2, uint32_t tag, const MfxEventList* list) = 0; // 8
    virtual HRESULT AddMidiBytes(uint32_t tag, const MfxBufferList* list) = 0;                     // 9
    // A CoTaskMemAlloc array the caller frees.
    virtual HRESULT GetChannels(int32_t** channels, int32_t* count) = 0;                            // 10
    virtual HRESULT CheckBankPatch(int32_t bank, int32_t patch) = 0;                                // 11
    virtual HRESULT CheckBankPatchNames(int32_t bank, int32_t patch) = 0;                           // 12
    // Patch names, note names and the like: not offered. E_NOTIMPL.
    virtual HRESULT GetBankName(int32_t bank, char* name) = 0;                                      // 13
    virtual HRESULT GetPatchName(int32_t bank, int32_t patch, char* name) = 0;                      // 14
    virtual HRESULT GetNoteName(int32_t bank, int32_t patch, int32_t note, char* name) = 0;         // 15
    virtual HRESULT GetControllerName(int32_t controller, char* name) = 0;                          // 16
    virtual HRESULT GetRpnName(int32_t rpn, char* name) = 0;                                        // 17

protected:
    ~IMfxSoftSynth() = default;
};

#endif // K3_PLUGIN_SHELL_IMFXSOFTSYNTH_H
