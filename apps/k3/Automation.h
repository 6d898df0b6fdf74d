// Automation.h - the automation file of `k3 process --automation`: envelopes
// of timed segments per parameter, read and checked for shape here, before
// any module is involved; the parameter names and values are resolved
// against the plug-in later, and the plug-in evaluates the envelopes itself,
// once per buffer at the buffer's start time.
#ifndef K3_APPS_AUTOMATION_H
#define K3_APPS_AUTOMATION_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace k3host {

// Curve shapes of an envelope segment.
enum class Curve { Jump, Linear, Square, InverseSquare, Sine };
// Where a segment starts: its own start value, where the latest earlier
// segment that has ended left off, or the parameter's neutral (initial) state.
enum class SegmentBegin { Own, Current, Neutral };

// One envelope segment as the plug-in gets it: times in 100 ns units from
// the start of the file, values as the parameter's states.
struct EnvelopeSegment {
    int64_t start = 0, end = 0;
    int32_t fromState = 0, toState = 0;
    Curve curve = Curve::Linear;
    SegmentBegin begin = SegmentBegin::Own;
};

// A segment as the file gives it. Exactly one of to / toState is set; at
// most one of from / fromState (neither: the segment starts from the state
// the parameter has when streaming starts).
struct SegmentSpec {
    std::string place; // "envelopes[0].segments[1]"
    int64_t start = 0, end = 0;
    std::optional<double> from, to;             // real-world values
    std::optional<int64_t> fromState, toState;  // raw states
    std::optional<Curve> curve; // none: linear where offered, else jump
    SegmentBegin begin = SegmentBegin::Own;
};

struct EnvelopeSpec {
    std::string place; // "envelopes[0]"
    std::string param; // a name or label, as for --set
    std::vector<SegmentSpec> segments;
};

struct AutomationFile {
    std::string path;
    std::vector<EnvelopeSpec> envelopes;
};

// The curve names of the file: "jump", "linear", "square", "inverse-square",
// "sine".
const char* curveName(Curve c);

// Reads and checks the file. Throws HostError: kExitInput when it cannot be
// read, is not JSON or not of the file's shape (a missing or unknown key, a
// value of the wrong type), kExitName for an unknown curve or start name and
// for times that are negative, beyond reach or end before they start. Each
// message names the file and the place in it
// ("envelopes[0].segments[1].curve").
AutomationFile readAutomationFile(const std::string& path);

// "automation file 'PATH': PLACE: " - the start of every message about it.
std::string automationPlace(const AutomationFile& file, const std::string& place);

} // namespace k3host

#endif // K3_APPS_AUTOMATION_H
