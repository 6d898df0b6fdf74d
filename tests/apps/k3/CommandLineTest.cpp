// CommandLineTest.cpp - the shapes of command line k3 accepts, and the one
// message and exit code of each it refuses. (What happens to the accepted
// values is the end-to-end test's business.)
#include "CommandLine.h"
#include "HostError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace k3host;

namespace {

// Builds the argv a shell would pass: "k3" goes in front as argv[0], so a table row lists just
// what follows the program name. Both tables go through here, and a HostError thrown by the parser
// reaches the caller untouched.
CommandLine parse(std::vector<std::string> args)
{
    // The insert comes before the pointers are taken: it moves the strings, and c_str() of a moved
    // string may no longer point at its text. args then stays unchanged until parseCommandLine
    // returns.
    args.insert(args.begin(), "k3");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return parseCommandLine(int(argv.size()), argv.data());
}

// One accepted line. The check is a function rather than an expected CommandLine, so a row
// compares just the fields it is about and may parse further lines of its own.
struct Accepted {
    // Becomes the suffix of the test's name, so it must be unique in the table and consist of
    // letters, digits and underscores.
    const char* what;
    std::vector<std::string> args;
    std::function<void(const CommandLine&)> check;
};

class AcceptedLine : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedLine, FillsWhatItSays)
{
    // A HostError thrown here is not caught, so googletest reports it as a failure of this row.
    const CommandLine cl = parse(GetParam().args);
    GetParam().check(cl);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedLine,
    ::testing::Values(
        Accepted{"settings_keep_their_order",
                 {"process", "in.wav", "--preset", "K3 Full Reset", "out.wav", "--set=Width=1.5", "--state",
                  "SWAP=1", "--set", "Gain=-6", "--preset=2", "--load-state", "a.k3state"},
                 [](const CommandLine& cl) {
                     // The two file names sit among the options, and an option's value comes
                     // either after "=" or as the next argument. In "--set=Width=1.5" the first
                     // "=" ends the option name; the rest, "Width=1.5", is split again into param
                     // and value.
                     const ProcessOptions& p = cl.process;
                     EXPECT_EQ(cl.command, Command::Process);
                     EXPECT_FALSE(cl.help);
                     EXPECT_EQ(p.input, "in.wav");
                     EXPECT_EQ(p.output, "out.wav");
                     // Both presets are expected, not just the later one, in the order given. "2"
                     // stays text here although it looks like an index.
                     EXPECT_EQ(p.presets, (std::vector<std::string>{"K3 Full Reset", "2"}));
                     EXPECT_EQ(p.loadStates, std::vector<std::string>{"a.k3state"});
                     ASSERT_EQ(p.sets.size(), 2u);
                     EXPECT_EQ(p.sets[0].param, "Width");
                     EXPECT_EQ(p.sets[0].value, "1.5");
                     EXPECT_EQ(p.sets[1].value, "-6");
                     ASSERT_EQ(p.states.size(), 1u);
                     EXPECT_EQ(p.states[0].param, "SWAP");
                 }},
        Accepted{"values_in_any_case_and_the_last_one_counts",
                 {"process", "in.wav", "out.wav", "--component", "imager", "--component", "MsXs", "--format",
                  "PCM16", "--report", "Json", "--block", "16", "--bypass", "-q"},
                 [](const CommandLine& cl) {
                     const ProcessOptions& p = cl.process;
                     // "imager" came first, but the later "MsXs" wins, and it is matched although
                     // its case is mixed.
                     EXPECT_EQ(cl.component, Component::MsMatrix);
                     EXPECT_EQ(p.format, SampleFormat::Pcm16);
                     EXPECT_EQ(p.report, ReportKind::Json);
                     // 16 is the smallest block accepted; the refused table tries 15.
                     EXPECT_EQ(p.blockFrames, 16);
                     EXPECT_TRUE(p.bypass);
                     EXPECT_TRUE(p.quiet);
                 }},
        // The picture is written in the format its name gives, in any case.
        Accepted{"graph_format_from_the_name",
                 {"process", "in.wav", "out.wav", "--graph", "pic.Svg"},
                 [](const CommandLine& cl) {
                     EXPECT_EQ(cl.process.graph, "pic.Svg");
                     EXPECT_EQ(cl.process.graphFormat, PictureFormat::Svg);
                     EXPECT_EQ(parse({"process", "a", "b", "--graph", "P.PNG"}).process.graphFormat,
                               PictureFormat::Png);
                 }},
        // Envelopes are evaluated once per buffer: short buffers unless --block
        // says otherwise, in either order.
        Accepted{"automation_shortens_the_default_block",
                 {"process", "in.wav", "out.wav", "--automation", "a.json"},
                 [](const CommandLine& cl) {
                     EXPECT_EQ(cl.process.automation, "a.json");
                     EXPECT_EQ(cl.process.blockFrames, kAutomationBlockFrames);
                     // Here --block stands before --automation, so a parser that set the short
                     // default on meeting --automation would lose the 4096.
                     EXPECT_EQ(parse({"process", "a", "b", "--block", "4096", "--automation", "x.json"})
                                   .process.blockFrames,
                               4096);
                     EXPECT_EQ(parse({"process", "a", "b"}).process.blockFrames, kDefaultBlockFrames);
                 }},
        Accepted{"double_dash_ends_the_options",
                 {"process", "--", "-in.wav", "--out.wav"},
                 [](const CommandLine& cl) {
                     EXPECT_EQ(cl.process.input, "-in.wav");
                     EXPECT_EQ(cl.process.output, "--out.wav");
                 }},
        Accepted{"help_in_every_form",
                 {"help", "presets"},
                 [](const CommandLine& cl) {
                     EXPECT_TRUE(cl.help);
                     EXPECT_EQ(cl.command, Command::Presets);
                     // The empty line counts as a request for help: k3 without arguments must give
                     // the same result as --help, -h and help.
                     for (const std::vector<std::string>& line :
                          {std::vector<std::string>{}, {"--help"}, {"-h"}, {"help"}}) {
                         const CommandLine overview = parse(line);
                         EXPECT_TRUE(overview.help);
                         EXPECT_EQ(overview.command, Command::Help);
                     }
                     const CommandLine process = parse({"process", "--help"});
                     EXPECT_TRUE(process.help);
                     EXPECT_EQ(process.command, Command::Process);
                 }}),
    [](const auto& info) { return std::string(info.param.what); });

