// Envelope.h - what automation makes of a host's values and envelopes,
// without any object around it: the conversion of a value to a parameter
// state and the evaluation of one parameter's segments at one time. Pure
// functions over caller data; they allocate nothing, so the streaming thread
// may call them under the automation lock.
#ifndef K3_PLUGIN_SHELL_ENVELOPE_H
#define K3_PLUGIN_SHELL_ENVELOPE_H

#include "mediaparams/MediaParams.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace k3 {

// "Not set" for the capture and release times.
constexpr REFERENCE_TIME kNoTime = INT64_MAX;

// The state a host value stands for. toggleStates: the number of states of a
// toggle parameter, 0 for a continuous one (states 0..1000). A toggle value
// above its top state is read on the 0..1000 scale (1000 div (states - 1) per
// state), then rounded half up; the state is the value truncated toward zero,
// limited to what a 32-bit state can carry. The value must be finite.
// Inline, as is evaluateEnvelope: the streaming thread calls both for every
// automated parameter in every buffer.
inline int32_t mediaParamToState(float value, int32_t toggleStates)
{
    float x = value;
    if (toggleStates > 1) {
        const int32_t top = toggleStates - 1;
        if (x > float(top)) {
            // Hosts that know only the 0..1000 range send toggles on it too.
            const int32_t perState = 1000 / top;
            if (perState > 0)
                x = x / float(perState);
        }
        const float whole = std::floor(x);
        x = x - whole < 0.5f ? whole : std::ceil(x);
    }
    // Beyond any parameter's range, and out of reach of undefined conversions.
    x = std::clamp(x, -1.0e9f, 1.0e9f);
    return int32_t(x);
}

// Curve shape k(f) for f in 0..1: square f², inverse square √f, sine
// (sin(f·π − π/2) + 1) / 2; linear and any unknown curve f.
float shapeEnvelope(MP_CURVE_TYPE curve, float f);

enum class EnvelopeStatus {
    Value,    // *value holds what the parameter is to be set to
    Silent,   // nothing to play (empty): the record rests until its next envelope
    NotYet,   // nothing to set at this time, but the envelope plays later
};

// The value of `count` segments (in arrival order) at time t. The segment
// that applies is the last one appended that has started by t; before the
// first segment starts nothing is set, and the envelope plays once it does.
// Past its end a segment holds its end value; a jump holds it from its
// start; a segment that starts where it ends takes its end value. A segment
// flagged to begin at the neutral value starts from `neutral`; one flagged to
// begin at the current value starts where the latest earlier segment that
// has ended by t left off. A value that comes out non-finite (a host's NaN or
// infinity) sets nothing.
inline EnvelopeStatus evaluateEnvelope(const MP_ENVELOPE_SEGMENT* segments, size_t count, REFERENCE_TIME t,
                                       float neutral, float* value)
{
    if (segments == nullptr || count == 0)
        return EnvelopeStatus::Silent;
    // Hosts send in time order, so the segment in force is near the end.
    size_t i = count - 1;
    while (i > 0 && segments[i].rtStart > t)
        --i;
    const MP_ENVELOPE_SEGMENT& s = segments[i];
    if (s.rtStart > t)
        return EnvelopeStatus::NotYet;

    float result = s.valEnd;
    if (s.rtEnd > t && (s.iCurve & MP_CURVE_JUMP) == 0) {
        // rtStart <= t < rtEnd: both differences are positive and fit in 64
        // unsigned bits whatever the times, and the span is never zero.
        const double done = double(uint64_t(t) - uint64_t(s.rtStart));
        const double span = double(uint64_t(s.rtEnd) - uint64_t(s.rtStart));
        const float f = float(done / span);
        const float k = s.iCurve == MP_CURVE_LINEAR ? f : shapeEnvelope(s.iCurve, f);

        float from = s.valStart;
        if (s.flags & MPF_ENVLP_BEGIN_NEUTRALVAL)
            from = neutral;
        if ((s.flags & MPF_ENVLP_BEGIN_CURRENTVAL) && i > 0) {
            size_t j = i;
            while (j > 0 && segments[j].rtEnd > t)
                --j;
            if (segments[j].rtEnd <= t)
                from = segments[j].valEnd;
        }
        result = from + (s.valEnd - from) * k;
    }
    if (!std::isfinite(result))
        return EnvelopeStatus::NotYet;
    *value = result;
    return EnvelopeStatus::Value;
}

} // namespace k3

#endif // K3_PLUGIN_SHELL_ENVELOPE_H
