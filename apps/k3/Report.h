// Report.h - what k3 tells the user after a command: the plain values
// gathered from the module, and their text and JSON forms.
#ifndef K3_APPS_REPORT_H
#define K3_APPS_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace k3host {

// One parameter as the module describes it.
struct ParamInfo {
    int index = 0;
    std::string name;  // PARAM_WIDTH
    std::string label; // "Width"
    std::string units; // "Deg"
    int32_t numStates = 0; // 0: the parameter has no state (the graph)
    double minimum = 0.0, maximum = 0.0; // real-world range
    double resolution = 0.0;             // the scale's step
    int32_t state = 0;
    double realWorld = 0.0;
    std::string text; // the display function's text
    bool savable = true;
    // Its index among the media parameters, the ones hosts automate; -1:
    // not automatable.
    int mediaParam = -1;
};

struct PresetInfo {
    int index = 0;
    std::string name;
};

struct ChannelPeak {
    double heldDb = -144.0; // the held output peak
    bool over = false;      // the over light: full scale was reached
};

struct ProcessReport {
    std::string input, output;
    std::string inputFormat, outputFormat; // "WAV float", ...
    std::string streamFormat;              // "float" / "pcm16"
    int channels = 0;
    int sampleRate = 0;
    int64_t frames = 0;
    double seconds = 0.0; // wall-clock processing time
    std::string componentCode; // "NIDS"
    std::string componentName; // the algorithm's name, "K3 - Shuffler"
    std::string preset;        // the factory preset loaded last, "" for none
    std::string stateFile;     // the state file loaded last, "" for none
    bool modified = false;     // --state or --set changed parameters afterwards
    std::string automation;    // the automation file played, "" for none
    bool bypass = false;
    bool processed = true;     // false: mono input passed through
    bool meters = false;       // the peaks come from the component's own meters
    ChannelPeak peaks[2];
    // Samples of the streamed channels that left the plug-in as NaN or
    // infinity, and the time of the first of them in seconds.
    int64_t nonFinite = 0;
    double firstNonFiniteSeconds = 0.0;
    // The shuffler's shuffle frequency as its control shows it and as it
    // acts at the stream's rate (its design assumes 44100 Hz); 0: no note.
    double shuffleHz = 0.0, shuffleEffectiveHz = 0.0;
    std::vector<ParamInfo> params;
    std::vector<std::string> warnings;
    std::string graph, savedState;
};

std::string processReportText(const ProcessReport& r);
std::string processReportJson(const ProcessReport& r);

std::string paramsText(const std::string& componentCode, const std::string& componentName,
                       const std::vector<ParamInfo>& params);
std::string presetsText(const std::string& componentCode, const std::string& componentName,
                        const std::vector<PresetInfo>& presets);

// "preset \"K3 Full Reset\" (modified)", "initial settings", ...
std::string settingsText(const ProcessReport& r);

// "-3.1 dB", "-inf dB" at the floor, "+inf dB" for an infinite peak.
std::string dbText(double db);

// The sample rate the shuffler's shuffle frequency is designed for: at any
// other rate the frequency acts scaled by rate / kShuffleDesignRate.
inline constexpr int kShuffleDesignRate = 44100;

} // namespace k3host

#endif // K3_APPS_REPORT_H
