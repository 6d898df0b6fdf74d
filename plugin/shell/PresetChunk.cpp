/*
 * Wraps preset text in a 28-byte header and unwraps it again, both through the same bytewise word
 * helpers, so neither host byte order nor alignment affects the stored layout.
 */
#include "PresetChunk.h"

#include <cstring>

namespace k3 {

void putStreamWord(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t getStreamWord(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::vector<uint8_t> buildPresetChunk(uint32_t componentCode, int32_t activeSetup, std::string_view text)
{
    if (text.empty())
        return {};
    // 28 header bytes plus four that stay zero from the fill: a 5-character text gives 37 bytes,
    // not rounded to whole words.
    const size_t size = text.size() + 32;
    std::vector<uint8_t> chunk(size, 0);
    putStreamWord(&chunk[0], uint32_t(size));
    putStreamWord(&chunk[4], kPresetChunkFormat);
    putStreamWord(&chunk[8], 1);
    putStreamWord(&chunk[12], componentCode);
    putStreamWord(&chunk[16], uint32_t(activeSetup));
    putStreamWord(&chunk[20], uint32_t(text.size()));
    putStreamWord(&chunk[24], kPresetChunkTag);
    std::memcpy(&chunk[kPresetChunkHeader], text.data(), text.size());
    return chunk;
}

std::optional<PresetChunkView> parsePresetChunk(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < kPresetChunkHeader)
        return std::nullopt;
    const uint32_t format = getStreamWord(data + 4);
    if (format != 2 && format != 3)
        return std::nullopt;
    if (getStreamWord(data + 24) != kPresetChunkTag)
        return std::nullopt;
    const uint32_t length = getStreamWord(data + 20);
    // Subtracting cannot wrap, since size is at least 28 here; adding 28 to a huge stored length
    // could.
    if (length > size - kPresetChunkHeader)
        return std::nullopt;
    PresetChunkView view;
    view.activeSetup = int32_t(getStreamWord(data + 16));
    // Borrows the caller's bytes, which must outlive the view.
    view.text = std::string_view(reinterpret_cast<const char*>(data + kPresetChunkHeader), length);
    return view;
}

uint32_t presetSizeMax(int numParams, long presetFilterExtra)
{
    // Rounds up to a multiple of four: 3 parameters give 1114, hence 1116. The extra is added
    // unrounded.
    const uint32_t base = (uint32_t(30 * numParams + 1024) + 3u) & ~3u;
    return base + uint32_t(presetFilterExtra);
}

} // namespace k3
