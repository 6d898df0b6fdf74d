// IK3HostAccess.h - what a host that is not of the maker's family needs of a
// K3 filter besides streaming, presets and persistence: the parameters (their
// descriptions, values, texts, and changes of a state), the algorithm's name,
// the display refresh that the panel timer would drive, the held output peaks
// and over lights, and the stereo graph's points.
//
// Everything crosses as plain records: fixed-size, NUL-terminated char arrays
// (UTF-8, cut to fit), 32-bit integers and doubles; no pointer into the
// module's objects escapes, so a host links none of the module's code.
// Parameters are addressed by their index, 0 .. count - 1, in the order of
// the parameter resource; values are those of the active setup. As with the
// media-parameter interfaces, an index out of range answers S_FALSE and
// writes nothing.
//
// The IID is this system's own and never changes: hosts compile it in.
#ifndef K3_PLUGIN_SHELL_IK3HOSTACCESS_H
#define K3_PLUGIN_SHELL_IK3HOSTACCESS_H

#include "com/ComTypes.h"

#include <cstdint>

// {D715362C-F919-4484-A5FD-901ED50C1109}
inline constexpr GUID IID_IK3HostAccess = {0xD715362C, 0xF919, 0x4484, {0xA5, 0xFD, 0x90, 0x1E, 0xD5, 0x0C, 0x11, 0x09}};

// Room of every text field, terminator included.
inline constexpr uint32_t kK3HostTextChars = 64;
// The stereo graph's points: origin, left tip, right tip, origin, centre tip.
inline constexpr uint32_t kK3FieldPoints = 5;

// What does not change while the filter lives.
struct SK3ParamInfo {
    char name[kK3HostTextChars];  // the resource's name, "PARAM_WIDTH"
    char label[kK3HostTextChars]; // the panel's label, "Width"; "" when none
    char units[kK3HostTextChars]; // "dB", "Deg"; "" when none
    int32_t numStates;            // states 0 .. numStates - 1; 0: no state (the graph)
    int32_t defaultState;         // the initial state
    double minimum;               // real-world value of state 0
    double maximum;               // real-world value of state numStates - 1
    double resolution;            // the scale's step in real-world units
    int32_t savable;              // 1 when presets and saved states carry it
};

// The parameter now, in the active setup.
struct SK3ParamValue {
    int32_t state;
    double realWorld;
    char text[kK3HostTextChars]; // the display function's text, without units
};

// One output meter as its display shows it: the held peak and the over light.
struct SK3MeterPeak {
    double heldDb; // dB; -144 and below: silence
    int32_t over;  // 1: full scale was reached
};

// One graph point in the 1001 x 1001 square of the panel's graph (origin at
// (500, 0), the horizontal axis at half scale).
struct SK3FieldPoint {
    int32_t h;
    int32_t v;
};

struct IK3HostAccess : IUnknown {
    // [any host thread] The algorithm's name, "K3 - Shuffler", cut to capacity
    // - 1 bytes. E_POINTER for a null buffer, E_INVALIDARG for capacity 0.
    virtual HRESULT GetAlgorithmName(char* name, uint32_t capacity) = 0;

    // [any host thread] The number of parameters. E_POINTER for null.
    virtual HRESULT GetParamCount(uint32_t* count) = 0;
    // [any host thread] S_OK; S_FALSE for a bad index; E_POINTER for null.
    virtual HRESULT GetParamInfo(uint32_t index, SK3ParamInfo* info) = 0;
    // [any host thread] The current state, real-world value and display
    // text. S_OK; S_FALSE for a bad index; E_POINTER for null.
    virtual HRESULT GetParam(uint32_t index, SK3ParamValue* value) = 0;
    // [any host thread] The real-world value that `state` stands for (the
    // parameter is not changed). S_OK; S_FALSE for a bad index; E_INVALIDARG
    // for a state outside 0 .. numStates - 1; E_POINTER for null.
    virtual HRESULT GetStateValue(uint32_t index, int32_t state, double* realWorld) = 0;
    // [host thread, not the streaming thread] Sets the parameter's state in
    // the active setup as a panel control does: value, text, undo, the
    // coefficients reach the kernel before its next buffer, the persistent
    // state turns dirty. S_OK; S_FALSE for a bad index; E_INVALIDARG for a
    // state outside 0 .. numStates - 1 (nothing changes).
    virtual HRESULT SetParamState(uint32_t index, int32_t state) = 0;

    // [the thread that stands in for the panel timer; may be the streaming
    // thread between buffers] The periodic display refresh: reads the
    // kernel's meter words, updates meters and over lights and recomputes the
    // graph. A host that wants the meters to see every buffer refreshes after
    // each one. S_OK.
    virtual HRESULT RefreshDisplay() = 0;
    // [any host thread] The left and right output meters as the last refresh
    // left them. S_OK; S_FALSE when the component has no meters (MSXS),
    // nothing written; E_POINTER for null.
    virtual HRESULT GetMeterPeaks(SK3MeterPeak peaks[2]) = 0;
    // [any host thread] The graph's kK3FieldPoints points as the last
    // refresh left them. S_OK; S_FALSE when the component has no graph
    // (MSXS), nothing written; E_POINTER for null.
    virtual HRESULT GetFieldPoints(SK3FieldPoint points[kK3FieldPoints]) = 0;

    // Added after the first release, at the end so that the slots above keep
    // their places. [any host thread] The media-parameter index
    // (IMediaParams, IMediaParamInfo) through which a host automates the
    // parameter, or -1 when no automatable control leads it. S_OK; S_FALSE
    // for a bad index, nothing written; E_POINTER for null.
    virtual HRESULT GetMediaParamIndex(uint32_t index, int32_t* mediaParam) = 0;
    // [any host thread; allocates nothing, so an audio thread may ask] The
    // parameter's state in the active setup, without the value and text that
    // GetParam formats. S_OK; S_FALSE for a bad index, nothing written;
    // E_POINTER for null.
    virtual HRESULT GetParamState(uint32_t index, int32_t* state) = 0;
    // [the streaming thread, between kernel calls; a plug-in's audio thread]
    // Sets `count` parameters (indexes[i] to states[i]) as the module's own
    // automation envelopes do: the values, then one design per coefficient
    // group that changed, in the live block before this returns, so the
    // next kernel call hears them all. It takes only the short lock that
    // host and UI threads hold for copies and installs (never the one they
    // hold through a whole preset load or undo), allocates nothing and
    // records no undo; the value texts follow at the next RefreshDisplay or
    // GetParam. States are limited to the parameter's range; bad indexes and
    // states already held are skipped. S_OK; E_POINTER for a null array
    // with count > 0.
    virtual HRESULT SetParamStatesStreaming(const uint32_t* indexes, const int32_t* states, uint32_t count) = 0;
    // [the streaming thread; a plug-in's audio thread] RefreshDisplay
    // without waiting for a host or UI thread's parameter operation: S_OK
    // when refreshed; S_FALSE, with nothing done, while one is under way
    // (ask again at the next buffer: the kernel keeps the highest level
    // since the last reading, so the meters lose nothing).
    virtual HRESULT RefreshDisplayStreaming() = 0;

protected:
    ~IK3HostAccess() = default;
};

#endif // K3_PLUGIN_SHELL_IK3HOSTACCESS_H
