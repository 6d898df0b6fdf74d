// SavedState.cpp
#include "SavedState.h"

#include <algorithm>
#include <cstdlib>

namespace k3host {

namespace {

// Reads a saved state in two passes, then predicts and checks what loading it does.
// readStateStream takes the bytes apart by version into a StateStream, and readStateSettings turns
// that into a StateSetups after checking it against the parameter list. expectedSetups lays those
// settings over the setups held before the load, and setupsDiffer compares its result with the
// setups held afterwards. The reading steps report through StateProblem, whose default value means
// success, so they end with an empty return value.
constexpr size_t kHeaderBytes = 24;      // 12 UTF-16LE characters
constexpr size_t kHeaderDigits = 11;     // "%011d"
// Counted from the chunk's start, which lies after the size word: seven 32-bit words precede the
// text.
constexpr size_t kChunkHeaderBytes = 28; // up to the text
constexpr uint32_t kChunkTag = 0x58507374;
// The module reads no settings text longer than this.
constexpr size_t kMaxTextBytes = 64 * 1024;

// Assembles the value byte by byte, so it needs neither an aligned pointer nor a little-endian
// host. The bytes 02 00 00 00 give 2. The caller must have checked that four bytes are there.
uint32_t wordAt(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

StateProblem problem(StateProblem::Kind kind, std::string detail) { return {kind, std::move(detail)}; }

StateProblem damaged(std::string detail) { return problem(StateProblem::Damaged, std::move(detail)); }

const char* setupName(int s) { return s == 0 ? "A" : "B"; }

// "%011d " as 12 UTF-16LE characters: eleven digits, the first of which may
// be a minus sign, and a blank. Every writer of the stream writes exactly
// that; the module's reader takes more, but nothing else is a saved state.
bool readHeader(const std::vector<uint8_t>& bytes, int& version)
{
    if (bytes.size() < kHeaderBytes)
        return false;
    std::string text;
    for (size_t i = 0; i < kHeaderBytes / 2; ++i) {
        // The high byte of each UTF-16LE unit has to be zero, which lets the low byte alone stand
        // for the character.
        if (bytes[2 * i + 1] != 0)
            return false;
        text += char(bytes[2 * i]);
    }
    if (text[kHeaderDigits] != ' ')
        return false;
    const size_t first = text[0] == '-' ? 1 : 0;
    // The search has to stop exactly at the blank; an earlier stop means a character that is no
    // digit. "00000000002 " stops at 11 and gives 2; "-0000000001 " passes as well and gives -1, a
    // version readStateStream then refuses.
    if (text.find_first_not_of("0123456789", first) != kHeaderDigits)
        return false;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    // Eleven digits reach 99999999999, which fits long long but not int, so the range is tested
    // before the cast.
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    version = int(v);
    return true;
}

StateProblem readChunk(const std::vector<uint8_t>& bytes, StateStream& out)
{
    // Cannot wrap below zero: readHeader has already required kHeaderBytes bytes.
    const size_t body = bytes.size() - kHeaderBytes;
    if (body < 4)
        return problem(StateProblem::Truncated, "it ends before its chunk size");
    const uint32_t size = wordAt(&bytes[kHeaderBytes]);
    // Subtracting 4 from body, known to be at least 4, avoids the overflow that adding 4 to an
    // arbitrary size could cause. Bytes left over after the chunk are accepted.
    if (size > body - 4)
        return problem(StateProblem::Truncated, "its chunk claims " + std::to_string(size) + " bytes, only " +
                                                    std::to_string(body - 4) + " follow");
    if (size == 0)
        return damaged("its chunk is empty");
    // The field reads below and the subtraction in the length check both depend on this minimum; a
    // smaller size would wrap there.
    if (size < kChunkHeaderBytes)
        return damaged("its chunk of " + std::to_string(size) + " bytes is shorter than a chunk header");
    const uint8_t* chunk = &bytes[kHeaderBytes + 4];
    const uint32_t format = wordAt(chunk + 4);
    if (format != 2 && format != 3)
        return damaged("its chunk has format " + std::to_string(format) + " (2 or 3 expected)");
    if (wordAt(chunk + 24) != kChunkTag)
        return damaged("its chunk lacks the tag 'tsPX'");
    // With a chunk of 40 bytes, 12 remain after the header, so the length may be 11 at most and
    // the NUL then sits at byte 39. A chunk of exactly 28 bytes fails for every length.
    const uint32_t length = wordAt(chunk + 20);
    // The text is followed by its NUL inside the chunk: a length that does
    // not lead to it would cut the text short or read past it.
    if (length >= size - kChunkHeaderBytes || chunk[kChunkHeaderBytes + length] != 0)
        return damaged("its settings text does not end where its length (" + std::to_string(length) + " bytes) says");
    // Filled in only after the last check, so a refused chunk leaves these fields at their
    // defaults. The active setup is kept as it stands, even when it is neither 0 nor 1;
    // readStateSettings and expectedSetups ignore such values.
    out.componentCode = wordAt(chunk + 12);
    out.activeSetup = int32_t(wordAt(chunk + 16));
    out.text.assign(reinterpret_cast<const char*>(chunk + kChunkHeaderBytes), length);
    return {};
}

// The settings text's words, split where the module's reader splits them
// (blanks, tabs, line ends, vertical tabs, form feeds).
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    const char* blanks = " \t\n\v\f\r";
    // When a word runs to the end of the text, `at` becomes npos, and the next search from there
    // finds nothing and ends the loop.
    while ((at = text.find_first_not_of(blanks, at)) != std::string::npos) {
        const size_t end = text.find_first_of(blanks, at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return out;
}

// A whole number as the module reads one: at most 12 characters, an
// optional minus sign, then digits.
bool wholeNumber(const std::string& w, long long& v)
{
    // The length limit also keeps strtoll far from overflow.
    if (w.empty() || w.size() > 12)
        return false;
    const size_t first = w[0] == '-' ? 1 : 0;
    // A lone minus sign is refused here, and so is a leading plus sign.
    if (first == w.size() || w.find_first_not_of("0123456789", first) != std::string::npos)
        return false;
    v = std::strtoll(w.c_str(), nullptr, 10);
    return true;
}

// Takes the words strictly in order: the opening word and version, the count, the active setup,
// then the blocks of states, A and B in either order. `out` is reset once the opening part has
// passed and may be half filled when a later check fails, so it counts only on success.
StateProblem readText(const std::string& text, const std::vector<StateParam>& params, StateSetups& out)
{
    if (text.empty())
        return damaged("its settings text is empty");
    if (text.size() > kMaxTextBytes)
        return damaged("its settings text is longer than " + std::to_string(kMaxTextBytes) + " bytes");
    // readChunk tests only the byte at the text's end, so a NUL further inside gets as far as
    // this.
    if (text.find('\0') != std::string::npos)
        return damaged("its settings text holds a NUL byte");
    const std::vector<std::string> w = words(text);
    size_t at = 0;
    // Past the last word this gives an empty string, which matches no keyword and is no whole
    // number, so the checks below refuse a text that stops early without testing the bounds.
    const auto next = [&]() -> std::string { return at < w.size() ? w[at++] : std::string(); };
    long long version = 0, count = 0;
    if (next() != "ZerlaChunk" || !wholeNumber(next(), version) || version != 1)
        return damaged("its settings text does not begin with 'ZerlaChunk 1'");
    const std::string countWord = next();
    if (!wholeNumber(countWord, count))
        return damaged("its parameter count '" + countWord + "' is not a number");
    // States carry no names and are matched to parameters by position, so the count must agree
    // exactly.
    if (count != static_cast<long long>(params.size()))
        return damaged("it holds " + std::to_string(count) + " parameters, the component has " +
                       std::to_string(params.size()));
    // The two variables are initialised from left to right, so the keyword is taken before its
    // value.
    const std::string activeWord = next(), active = next();
    if (activeWord != "active" || (active != "A" && active != "B"))
        return damaged("its active setup '" + active + "' is not A or B");
    out = StateSetups{};
    out.active = active == "A" ? 0 : 1;
    while (at < w.size()) {
        const std::string setup = next();
        if (setup != "A" && setup != "B")
            return damaged("it holds states of setup '" + setup + "' (A or B expected)");
        const int s = setup == "A" ? 0 : 1;
        // A second block would append its states behind the first one's and break the match
        // between index and parameter.
        if (out.present[s])
            return damaged("it holds setup " + setup + " twice");
        out.present[s] = true;
        for (const StateParam& p : params) {
            // Catches a last block that is too short. A short block followed by another setup
            // fails below instead, because the letter "B" is read as a state.
            if (at == w.size())
                return damaged("setup " + setup + " ends before the state of " + p.name);
            const std::string word = next();
            long long v = 0;
            if (!wholeNumber(word, v))
                return damaged("the state '" + word + "' of " + p.name + " in setup " + setup +
                               " is not a whole number");
            // A parameter with 101 states allows up to 100. One with no states is treated as
            // having one, so 0 and -1 pass for it.
            const int32_t last = std::max<int32_t>(p.numStates, 1) - 1;
            if (v < -1 || v > last)
                return damaged("the state " + word + " of " + p.name + " in setup " + setup +
                               " is out of range (0.." + std::to_string(last) + ", or -1)");
            out.states[s].push_back(int32_t(v));
        }
    }
    if (!out.present[out.active])
        return damaged(std::string("it holds no states for its active setup ") + setupName(out.active));
    // The active setup is known to be present here, so this is true exactly when the other one is
    // missing.
    out.intoActive = !(out.present[0] && out.present[1]);
    return {};
}

// Slot 0 only holds the states for the time being: intoActive makes expectedSetups send them to
// whichever setup is active.
StateProblem readVersionZero(const StateStream& stream, const std::vector<StateParam>& params, StateSetups& out)
{
    if (stream.states.empty())
        return damaged("it holds no states");
    if (stream.states.size() > params.size())
        return damaged("it holds " + std::to_string(stream.states.size()) + " states, the component has " +
                       std::to_string(params.size()) + " parameters");
    out = StateSetups{};
    out.present[0] = true;
    out.intoActive = true;
    // A stream may hold fewer states than there are parameters. Five states for seven parameters
    // leave the last two at -1, not stored.
    out.states[0].assign(params.size(), -1);
    for (size_t i = 0; i < stream.states.size(); ++i) {
        const int32_t v = stream.states[i];
        const StateParam& p = params[i];
        // What stands here for a parameter that is not savable is ignored, even a value out of
        // range.
        if (v == -1 || !p.savable)
            continue;
        // The parameter's own range is tested first, since it overlaps the 0..1000 scale. With 11
        // states, 7 stays 7, 500 becomes kStateMapped, and 1001 or -3 is refused.
        if (v >= 0 && v < p.numStates)
            out.states[0][i] = v;
        else if (v >= 0 && v <= 1000)
            out.states[0][i] = kStateMapped;
        else
            return damaged("the state " + std::to_string(v) + " of " + p.name + " is out of range (0.." +
                           std::to_string(std::max(p.numStates, 1) - 1) + ")");
    }
    return {};
}

} // namespace

StateProblem readStateStream(const std::vector<uint8_t>& bytes, StateStream& out)
{
    out = StateStream{};
    if (!readHeader(bytes, out.version))
        return problem(StateProblem::NotAState, "");
    if (out.version == 2)
        return readChunk(bytes, out);
    if (out.version != 0)
        return problem(StateProblem::NotAState, "it holds stream version " + std::to_string(out.version) +
                                                    ", which this k3 does not read");
    const size_t body = bytes.size() - kHeaderBytes;
    // Ten bytes after the header hold states 0 and 1 and half of state 2, so the message names
    // parameter 2. No bytes at all pass here and are refused by readVersionZero.
    if (body % 4 != 0)
        return problem(StateProblem::Truncated,
                       "it ends inside the state of parameter " + std::to_string(body / 4));
    for (size_t at = kHeaderBytes; at < bytes.size(); at += 4)
        out.states.push_back(int32_t(wordAt(&bytes[at])));
    return {};
}

StateProblem readStateSettings(const StateStream& stream, const std::vector<StateParam>& params, StateSetups& out)
{
    if (stream.version == 0)
        return readVersionZero(stream, params, out);
    // A StateProblem converts to true when there is a problem, so this returns early on failure.
    if (StateProblem p = readText(stream.text, params, out))
        return p;
    // A two-setup chunk names its active setup twice; a header that says 0
    // or 1 wins, so a disagreement means one of them was damaged.
    if (!out.intoActive && (stream.activeSetup == 0 || stream.activeSetup == 1) &&
        stream.activeSetup != out.active)
        return damaged(std::string("its chunk makes setup ") + setupName(stream.activeSetup) +
                       " active, its text setup " + setupName(out.active));
    return {};
}

StateSetups expectedSetups(const StateStream& stream, const StateSetups& settings, const StateSetups& before)
{
    // Starting from the old setups keeps whatever the stream does not store.
    StateSetups e = before;
    for (int s = 0; s < 2; ++s) {
        if (!settings.present[s])
            continue;
        // The destination is the setup active before the load. A text with only setup B, loaded
        // while A is active, changes the states of A.
        const int dest = settings.intoActive ? before.active : s;
        const std::vector<int32_t>& from = settings.states[s];
        std::vector<int32_t>& to = e.states[dest];
        for (size_t i = 0; i < from.size() && i < to.size(); ++i)
            if (from[i] != -1)
                to[i] = from[i] == kStateMapped ? -1 : from[i];
    }
    // A header value other than 0 or 1 leaves the choice to a two-setup text; with a one-setup
    // text the active setup then stays as it was.
    if (stream.version == 2 && (stream.activeSetup == 0 || stream.activeSetup == 1))
        e.active = stream.activeSetup;
    else if (!settings.intoActive)
        e.active = settings.active;
    return e;
}

std::string setupsDiffer(const StateSetups& expected, const StateSetups& after, const std::vector<StateParam>& params)
{
    for (int s = 0; s < 2; ++s) {
        const std::vector<int32_t>& e = expected.states[s];
        const std::vector<int32_t>& a = after.states[s];
        for (size_t i = 0; i < params.size() && i < e.size(); ++i) {
            // Covers both states that were never stored and mapped ones, which expectedSetups
            // turned into -1.
            if (e[i] == -1 || !params[i].savable)
                continue;
            // A state missing from `after` counts as a difference and is reported as "(none)".
            if (i >= a.size() || a[i] != e[i])
                return params[i].name + " of setup " + setupName(s) + " is state " +
                       (i < a.size() ? std::to_string(a[i]) : std::string("(none)")) + ", not " +
                       std::to_string(e[i]);
        }
    }
    // Compared last, so a differing state is reported before a differing active setup.
    if (after.active != expected.active)
        return std::string("setup ") + setupName(after.active) + " is active, not " + setupName(expected.active);
    return "";
}

} // namespace k3host
