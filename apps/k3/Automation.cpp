// Automation.cpp
#include "Automation.h"

#include "HostError.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <sys/stat.h>

namespace k3host {

namespace {

using Json = nlohmann::json;

// Reads an automation file into an AutomationFile, checking values as it goes and throwing a
// HostError at the first fault. parse loads the file and turns it into JSON; read walks the
// envelopes, and segment handles one entry with the help of checkKeys and the typed getters. The
// place string grows on the way down, as in envelopes[0].segments[1].curve, so that fail can point
// at the exact value. Results gather in the Reader's m_file, whose path is set first because error
// messages use it. One curve table serves both the reader and curveName.
struct CurveEntry {
    Curve curve;
    const char* name;
};
constexpr CurveEntry kCurves[] = {
    {Curve::Jump, "jump"},   {Curve::Linear, "linear"}, {Curve::Square, "square"},
    {Curve::InverseSquare, "inverse-square"}, {Curve::Sine, "sine"},
};

// Every automation file k3 is meant for is a few kilobytes to a few
// megabytes; anything far larger is not read into memory.
constexpr off_t kMaxFileBytes = 64 << 20;

// The latest time a segment may name: far beyond any file, and far enough
// below the 64-bit limit of 100 ns units that no sum overflows.
constexpr double kMaxSeconds = 1.0e9;

// Meant for a single read: envelopes are appended to m_file, so a second read on the same object
// would add them again.
class Reader {
public:
    explicit Reader(const std::string& path) { m_file.path = path; }

    [[noreturn]] void fail(ExitCode code, const std::string& place, const std::string& what) const
    {
        throw HostError(code, automationPlace(m_file, place) + what);
    }

    // An object with only the keys given; `required` ones must be there.
    void checkKeys(const Json& j, const std::string& place, std::initializer_list<const char*> required,
                   std::initializer_list<const char*> optional) const
    {
        // The type check comes first because the key lookups need an object. Missing keys are
        // reported before unknown ones, so an entry with "strat" in place of "start" is told that
        // "start" is missing.
        if (!j.is_object())
            fail(kExitInput, place, "expected an object, found " + std::string(j.type_name()));
        for (const char* k : required)
            if (!j.contains(k))
                fail(kExitInput, place, std::string("missing \"") + k + "\"");
        for (const auto& item : j.items()) {
            bool known = false;
            for (const auto& list : {required, optional})
                for (const char* k : list)
                    known = known || item.key() == k;
            if (!known)
                fail(kExitInput, place + "." + item.key(), "unknown key");
        }
    }

    double number(const Json& j, const std::string& place) const
    {
        if (!j.is_number())
            fail(kExitInput, place, "expected a number, found " + std::string(j.type_name()));
        return j.get<double>();
    }

    int64_t whole(const Json& j, const std::string& place) const
    {
        const double v = number(j, place);
        // The bound keeps the value inside the 32-bit states of EnvelopeSegment, whose largest is
        // 2147483647. A number written as 3.0 passes, 3.5 does not.
        if (v != std::trunc(v) || std::fabs(v) > 2.0e9)
            fail(kExitInput, place, "expected a whole number of states, found " + j.dump());
        return int64_t(v);
    }

    std::string text(const Json& j, const std::string& place) const
    {
        if (!j.is_string())
            fail(kExitInput, place, "expected a string, found " + std::string(j.type_name()));
        return j.get<std::string>();
    }

    // Seconds from the start of the file, in 100 ns units (rounded).
    int64_t time(const Json& j, const std::string& place) const
    {
        const double s = number(j, place);
        // Written as a negated range so that a NaN would fail too. At the top, 1e9 s times 1e7 is
        // 1e16 units, well below the 64-bit limit of about 9.2e18; 0.5 s becomes 5000000.
        if (!(s >= 0.0 && s <= kMaxSeconds))
            fail(kExitName, place, "time " + j.dump() + " s is out of range (0 .. 1e9 s)");
        return std::llround(s * 1.0e7);
    }

