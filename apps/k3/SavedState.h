// SavedState.h - a saved state as a host can read it without the module's
// code: the stream's layout and what its settings text sets. k3 reads a state
// file this way before handing it to the module, because the module answers
// S_OK for a stream it skips (a version or chunk it does not recognise, a
// text it refuses) and applies nothing; and it reads the module's own stream
// again after the load, to tell whether the settings arrived.
//
// The stream (every integer 32-bit little-endian):
//   version header  12 UTF-16LE characters, "%011d " (24 bytes)
//   version 0       one state per parameter, as many as are there
//   version 2       chunk size S, then the chunk:
//     0 S   4 format (2; 3 also read)   8 record count   12 component code
//     16 active setup (0 = A, 1 = B)   20 text length L   24 tag "tsPX"
//     28 the text, its NUL, then zero bytes to the stream's fixed length
// The text: "ZerlaChunk 1 <parameters>", "active A|B", then a line of
// states per setup, "A <states>" and (in a two-setup chunk) "B <states>";
// -1 stands for a parameter that is not stored.
#ifndef K3_APPS_SAVED_STATE_H
#define K3_APPS_SAVED_STATE_H

#include <cstdint>
#include <string>
#include <vector>

namespace k3host {

// What a stream's layout holds, before anything reads its text.
struct StateStream {
    int version = -1;
    // Version 0: the states present, in parameter order.
    std::vector<int32_t> states;
    // Version 2: the chunk's fields and its settings text.
    uint32_t componentCode = 0;
    int32_t activeSetup = -1;
    std::string text;
};

// A state of version 0 outside its parameter's range that the module maps
// (a position on a 0..1000 scale): what it becomes is the module's call.
inline constexpr int32_t kStateMapped = -2;

// The settings a stream carries, or a component holds.
struct StateSetups {
    int active = 0; // 0 = A, 1 = B
    bool present[2] = {false, false};
    std::vector<int32_t> states[2]; // per parameter; -1: not stored; kStateMapped
    // The states have no setup of their own (version 0, a one-setup chunk):
    // they go into the setup that is active when they are loaded.
    bool intoActive = false;
};

// One parameter as a saved state concerns it.
struct StateParam {
    std::string name;
    int32_t numStates = 0;
    bool savable = true;
};

// Why a stream cannot be loaded; kind None: it can.
struct StateProblem {
    enum Kind { None, NotAState, Truncated, Damaged };
    Kind kind = None;
    std::string detail; // "the chunk claims 169 bytes, 40 remain"
    explicit operator bool() const { return kind != None; }
};

// Reads the layout of a whole stream (a file's bytes). Refuses what no
// writer of it writes: a header of another form, a version other than 0 and
// 2, a stream that ends inside a state or a field, a chunk whose format, tag
// or text length does not fit.
StateProblem readStateStream(const std::vector<uint8_t>& bytes, StateStream& out);

// The settings of a stream read by readStateStream, checked against the
// component's parameters by the rules the module reads them with: a chunk's
// text names the parameter count, setups A and B only, and every state is a
// whole number from -1 to the parameter's last state; version 0 holds at
// most one state per parameter, each in range or a position on the 0..1000
// scale that the module maps (kStateMapped in `out`).
StateProblem readStateSettings(const StateStream& stream, const std::vector<StateParam>& params, StateSetups& out);

// What a component whose setups were `before` holds after loading `stream`
// with `settings`: states with a setup of their own go there, the others
// into the active setup; a chunk header's setup (0 or 1) becomes the active
// one, else a two-setup chunk's own. A mapped state is -1 there: any state
// will do.
StateSetups expectedSetups(const StateStream& stream, const StateSetups& settings, const StateSetups& before);

// "" when `after` holds every stored state of `expected` (parameters that are
// not savable aside) and its active setup; else the first difference,
// "PARAM_WIDTH of setup A is state 500, not 700".
std::string setupsDiffer(const StateSetups& expected, const StateSetups& after, const std::vector<StateParam>& params);

} // namespace k3host

#endif // K3_APPS_SAVED_STATE_H
