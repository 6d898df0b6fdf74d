// AudioFormat.cpp
#include "AudioFormat.h"

#include "HostError.h"
#include "TextCase.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k3host {

namespace {

// Opens input audio through libsndfile, picks the sample format to stream and the container and
// encoding of the output, and turns refusals into HostErrors worded for the user. InputFile checks
// a named file with the system before libsndfile opens it, so a constructed object holds an open
// handle with at least one channel and a positive sample rate. outputFileFormat starts from WAV,
// lets the extension replace the container and asks libsndfile whether the combination can be
// written. The name helpers mask container bits apart from encoding bits.
std::string majorName(int format)
{
    SF_FORMAT_INFO fi{};
    fi.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) == 0 && fi.name)
        return fi.name;
    return "unknown container";
}

// Short names for the common encodings come first and libsndfile is asked for the rest. The mask
// drops the container bits: WAV with 16-bit PCM, 0x010002, becomes 0x0002 and gives pcm16.
std::string subtypeName(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: return "pcm8";
    case SF_FORMAT_PCM_U8: return "pcm8u";
    case SF_FORMAT_PCM_16: return "pcm16";
    case SF_FORMAT_PCM_24: return "pcm24";
    case SF_FORMAT_PCM_32: return "pcm32";
    case SF_FORMAT_FLOAT: return "float";
    case SF_FORMAT_DOUBLE: return "double";
    case SF_FORMAT_ULAW: return "u-law";
    case SF_FORMAT_ALAW: return "a-law";
    default: break;
    }
    SF_FORMAT_INFO fi{};
    fi.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) == 0 && fi.name)
        return fi.name;
    return "unknown encoding";
}

// The major format whose usual extension is `ext`, or 0.
int majorForExtension(const std::string& ext)
{
    // Spellings libsndfile's own table does not list.
    if (ext == "aif")
        return SF_FORMAT_AIFF;
    if (ext == "wave")
        return SF_FORMAT_WAV;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO fi{};
        // The format field carries a table index on the way in and the major format itself on the
        // way out, which is why the return reads it back. The first matching entry wins when
        // containers share an extension.
        fi.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &fi, sizeof fi) == 0 && fi.extension && ext == fi.extension)
            return fi.format & SF_FORMAT_TYPEMASK;
    }
    return 0;
}

} // namespace

InputFile::InputFile(const std::string& path) : m_path(path)
{
    if (path == kStandardStream) {
        // Standard input: a file or a pipe (libsndfile reads most containers
        // from a pipe as they come); a terminal would only wait for typing.
        if (::isatty(STDIN_FILENO))
            throw HostError(kExitInput, "reading from standard input is not supported when it is a terminal: "
                                        "pipe or redirect audio into k3, or name IN");
        // SF_FALSE leaves the descriptor open when the handle is closed, since standard input
        // belongs to the process and not to this object.
        m_file = sf_open_fd(STDIN_FILENO, SFM_READ, &m_info, SF_FALSE);
    } else {
        // libsndfile's messages for a missing file are vague; ask the system
        // first so the user learns whether the file is missing or unreadable.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            throw HostError(kExitInput, "cannot read IN '" + path + "': " + std::strerror(errno));
        if (S_ISDIR(st.st_mode))
            throw HostError(kExitInput, "cannot read IN '" + path + "': it is a directory");
        if (::access(path.c_str(), R_OK) != 0)
            throw HostError(kExitInput, "cannot read IN '" + path + "': " + std::strerror(errno));
        m_file = sf_open(path.c_str(), SFM_READ, &m_info);
    }
    if (!m_file)
        throw HostError(kExitInput, "unsupported file format of IN '" + path + "': " + sf_strerror(nullptr));
    if (m_info.channels < 1 || m_info.samplerate < 1) {
        // The destructor does not run for an object whose constructor throws, so the handle must
        // be closed here or it would leak.
        sf_close(m_file);
        m_file = nullptr;
        throw HostError(kExitInput, "unsupported file format of IN '" + path + "': no channels or no sample rate");
    }
    // A float file streamed as 16-bit: values beyond full scale must clip,
    // not wrap around to the other sign.
    sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

InputFile::~InputFile()
{
    if (m_file)
        sf_close(m_file);
}

std::string InputFile::describe() const { return majorName(m_info.format) + " " + subtypeName(m_info.format); }

SampleFormat defaultStreamFormat(const SF_INFO& input)
{
    // Only the encoding decides, not the container. The listed ones decode to at most 16 bits, so
    // Pcm16 loses nothing; 24-bit, 32-bit, float and unlisted encodings fall to Float.
    switch (input.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_DWVW_12:
    case SF_FORMAT_DWVW_16:
    case SF_FORMAT_DPCM_8:
    case SF_FORMAT_DPCM_16:
        return SampleFormat::Pcm16;
    default:
        return SampleFormat::Float;
    }
}

const char* sampleFormatName(SampleFormat f) { return f == SampleFormat::Float ? "float" : "pcm16"; }

std::string describeOutputFormat(int outFormat, SampleFormat stream)
{
    return majorName(outFormat) + " " + sampleFormatName(stream);
}

int outputFileFormat(const std::string& outPath, SampleFormat format, int channels, int sampleRate)
{
    int major = SF_FORMAT_WAV;
    const auto slash = outPath.rfind('/');
    const auto dot = outPath.rfind('.');
    // A dot in a directory name is no extension, nor is one right after the last slash: a.b/out
    // has its dot at 1 and slash at 3, dir/.flac has them at 4 and 3, so both stay WAV.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
        const std::string ext = lowerCase(outPath.substr(dot + 1));
        // Lossy formats take no PCM or float samples; a WAV under their name
        // would mislead every player.
        for (const char* lossy : {"ogg", "oga", "opus", "mp3", "mp2", "m4a", "aac", "wma"})
            if (ext == lossy)
                throw HostError(kExitInput, "unsupported file format for OUT '" + outPath +
                                                "': k3 writes 16-bit or float samples, not the lossy ." + ext +
                                                " format");
        // An extension libsndfile does not list gives 0 and leaves WAV in place, so take.xyz gets
        // a WAV format rather than an error.
        if (const int m = majorForExtension(ext))
            major = m;
    }
    const int subtype = format == SampleFormat::Float ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16;
    SF_INFO probe{};
    probe.channels = channels;
    probe.samplerate = sampleRate;
    probe.format = major | subtype;
    // A .flac OUT with a Float stream fails here, as FLAC has no float encoding, and the message
    // then suggests pcm16.
    if (!sf_format_check(&probe))
        throw HostError(kExitInput, "unsupported sample format: " + majorName(major) + " cannot hold " +
                                        std::to_string(channels) + "-channel " + sampleFormatName(format) +
                                        " samples at " + std::to_string(sampleRate) + " Hz (try --format " +
                                        (format == SampleFormat::Float ? "pcm16" : "float") + " or a .wav OUT)");
    return probe.format;
}

} // namespace k3host
