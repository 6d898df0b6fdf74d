// PresetChunkText.h - the whole-state text of an algorithm: both setups'
// parameter states and which setup is active, as a saved host project carries
// it (the host shell wraps it in the stream's binary record). One line each:
//
//   ZerlaChunk 1 <number of parameters>
//   active A|B
//   A <states of setup A>
//   B <states of setup B>          (only in a two-setup chunk)
//
// States are decimal, -1 for a parameter that is not stored. A one-setup
// chunk holds the active setup only.
//
// Free functions over plain values: no algorithm, no lock, safe on any
// thread. cALGORITHM::PreparePresetChunk and SetPresetChunk build and read
// the text through them.
#ifndef K3_FRAMEWORK_PRESET_CHUNK_TEXT_H
#define K3_FRAMEWORK_PRESET_CHUNK_TEXT_H

#include "ControlParam.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct sPresetChunkStates {
    EPluginSetup active = eSetupA;
    bool present[kNumSetups] = {false, false};
    // One state per parameter for each present setup.
    std::vector<int32_t> states[kNumSetups];
};

// The longest text ParsePresetChunkText reads.
constexpr size_t kPresetChunkTextMax = 64 * 1024;

// The text of `chunk` for `numParams` parameters: the present setups' lines,
// A before B. Every present vector must hold `numParams` states.
std::string BuildPresetChunkText(const sPresetChunkStates& chunk, size_t numParams);

// Reads `length` bytes of `text` (no terminator needed; a NUL inside is
// malformed). `numStates` holds each parameter's number of states, in index
// order: the text must name exactly that many parameters, and each stored
// state must be -1 or lie below the parameter's count (at least 1). Answers
// false for anything malformed, including a setup given twice, a missing
// active setup and a one-setup chunk for the inactive setup; `chunk` is
// then unspecified.
bool ParsePresetChunkText(const char* text, size_t length, std::span<const int32_t> numStates,
                          sPresetChunkStates& chunk);

#endif // K3_FRAMEWORK_PRESET_CHUNK_TEXT_H
