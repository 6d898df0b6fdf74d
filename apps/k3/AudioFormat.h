// AudioFormat.h - which files k3 reads and writes and in which sample format
// the plug-in streams them. libsndfile does the file work; this decides the
// formats and turns its refusals into k3's errors.
#ifndef K3_APPS_AUDIO_FORMAT_H
#define K3_APPS_AUDIO_FORMAT_H

#include "CommandLine.h"

#include <sndfile.h>
#include <string>

namespace k3host {

// An input file opened for reading. Owns the handle.
class InputFile {
public:
    // Throws HostError: kExitInput when the file is missing, unreadable or of
    // a format libsndfile does not read.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    SNDFILE* handle() const { return m_file; }
    const SF_INFO& info() const { return m_info; }
    int channels() const { return m_info.channels; }
    int sampleRate() const { return m_info.samplerate; }
    // Frames, when the container says (it always does for the formats
    // libsndfile reads, but a pipe would not).
    int64_t frames() const { return m_info.frames; }
    const std::string& path() const { return m_path; }
    // "WAV float", "FLAC pcm16", ... for messages and the report.
    std::string describe() const;

private:
    std::string m_path;
    SNDFILE* m_file = nullptr;
    SF_INFO m_info{};
};

// The format the plug-in streams when --format is not given: 16-bit for
// integer input of 16 bits or fewer, float for everything else.
SampleFormat defaultStreamFormat(const SF_INFO& input);

// libsndfile format of OUT: a WAV file in the streamed sample format unless
// OUT's extension names another container libsndfile writes. Throws
// HostError (kExitInput) when that container cannot hold the format.
int outputFileFormat(const std::string& outPath, SampleFormat format, int channels, int sampleRate);

const char* sampleFormatName(SampleFormat f); // "float", "pcm16"

// OUT as the report names it: its container and the streamed sample format,
// "WAV (Microsoft) float".
std::string describeOutputFormat(int outFormat, SampleFormat stream);

} // namespace k3host

#endif // K3_APPS_AUDIO_FORMAT_H
