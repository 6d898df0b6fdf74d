// Envelope.h - what automation makes of a host's values and envelopes,
// without any object around it: the conversion of a value to a parameter
// state and the evaluation of one parameter's segments at one time. Pure
// functions over caller data; they allocate nothing, so the streaming thread
// may call them under the automation lock.
#ifndef K3_PLUGIN_SHELL_ENVELOPE_H
#define K3_PLUGIN_SHELL_ENVELOPE_H

#include "mediaparams/MediaParams.h"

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
int32_t mediaParamToState(float value, int32_t toggleStates);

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
EnvelopeStatus evaluateEnvelope(const MP_ENVELOPE_SEGMENT* segments, size_t count, REFERENCE_TIME t, float neutral,
                                float* value);

} // namespace k3

#endif // K3_PLUGIN_SHELL_ENVELOPE_H