struct Refused {
    const char* what;
    std::vector<std::string> args;
    ExitCode exit;
    const char* message; // the whole message
};

class RefusedLine : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedLine, WithItsOwnMessageAndExitCode)
{
    try {
        parse(GetParam().args);
        // Reached when the parser threw nothing. Without this line a command line that is wrongly
        // accepted would pass the test.
        ADD_FAILURE() << "accepted";
    } catch (const HostError& e) {
        EXPECT_EQ(e.code(), GetParam().exit) << e.what();
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

// The last row differs in its exit code: a component name that is not known gives kExitName, while
// a malformed line gives kExitUsage. The block row takes 15, one below the lower limit of 16.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedLine,
    ::testing::Values(
        Refused{"unknown_command", {"frob"}, kExitUsage, "unknown command 'frob' (see k3 --help)"},
        Refused{"unknown_help_topic", {"help", "frob"}, kExitUsage, "unknown command 'frob' (see k3 --help)"},
        Refused{"unknown_option", {"params", "--loud=3"}, kExitUsage,
                "unknown option '--loud' for k3 params (see k3 --help)"},
        Refused{"stray_argument", {"info", "now"}, kExitUsage, "k3 info takes no argument 'now' (see k3 --help)"},
        Refused{"one_file", {"process", "in.wav"}, kExitUsage,
                "k3 process needs exactly two files, IN and OUT (see k3 --help)"},
        Refused{"missing_value", {"process", "a", "b", "--block"}, kExitUsage,
                "option --block needs a value (see k3 --help)"},
        Refused{"block_too_small", {"process", "a", "b", "--block", "15"}, kExitUsage,
                "--block expects a whole number of frames from 16 to 1048576, got '15' (see k3 --help)"},
        Refused{"assignment_without_value", {"process", "a", "b", "--state", "Width="}, kExitUsage,
                "--state expects PARAM=VALUE, got 'Width=' (see k3 --help)"},
        Refused{"report_kind", {"process", "a", "b", "--report", "xml"}, kExitUsage,
                "--report expects text or json, got 'xml' (see k3 --help)"},
        Refused{"graph_kind", {"process", "a", "b", "--graph", "g.jpg"}, kExitUsage,
                "--graph expects a file name ending in .png or .svg, got 'g.jpg' (see k3 --help)"},
        Refused{"unknown_component", {"presets", "--component", "K348"}, kExitName,
                "unknown component 'K348' (NIDS, NSHS, MSXS or shuffler, imager, ms)"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Help, ListsEveryCommandOptionAndExitCode)
{
    const std::string overview = helpText(Command::Help);
    // The two leading spaces and the trailing one make this a whole-word search: "  register " is
    // not found inside "  unregister ".
    for (const char* command : {"process", "params", "presets", "register", "unregister", "info"})
        EXPECT_NE(overview.find(std::string("  ") + command + " "), std::string::npos) << command;
    const std::string process = helpText(Command::Process);
    for (const char* option : {"--component C", "--preset NAME|INDEX", "--load-state FILE", "--state PARAM=N",
                               "--set PARAM=VALUE", "--format float|pcm16", "--block FRAMES", "--bypass",
                               "--save-state FILE", "--report text|json", "--graph FILE.png|FILE.svg", "--quiet"})
        EXPECT_NE(process.find(option), std::string::npos) << option;
    // Walks the shared table instead of a list of its own, so a code added to kExitCodeMeanings
    // must appear in the process help, number and meaning, or this fails.
    for (const ExitCodeMeaning& e : kExitCodeMeanings)
        EXPECT_NE(process.find("  " + std::to_string(int(e.code)) + "  " + e.meaning), std::string::npos)
            << e.meaning;
}

} // namespace
