// PresetChunk.h - the binary wrapper around the framework's preset text
// (framework/PresetChunkText.h) in a saved host project. The layout reaches
// stored projects, so it is fixed to the byte: every integer is 32-bit
// little-endian.
//
//   0  S (chunk size, L + 32)     16 active setup (0 = A, 1 = B)
//   4  format (2; 3 also read)    20 L (text length without NUL)
//   8  record count (1)           24 tag 0x58507374 ("tsPX" in file order)
//  12  component code             28 text, its NUL, then 3 zero bytes
#ifndef K3_PLUGIN_SHELL_PRESET_CHUNK_H
#define K3_PLUGIN_SHELL_PRESET_CHUNK_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace k3 {

inline constexpr uint32_t kPresetChunkTag = 0x58507374;
inline constexpr uint32_t kPresetChunkFormat = 2;
inline constexpr size_t kPresetChunkHeader = 28;

// 32-bit little-endian words, as every integer of a saved stream is stored.
void putStreamWord(uint8_t* p, uint32_t v);
uint32_t getStreamWord(const uint8_t* p);

// An empty text gives an empty chunk (the stream then stores S = 0).
std::vector<uint8_t> buildPresetChunk(uint32_t componentCode, int32_t activeSetup, std::string_view text);

struct PresetChunkView {
    int32_t activeSetup;
    std::string_view text; // points into the parsed bytes
};

// Reads a chunk of `size` bytes. Answers nothing for a chunk this build does
// not recognise (wrong format or tag, or a text that would run past the end),
// so that a damaged project never reaches the parameters.
std::optional<PresetChunkView> parsePresetChunk(const uint8_t* data, size_t size);

// The body size a saved stream is padded to: room for 30 bytes of text per
// parameter plus 1024, in whole words, plus what the preset filter asks for.
uint32_t presetSizeMax(int numParams, long presetFilterExtra);

} // namespace k3

#endif // K3_PLUGIN_SHELL_PRESET_CHUNK_H
