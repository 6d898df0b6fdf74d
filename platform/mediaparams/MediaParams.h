// MediaParams.h - the media-parameter automation interfaces a host uses to
// describe, set, automate and capture a plug-in's parameters, with the
// records they exchange. Byte layouts are those hosts rely on (envelope
// segments travel in arrays of 32-byte records); interface IDs are the
// published ones where hosts ask for them by ID. Declarations only: the
// plug-in implements the first four interfaces, the host the UI callback.
#ifndef K3_PLATFORM_MEDIAPARAMS_MEDIA_PARAMS_H
#define K3_PLATFORM_MEDIAPARAMS_MEDIA_PARAMS_H

#include "com/ComTypes.h"

#include <cstddef>
#include <cstdint>

// A parameter value as it crosses the interfaces.
using MP_DATA = float;
// The time-format word that goes with a time format; unused by reference time.
using MP_TIMEDATA = DWORD;
// Bits of MP_CAPS: which curve shapes a parameter's envelopes may use.
using MP_CAPS = DWORD;
// Bits of MP_ENVELOPE_SEGMENT::flags.
using MP_FLAGS = DWORD;

enum MP_TYPE : int32_t {
    MPT_INT = 0,
    MPT_FLOAT = 1,
    MPT_BOOL = 2,
    MPT_ENUM = 3,
};

// A segment's curve shape; the same bits describe a parameter's abilities.
enum MP_CURVE_TYPE : int32_t {
    MP_CURVE_JUMP = 0x1,
    MP_CURVE_LINEAR = 0x2,
    MP_CURVE_SQUARE = 0x4,
    MP_CURVE_INVSQUARE = 0x8,
    MP_CURVE_SINE = 0x10,
};
constexpr MP_CAPS MP_CAPS_CURVE_JUMP = MP_CURVE_JUMP;
constexpr MP_CAPS MP_CAPS_CURVE_LINEAR = MP_CURVE_LINEAR;
constexpr MP_CAPS MP_CAPS_CURVE_SQUARE = MP_CURVE_SQUARE;
constexpr MP_CAPS MP_CAPS_CURVE_INVSQUARE = MP_CURVE_INVSQUARE;
constexpr MP_CAPS MP_CAPS_CURVE_SINE = MP_CURVE_SINE;

// Where a segment starts from: its own start value, the value where the
// previous segment left off, or the parameter's neutral value.
constexpr MP_FLAGS MPF_ENVLP_STANDARD = 0x0;
constexpr MP_FLAGS MPF_ENVLP_BEGIN_CURRENTVAL = 0x1;
constexpr MP_FLAGS MPF_ENVLP_BEGIN_NEUTRALVAL = 0x2;

// IMediaParamsCapture flags: 1 = the user holds the control.
constexpr DWORD MP_CAPTURE_BY_USER = 0x1;

// Texts of MP_PARAMINFO are this many UTF-16 units, terminator included.
constexpr size_t MP_PARAMINFO_TEXT = 32;

struct MP_PARAMINFO {
    MP_TYPE mpType;
    MP_CAPS mopCaps;
    MP_DATA mpdMinValue;
    MP_DATA mpdMaxValue;
    MP_DATA mpdNeutralValue;
    WCHAR szUnitText[MP_PARAMINFO_TEXT];
    WCHAR szLabel[MP_PARAMINFO_TEXT];
};
static_assert(sizeof(MP_PARAMINFO) == 20 + 2 * 2 * MP_PARAMINFO_TEXT);
static_assert(offsetof(MP_PARAMINFO, szUnitText) == 20);

// One timed piece of an envelope; times in 100 ns units.
struct MP_ENVELOPE_SEGMENT {
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtEnd;
    MP_DATA valStart;
    MP_DATA valEnd;
    MP_CURVE_TYPE iCurve;
    MP_FLAGS flags;
};
static_assert(sizeof(MP_ENVELOPE_SEGMENT) == 32);
static_assert(offsetof(MP_ENVELOPE_SEGMENT, rtEnd) == 8);
static_assert(offsetof(MP_ENVELOPE_SEGMENT, valStart) == 16);
static_assert(offsetof(MP_ENVELOPE_SEGMENT, valEnd) == 20);
static_assert(offsetof(MP_ENVELOPE_SEGMENT, iCurve) == 24);
static_assert(offsetof(MP_ENVELOPE_SEGMENT, flags) == 28);

