// ReportTest.cpp - the JSON report must parse whatever text the module or
// the user puts into it, and keep its numbers in the form scripts read.
#include "Report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using k3host::ParamInfo;
using k3host::ProcessReport;

namespace {

ProcessReport sampleReport()
{
    ProcessReport r;
    r.input = "in.wav";
    r.output = "out.wav";
    r.componentCode = "NIDS";
    r.componentName = "K3 - Shuffler";
    r.seconds = 0.004098092;
    r.peaks[0] = {-3.777446302123, true};
    r.peaks[1] = {-144.0, false};
    ParamInfo p;
    p.name = "PARAM_VOL";
    p.minimum = -24.0;
    p.maximum = 0.0;
    p.realWorld = std::numeric_limits<double>::quiet_NaN();
    r.params.push_back(p);
    return r;
}

TEST(ReportJson, KeepsEveryStringParseableAndItsTextIntact)
{
    struct Case {
        std::string in;  // as the module or the command line gave it
        std::string out; // the string a JSON reader gets back
    } cases[] = {
        {"plain", "plain"},
        {"say \"hi\"\\", "say \"hi\"\\"},
        {"tab\there\nline\r", "tab\there\nline\r"},
        {std::string("nul\0x", 5), std::string("nul\0x", 5)},
        {"\x1f\x7f", "\x1f\x7f"},
        {"caf\xc3\xa9 \xe2\x86\x92", "caf\xc3\xa9 \xe2\x86\x92"}, // valid UTF-8 stays
        {"\xe9t\xe9", "\xef\xbf\xbdt\xef\xbf\xbd"},                  // a stray byte becomes U+FFFD
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                    // so does an overlong form
    };
    for (const Case& c : cases) {
        ProcessReport r = sampleReport();
        r.output = c.in;
        r.warnings = {c.in};
        const std::string text = k3host::processReportJson(r);
        const nlohmann::json j = nlohmann::json::parse(text); // throws if it does not parse
        EXPECT_EQ(j["output"]["file"], c.out) << c.in;
        EXPECT_EQ(j["warnings"][0], c.out) << c.in;
    }
}

TEST(ReportJson, WritesNumbersAsScriptsReadThemAndSilenceAsNull)
{
    const std::string text = k3host::processReportJson(sampleReport());
    // Ten significant digits, whole numbers without a fraction, and null for
    // what has no value: the floor of the meter, a value that is not finite.
    for (const char* expected : {"\"held_db\": -3.777446302,", "\"held_db\": null,", "\"minimum\": -24,",
                                 "\"maximum\": 0,", "\"value\": null,", "\"seconds\": 0.004098092,",
                                 "\"preset\": null,", "\"warnings\": []"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // Members keep the documented order, two-space indents, one object.
    EXPECT_EQ(text.rfind("{\n  \"input\": {\n    \"file\": \"in.wav\",", 0), 0u) << text;
    EXPECT_LT(text.find("\"component\""), text.find("\"peaks\""));
    EXPECT_EQ(text.substr(text.size() - 3), "\n}\n");
    EXPECT_EQ(text.find("\"graph\""), std::string::npos);
}

TEST(ReportJson, TellsSilenceFromAnInfinitePeak)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double db;
        const char* json; // held_db as the report writes it
        const char* text; // the text report's peak
    } cases[] = {
        {-3.5, "-3.5", "-3.5 dB"},
        {-144.0, "null", "-inf dB"}, // the meter's floor: silence
        {-inf, "null", "-inf dB"},
        {inf, "\"+inf\"", "+inf dB"},
        {std::numeric_limits<double>::quiet_NaN(), "\"nan\"", "nan dB"},
    };
    for (const auto& c : cases) {
        ProcessReport r = sampleReport();
        r.peaks[0].heldDb = c.db;
        const nlohmann::json j = nlohmann::json::parse(k3host::processReportJson(r));
        EXPECT_EQ(j["peaks"]["left"]["held_db"].dump(), c.json) << c.db;
        EXPECT_EQ(k3host::dbText(c.db), c.text) << c.db;
    }
}

} // namespace
