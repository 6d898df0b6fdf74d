// PresetChunkText.cpp - building and reading the whole-state text.
#include "PresetChunkText.h"

#include <algorithm>
#include <sstream>

// Turns the states of an algorithm's setups into a short text and reads such a text back. The
// writer emits a header, the active setup and a line for each present setup; the reader takes the
// tokens in that same order and refuses the text at the first one that does not fit. It splits at
// any white space, so line breaks carry no meaning when reading. Nothing is kept between calls.
std::string BuildPresetChunkText(const sPresetChunkStates& chunk, size_t numParams)
{
    std::ostringstream o;
    o << "ZerlaChunk 1 " << numParams << "\n";
    o << "active " << (chunk.active == eSetupA ? 'A' : 'B') << "\n";
    for (int s = 0; s < kNumSetups; ++s) {
        if (!chunk.present[s])
            continue;
        o << (s == eSetupA ? 'A' : 'B');
        for (int32_t x : chunk.states[s])
            o << ' ' << x;
        o << "\n";
    }
    return o.str();
}

bool ParsePresetChunkText(const char* text, size_t length, std::span<const int32_t> numStates,
                          sPresetChunkStates& chunk)
{
    if (!text || length == 0 || length > kPresetChunkTextMax)
        return false;
    std::string t(text, length);
    if (t.find('\0') != std::string::npos)
        return false;
    std::istringstream in(t);
    std::string tok;
    auto next = [&](std::string& out) { return static_cast<bool>(in >> out); };
    // Leaves v alone on failure. The 12-character limit is tested before std::stoll, so the value
    // fits a long long and stoll cannot throw; a lone "-" is refused because no digit follows it.
    auto number = [&](long long& v) {
        std::string s;
        if (!next(s) || s.size() > 12)
            return false;
        size_t i = (s[0] == '-') ? 1 : 0;
        if (i == s.size() || s.find_first_not_of("0123456789", i) != std::string::npos)
            return false;
        v = std::stoll(s);
        return true;
    };
    long long version, count;
    if (!next(tok) || tok != "ZerlaChunk" || !number(version) || version != 1 || !number(count) ||
        count != static_cast<long long>(numStates.size()))
        return false;
    if (!next(tok) || tok != "active" || !next(tok) || (tok != "A" && tok != "B"))
        return false;
    // From here on chunk is being overwritten, so a later failure leaves it partly filled.
    chunk.active = tok == "A" ? eSetupA : eSetupB;
    chunk.present[0] = chunk.present[1] = false;
    while (next(tok)) {
        if (tok != "A" && tok != "B")
            return false;
        int s = tok == "A" ? eSetupA : eSetupB;
        if (chunk.present[s])
            return false;
        chunk.present[s] = true;
        chunk.states[s].clear();
        for (long long i = 0; i < count; ++i) {
            long long v;
            if (!number(v))
                return false;
            // A parameter with 4 states accepts -1 to 3; a count of 0 is raised to 1 and accepts
            // -1 and 0.
            if (v < -1 || v >= std::max<int32_t>(numStates[static_cast<size_t>(i)], 1))
                return false;
            chunk.states[s].push_back(static_cast<int32_t>(v));
        }
    }
    // A one-setup chunk holds the active setup only.
    const int active = chunk.active;
    if (!chunk.present[active] || (chunk.present[1 - active] && !(chunk.present[0] && chunk.present[1])))
        return false;
    return true;
}