    SegmentSpec segment(const Json& j, const std::string& place) const
    {
        // Must run before the lookups below: operator[] on a const Json requires the key to exist.
        // The optional keys are each read behind a contains test for the same reason.
        checkKeys(j, place, {"start", "end"}, {"from", "to", "from_state", "to_state", "curve", "begin"});
        SegmentSpec s;
        s.place = place;
        s.start = time(j["start"], place + ".start");
        s.end = time(j["end"], place + ".end");
        // Compared after rounding to 100 ns units; an equal start and end, a segment of no length,
        // is accepted.
        if (s.end < s.start)
            fail(kExitName, place + ".end", "the segment ends (" + j["end"].dump() + " s) before it starts (" +
                                                j["start"].dump() + " s)");
        if (j.contains("from") && j.contains("from_state"))
            fail(kExitInput, place, "give \"from\" or \"from_state\", not both");
        // Equality covers both faults at once: true and true means both keys were given, false and
        // false means neither. A start value may be left out, so the test above only refuses the
        // pair.
        if (j.contains("to") == j.contains("to_state"))
            fail(kExitInput, place, "give exactly one of \"to\" and \"to_state\"");
        if (j.contains("from"))
            s.from = number(j["from"], place + ".from");
        if (j.contains("to"))
            s.to = number(j["to"], place + ".to");
        if (j.contains("from_state"))
            s.fromState = whole(j["from_state"], place + ".from_state");
        if (j.contains("to_state"))
            s.toState = whole(j["to_state"], place + ".to_state");
        if (j.contains("curve")) {
            const std::string name = text(j["curve"], place + ".curve");
            bool found = false;
            for (const CurveEntry& c : kCurves)
                if (name == c.name) {
                    s.curve = c.curve;
                    found = true;
                }
            if (!found) {
                std::string names;
                for (const CurveEntry& c : kCurves)
                    names += (names.empty() ? "" : ", ") + std::string(c.name);
                fail(kExitName, place + ".curve", "unknown curve '" + name + "' (" + names + ")");
            }
        }
        // Own is the default and has no spelling in the file; only the other two starts can be
        // named.
        if (j.contains("begin")) {
            const std::string name = text(j["begin"], place + ".begin");
            if (name == "current")
                s.begin = SegmentBegin::Current;
            else if (name == "neutral")
                s.begin = SegmentBegin::Neutral;
            else
                fail(kExitName, place + ".begin", "unknown start '" + name + "' (current or neutral)");
        }
        return s;
    }

    AutomationFile read()
    {
        const Json root = parse();
        checkKeys(root, "top level", {"envelopes"}, {});
        const Json& envelopes = root["envelopes"];
        if (!envelopes.is_array())
            fail(kExitInput, "envelopes", "expected an array, found " + std::string(envelopes.type_name()));
        for (size_t e = 0; e < envelopes.size(); ++e) {
            const std::string place = "envelopes[" + std::to_string(e) + "]";
            const Json& env = envelopes[e];
            checkKeys(env, place, {"param", "segments"}, {});
            EnvelopeSpec entry;
            entry.place = place;
            entry.param = text(env["param"], place + ".param");
            const Json& segments = env["segments"];
            if (!segments.is_array())
                fail(kExitInput, place + ".segments", "expected an array, found " + std::string(segments.type_name()));
            for (size_t s = 0; s < segments.size(); ++s)
                entry.segments.push_back(segment(segments[s], place + ".segments[" + std::to_string(s) + "]"));
            m_file.envelopes.push_back(std::move(entry));
        }
        return m_file;
    }

private:
    Json parse() const
    {
        const std::string& path = m_file.path;
        struct stat st {};
        std::string failure;
        // The first failure found is kept and the file is then not opened. The size limit applies
        // to regular files only, since st_size does not tell how much a pipe will deliver; a file
        // of exactly 64 MiB still passes.
        if (::stat(path.c_str(), &st) != 0)
            failure = std::strerror(errno);
        else if (S_ISDIR(st.st_mode))
            failure = "it is a directory";
        else if (S_ISREG(st.st_mode) && st.st_size > kMaxFileBytes)
            failure = "it is larger than 64 MiB";
        std::string bytes;
        if (failure.empty()) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream all;
            // Copying an empty file sets the fail bit on the output stream, not on the input, so
            // an empty file is not a read error here and is refused as invalid JSON below.
            if (in)
                all << in.rdbuf();
            if (!in || in.bad())
                failure = std::strerror(errno != 0 ? errno : EIO);
            bytes = all.str();
        }
        if (!failure.empty())
            throw HostError(kExitInput, "cannot read automation file '" + path + "': " + failure);
        try {
            return Json::parse(bytes);
        } catch (const Json::parse_error& e) {
            // "[json.exception.parse_error.101] parse error at line 2, ..."
            std::string what = e.what();
            // Keeps what follows the library's bracketed tag; a message without the tag is passed
            // on whole.
            if (const auto at = what.find("] "); at != std::string::npos)
                what = what.substr(at + 2);
            throw HostError(kExitInput, "automation file '" + path + "' is not valid JSON: " + what);
        }
    }

    AutomationFile m_file;
};

} // namespace

// A Curve without a row in kCurves would be reported as linear, so a new curve needs its row
// there, which also makes the reader accept its name.
const char* curveName(Curve c)
{
    for (const CurveEntry& e : kCurves)
        if (e.curve == c)
            return e.name;
    return "linear";
}

std::string automationPlace(const AutomationFile& file, const std::string& place)
{
    return "automation file '" + file.path + "': " + place + ": ";
}

AutomationFile readAutomationFile(const std::string& path) { return Reader(path).read(); }

} // namespace k3host
