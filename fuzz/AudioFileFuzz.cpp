// Feeds arbitrary bytes as k3's input file: opened by InputFile exactly as
// `k3 process` opens IN (the bytes sit in a memory file reached by its
// /proc/self/fd path), described and checked as the command does, then
// streamed to the end by the real SndFileSource into samples of the size the
// graph would give it, in both stream formats. Besides crashes, leaks and
// undefined behaviour (in libsndfile's readers too), a finding is:
// - an opened file with no channels or no sample rate (InputFile must refuse it);
// - a source that offers a stream type it would itself not accept;
// - a filled sample longer than the buffer, not a whole number of frames, or
//   with times that do not follow on from the previous sample's.
#include "AudioFormat.h"
#include "HostError.h"
#include "SndFileSource.h"
#include "StreamLayout.h"

#include "dshow/MediaType.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace k3host;

// Blocks small enough that a short input spans several of them.
constexpr int32_t kBlockFrames = 256;
// Compressed containers can expand a few bytes into many frames; a file
// longer than this has shown its reader's paths already.
constexpr int64_t kMaxFramesPerPass = int64_t(kBlockFrames) * 64;

int g_fd = -1;
std::string g_path;

[[noreturn]] void finding(const std::string& what)
{
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

// A media sample over a buffer of our own, as an allocator would hand the
// source one.
class BlockSample final : public IMediaSample {
public:
    explicit BlockSample(long bytes) : m_buffer(size_t(bytes)) {}

    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; } // lives on the stack

    HRESULT GetPointer(BYTE** ppBuffer) override
    {
        *ppBuffer = m_buffer.data();
        return S_OK;
    }
    long GetSize() override { return long(m_buffer.size()); }
    HRESULT GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override
    {
        if (!m_timed)
            return VFW_E_SAMPLE_TIME_NOT_SET;
        *pStart = m_start;
        *pEnd = m_stop;
        return S_OK;
    }
    HRESULT SetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override
    {
        m_timed = pStart && pEnd;
        if (m_timed) {
            m_start = *pStart;
            m_stop = *pEnd;
        }
        return S_OK;
    }
    HRESULT IsSyncPoint() override { return S_OK; }
    HRESULT SetSyncPoint(BOOL) override { return S_OK; }
    long GetActualDataLength() override { return m_actual; }
    HRESULT SetActualDataLength(long length) override
    {
        if (length < 0 || size_t(length) > m_buffer.size())
            finding("the source filled more than the buffer holds");
        m_actual = length;
        return S_OK;
    }
    HRESULT GetMediaType(AM_MEDIA_TYPE** ppType) override
    {
        *ppType = nullptr;
        return S_FALSE;
    }
    HRESULT SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT IsDiscontinuity() override { return S_FALSE; }
    HRESULT SetDiscontinuity(BOOL) override { return S_OK; }

    void clear()
    {
        m_actual = 0;
        m_timed = false;
    }
    bool timed() const { return m_timed; }
    REFERENCE_TIME start() const { return m_start; }
    REFERENCE_TIME stop() const { return m_stop; }

private:
    std::vector<BYTE> m_buffer;
    std::atomic<ULONG> m_refs{1};
    long m_actual = 0;
    bool m_timed = false;
    REFERENCE_TIME m_start = 0, m_stop = 0;
};

// One run of the source over the file, as the graph's fill thread does it.
void streamFile(const InputFile& input, SampleFormat format)
{
    // What runProcessGraph builds from IN.
    StreamLayout layout;
    layout.format = format;
    layout.fileChannels = input.channels();
    layout.streamChannels = std::min(layout.fileChannels, 2);
    layout.sampleRate = input.sampleRate();
    layout.blockFrames = kBlockFrames;
    std::unique_ptr<ChannelCarry> carry;
    if (layout.extraChannels() > 0)
        carry = std::make_unique<ChannelCarry>(size_t(layout.extraChannels()) * size_t(layout.bytesPerSample()));

    HRESULT hr = S_OK;
    auto* source = new SndFileSource(input.handle(), layout, carry.get(), &hr);
    source->AddRef();
    if (FAILED(hr))
        finding("the source could not be built");

    CMediaType offered;
    if (source->GetMediaType(0, &offered) != S_OK || !isAudioType(layout, &offered))
        finding("the source offers a type it would not accept");

    BlockSample sample(long(layout.blockFrames) * layout.blockAlign());
    std::vector<uint8_t> extra;
    REFERENCE_TIME lastStop = 0;
    int64_t frames = 0;
    source->OnThreadStart();
    while (frames < kMaxFramesPerPass) {
        sample.clear();
        if (source->FillBuffer(&sample) != S_OK)
            break;
        const long bytes = sample.GetActualDataLength();
        if (bytes <= 0 || bytes % layout.blockAlign() != 0)
            finding("a filled sample is not a whole number of frames");
        if (!sample.timed() || sample.start() != lastStop || sample.stop() < sample.start())
            finding("a filled sample's times do not follow on from the previous one's");
        lastStop = sample.stop();
        const long got = bytes / layout.blockAlign();
        frames += got;
        if (carry) {
            // The sink's side: the carried channels of the same frames.
            extra.resize(size_t(got) * size_t(layout.extraChannels()) * size_t(layout.bytesPerSample()));
            carry->take(extra.data(), size_t(got));
        }
    }
    source->OnThreadStop();
    (void)source->ReadError();
    source->Release();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_fd = memfd_create("k3fuzz-input", 0);
    if (g_fd < 0) {
        std::perror("fuzz: memfd_create");
        std::abort();
    }
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (ftruncate(g_fd, 0) != 0 || (size > 0 && pwrite(g_fd, data, size, 0) != ssize_t(size)))
        finding("cannot write the memory file");

    std::unique_ptr<InputFile> input;
    try {
        input = std::make_unique<InputFile>(g_path);
    } catch (const HostError& e) {
        if (e.code() != kExitInput)
            finding(std::string("an unreadable IN gave the wrong exit code: ") + e.what());
        return 0;
    }
    if (input->channels() < 1 || input->sampleRate() < 1)
        finding("InputFile accepted a file without channels or sample rate");

    // What `k3 process` asks of IN before it streams.
    (void)input->describe();
    const SampleFormat preferred = defaultStreamFormat(input->info());
    for (const char* out : {"out.wav", "out.flac"}) {
        try {
            (void)outputFileFormat(out, preferred, input->channels(), input->sampleRate());
        } catch (const HostError&) {
            // A container that cannot hold this stream: k3 says so and stops.
        }
    }

    streamFile(*input, preferred);
    // --format picks the other stream format; the reader's other path.
    if (sf_seek(input->handle(), 0, SEEK_SET) == 0)
        streamFile(*input, preferred == SampleFormat::Float ? SampleFormat::Pcm16 : SampleFormat::Float);
    return 0;
}
