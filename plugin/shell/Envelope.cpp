#include "Envelope.h"

#include <algorithm>
#include <cmath>

namespace k3 {

int32_t mediaParamToState(float value, int32_t toggleStates)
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

float shapeEnvelope(MP_CURVE_TYPE curve, float f)
{
    switch (curve) {
    case MP_CURVE_SQUARE:
        return f * f;
    case MP_CURVE_INVSQUARE:
        return std::sqrt(f);
    case MP_CURVE_SINE:
        return float((std::sin(double(f) * 3.1415926535 - 1.57079632675) + 1.0) / 2.0);
    default:
        return f;
    }
}

EnvelopeStatus evaluateEnvelope(const MP_ENVELOPE_SEGMENT* segments, size_t count, REFERENCE_TIME t, float neutral,
                                float* value)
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
        const float k = shapeEnvelope(s.iCurve, float(done / span));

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
