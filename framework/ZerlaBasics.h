// ZerlaBasics.h - the framework's helpers that need nothing else: the
// four-character code and the two conversions the coefficient design relies
// on. Header only, so that the coefficient design and the command-line host
// use the framework's own definitions without linking the framework.
// Pure; safe on any thread.
#ifndef K3_FRAMEWORK_ZERLA_BASICS_H
#define K3_FRAMEWORK_ZERLA_BASICS_H

#include <cmath>
#include <cstdint>
#include <numbers>

// A four-character code: the first character is the most significant byte,
// so 'N','I','D','S' reads back as "NIDS" in a hex dump of the value.
constexpr uint32_t ZFourCC(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

// 10^(dB / 20).
inline double ZDbToAmplitude(double db)
{
    return std::pow(10.0, db / 20.0);
}

// 2 pi F / rate, in radians per sample.
inline double ZFrequencyToAngle(double frequencyHz, double sampleRate)
{
    return 2.0 * std::numbers::pi * frequencyHz / sampleRate;
}

#endif // K3_FRAMEWORK_ZERLA_BASICS_H
