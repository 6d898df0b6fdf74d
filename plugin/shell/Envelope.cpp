/*
 * Weights a segment's elapsed fraction for evaluateEnvelope, which handles linear itself: at f =
 * 0.5, square gives 0.25.
 */
#include "Envelope.h"

#include <cmath>

namespace k3 {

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

} // namespace k3