// Reference time, 100 ns units: the one time format the plug-in supports.
constexpr GUID GUID_TIME_REFERENCE = {0x93AD712B, 0xDAA0, 0x4FFE, {0xBC, 0x81, 0xB0, 0xCE, 0x50, 0x0F, 0xCD, 0xD9}};

constexpr GUID IID_IMediaParamInfo = {0x6D6CBB60, 0xA223, 0x44AA, {0x84, 0x2F, 0xA2, 0xF0, 0x67, 0x50, 0xBE, 0x6D}};
constexpr GUID IID_IMediaParams = {0x6D6CBB61, 0xA223, 0x44AA, {0x84, 0x2F, 0xA2, 0xF0, 0x67, 0x50, 0xBE, 0x6E}};
constexpr GUID IID_IMediaParamsSetUICallback = {
    0xF5011136, 0xC416, 0x48B9, {0x8C, 0x35, 0xE7, 0xC5, 0xF9, 0xAA, 0x6F, 0xDF}};
constexpr GUID IID_IMediaParamsCapture = {0x970FED79, 0x6DEB, 0x4EC4, {0xA6, 0xEE, 0xF7, 0x2C, 0x6B, 0xA5, 0x45, 0xCC}};
// Ours: the host hands its callback over directly and nobody asks for it by
// ID, but every interface carries one.
constexpr GUID IID_IMediaParamsUICallback = {
    0x43C2E881, 0xA765, 0x434C, {0xB3, 0x6E, 0xFC, 0xFF, 0x86, 0xBF, 0x3B, 0xD0}};

// Index errors: S_FALSE from the getters and SetParam; E_INVALIDARG from the
// format operations.
struct IMediaParamInfo : IUnknown {
    virtual HRESULT GetParamCount(DWORD* count) = 0;
    virtual HRESULT GetParamInfo(DWORD index, MP_PARAMINFO* info) = 0;
    // A CoTaskMemAlloc block the caller frees: label, units, then one text
    // per value, each terminated, and a final terminator.
    virtual HRESULT GetParamText(DWORD index, LPWSTR* text) = 0;
    virtual HRESULT GetNumTimeFormats(DWORD* count) = 0;
    virtual HRESULT GetSupportedTimeFormat(DWORD index, GUID* format) = 0;
    virtual HRESULT GetCurrentTimeFormat(GUID* format, MP_TIMEDATA* data) = 0;

protected:
    ~IMediaParamInfo() = default;
};

struct IMediaParams : IUnknown {
    virtual HRESULT GetParam(DWORD index, MP_DATA* value) = 0;
    virtual HRESULT SetParam(DWORD index, MP_DATA value) = 0;
    virtual HRESULT AddEnvelope(DWORD index, DWORD count, MP_ENVELOPE_SEGMENT* segments) = 0;
    virtual HRESULT FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) = 0;
    virtual HRESULT SetTimeFormat(GUID format, MP_TIMEDATA data) = 0;

protected:
    ~IMediaParams() = default;
};

// The host's: told when the user takes hold of, moves and lets go of a
// parameter's control.
struct IMediaParamsUICallback : IUnknown {
    virtual HRESULT ParamsBeginCapture(DWORD* indexes, DWORD count) = 0;
    virtual HRESULT ParamsEndCapture(DWORD* indexes, DWORD count) = 0;
    virtual HRESULT ParamsChanged(DWORD* indexes, DWORD count, MP_DATA* values) = 0;

protected:
    ~IMediaParamsUICallback() = default;
};

struct IMediaParamsSetUICallback : IUnknown {
    virtual HRESULT SetUICallback(IMediaParamsUICallback* callback) = 0;

protected:
    ~IMediaParamsSetUICallback() = default;
};

// A host that records automation marks the parameters it captures.
struct IMediaParamsCapture : IUnknown {
    virtual HRESULT BeginParamCapture(DWORD index, REFERENCE_TIME time, DWORD flags) = 0;
    virtual HRESULT EndParamCapture(DWORD index, REFERENCE_TIME time, DWORD flags) = 0;

protected:
    ~IMediaParamsCapture() = default;
};

#endif // K3_PLATFORM_MEDIAPARAMS_MEDIA_PARAMS_H
