/*
 * Gives the shell tests their registry, filter objects, streams and reference output. Before the
 * tests, a global environment points both the test process and the module at one temporary
 * registry file, then registers the module, so later activation by class ID finds it. The module
 * is opened on first use and its entry points are shared by later calls. A test then usually
 * creates a filter, pushes generated samples through it in a short-lived graph, and can compare
 * the bytes with the same kernel called directly.
 */
#include "ShellTestSupport.h"

#include "dshow/FilterGraph.h"
#include "dshow/MemoryFilters.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <utility>

#include <dlfcn.h>
#include <unistd.h>

namespace shelltest {

namespace {

// Runs before any test: the registry file must be chosen before the module
// (which reads K3_REGISTRY once) opens it.
class ShellEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        // mkdtemp overwrites the X's in place, so it needs a writable string, and templ holds the
        // real directory name only after the call.
        std::string templ = (base / "k3shell-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        const std::string file = (dir_ / "registry.sqlite3").string();
        setenv("K3_REGISTRY", file.c_str(), 1);
        // The environment variable serves the module; this call points the test process's own
        // registry functions at the same file, so both see the same keys.
        RegistrySetDatabasePath(file.c_str());
        reregister();
    }
    void TearDown() override
    {
        // The pointer is null when the module failed to open, and teardown still has to remove the
        // directory.
        if (module().unregisterServer)
            module().unregisterServer();
        // Close this process's connection before its database file is deleted. The error_code
        // overload then keeps a failed removal from throwing out of teardown.
        RegistryClose();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_;
};

// The constant exists for its initializer, which registers the environment during static
// initialization, before the tests run. GoogleTest takes ownership of the object.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ShellEnvironment);

// A memory sink that lets the test act as each sample arrives.
class HookedSink : public CMemorySink {
public:
    HookedSink(std::function<void(size_t, IPin*)> hook, HRESULT* phr) : CMemorySink(phr), m_hook(std::move(hook)) {}
    HRESULT Render(IMediaSample* pSample) override
    {
        // The hook runs before the base class handles the sample, so it also sees samples that the
        // sink goes on to refuse. The index starts at 0 and advances only when a hook is set.
        if (m_hook)
            m_hook(m_arrived++, InputPin());
        return CMemorySink::Render(pSample);
    }

private:
    std::function<void(size_t, IPin*)> m_hook;
    size_t m_arrived = 0;
};

// A missing export yields a null pointer rather than a failure here, so tests can check for its
// presence.
template <class F>
F symbol(void* handle, const char* name)
{
    return reinterpret_cast<F>(dlsym(handle, name));
}

} // namespace

const CLSID* const kClassIds[12] = {
    &k3::CLSID_K3ShufflerHtdm, &k3::CLSID_K3ImagerHtdm, &k3::CLSID_K3MsMatrixHtdm, &k3::CLSID_K3ShufflerPlus,
    &k3::CLSID_K3Shuffler,     &k3::CLSID_K3Imager,     &k3::CLSID_K3MsMatrix,     &k3::CLSID_K3ShufflerDsp,
    &k3::CLSID_K3ImagerDsp,    &k3::CLSID_K3MsMatrixDsp, &k3::CLSID_K3Shuffler48Dsp, &k3::CLSID_K3PropertyPage,
};

// canonical resolves symbolic links and throws if the module file does not exist.
std::string modulePath()
{
    return std::filesystem::canonical(K3_MODULE_PATH).string();
}

const Module& module()
{
    // The initializer runs once, even with concurrent callers. A failed open is therefore
    // remembered too: later calls get the same record with null entry points, without another
    // attempt.
    static const Module m = [] {
        Module r;
        r.handle = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (r.handle == nullptr) {
            ADD_FAILURE() << "cannot open the module: " << dlerror();
            return r;
        }
        r.getClassObject = symbol<PFN_DllGetClassObject>(r.handle, "DllGetClassObject");
        r.canUnloadNow = symbol<PFN_DllRegisterServer>(r.handle, "DllCanUnloadNow");
        r.registerServer = symbol<PFN_DllRegisterServer>(r.handle, "DllRegisterServer");
        r.unregisterServer = symbol<PFN_DllRegisterServer>(r.handle, "DllUnregisterServer");
        r.additionalInfo = symbol<PFN_AdditionalInfoRegister>(r.handle, "AdditionalInfoRegister");
        r.callAdditionalInfo = symbol<PFN_CallDllFX>(r.handle, "CallDllFX_AdditionalInfoRegister");
        return r;
    }();
    return m;
}

void reregister()
{
    ASSERT_NE(module().registerServer, nullptr);
    // The result is ignored because on the first call, in a new registry, there is nothing to
    // unregister.
    module().unregisterServer();
    ASSERT_EQ(module().registerServer(), S_OK);
}

ComPtr<IBaseFilter> createFilter(REFCLSID clsid, HRESULT* result)
{
    ComPtr<IBaseFilter> filter;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, 1 /* CLSCTX_INPROC_SERVER */, IID_IBaseFilter, filter.out());
    if (result)
        *result = hr;
    return filter;
}

// Returns a raw pointer after the interface reference is dropped, so nothing here keeps the
// algorithm alive; hold the filter while using it.
cALGORITHM* algorithmOf(IUnknown* filter)
{
    ComPtr<IGetPlugInCore> core = query<IGetPlugInCore>(filter, IID_IGetPlugInCore);
    if (!core)
        return nullptr;
    SPlugInCore record{};
    core->GetPlugInCore(&record);
    return record.algorithm;
}

// Assembles up to four bytes, lowest first: 44 AC 00 00 gives 0xAC44, or 44100. Missing bytes
// count as zero and extra ones are ignored.
uint32_t RegValue::dword() const
{
    uint32_t v = 0;
    for (size_t i = 0; i < bytes.size() && i < 4; ++i)
        v |= uint32_t(bytes[i]) << (8 * i);
    return v;
}

std::optional<RegValue> readValue(HKEY root, const std::string& key, const char* name)
{
    HKEY h = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return std::nullopt;
    RegValue v;
    DWORD size = 0;
    // The first query asks only for the type and size; the second fills a buffer of that size. The
    // error is kept until the key is closed, so both outcomes release the handle.
    LONG err = RegQueryValueExA(h, name, nullptr, &v.type, nullptr, &size);
    if (err == ERROR_SUCCESS) {
        v.bytes.resize(size);
        err = RegQueryValueExA(h, name, nullptr, &v.type, v.bytes.data(), &size);
    }
    RegCloseKey(h);
    if (err != ERROR_SUCCESS)
        return std::nullopt;
    return v;
}

// Any failure to open counts as absent, not just a missing key.
bool keyExists(HKEY root, const std::string& key)
{
    HKEY h = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

std::string filterKey(REFCLSID clsid)
{
    return "Filter\\" + GuidToString(clsid);
}

std::string clsidKey(REFCLSID clsid)
{
    return "CLSID\\" + GuidToString(clsid);
}

void setDelayCompensationSwitch(std::optional<uint32_t> value)
{
    const char* path = "SOFTWARE\\Zerla\\Zerla Audio Processors\\5.0";
    if (!value) {
        HKEY h = nullptr;
        // Opens rather than creates, so removing the value never leaves a new key behind; a
        // missing key means there is nothing to do.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &h) == ERROR_SUCCESS) {
            RegDeleteValueA(h, "DXDelayCompensation");
            RegCloseKey(h);
        }
        return;
    }
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    const DWORD v = *value;
    ASSERT_EQ(RegSetValueExA(h, "DXDelayCompensation", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

WAVEFORMATEX floatFormat(WORD channels, DWORD rate)
{
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = 32;
    w.nBlockAlign = WORD(channels * 4);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    return w;
}

// Block size and byte rate depend on the sample width, so both are recomputed. Stereo at 44100
// goes from 8 bytes a frame and 352800 a second to 4 and 176400.
WAVEFORMATEX pcm16Format(WORD channels, DWORD rate)
{
    WAVEFORMATEX w = floatFormat(channels, rate);
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.wBitsPerSample = 16;
    w.nBlockAlign = WORD(channels * 2);
    w.nAvgBytesPerSec = rate * w.nBlockAlign;
    return w;
}

StreamRun streamThrough(IBaseFilter* filter, const WAVEFORMATEX& wfx, const std::vector<uint8_t>& data,
                        const StreamOptions& options)
{
    StreamRun run;
    HRESULT hr = S_OK;
    auto* graph = new CFilterGraph(&hr);
    // This reference, like those on the source and sink, belongs to this function and is given
    // back at the end.
    graph->AddRef();
    auto* source = new CMemorySource(wfx, data, options.schedule, &hr);
    source->AddRef();
    source->SetDiscontinuities(options.discontinuities);
    auto* sink = new HookedSink(options.onSample, &hr);
    sink->AddRef();
    if (options.failFrom != SIZE_MAX)
        sink->FailFrom(options.failFrom, options.failWith);

    ComPtr<IPin> filterIn, filterOut;
    graph->AddFilter(source, u"source");
    graph->AddFilter(filter, u"K3");
    graph->AddFilter(sink, u"sink");
    filter->FindPin(u"Input", reinterpret_cast<IPin**>(filterIn.out()));
    filter->FindPin(u"Output", reinterpret_cast<IPin**>(filterOut.out()));
    // run.hr keeps the first failure: each later stage runs only if the earlier ones succeeded,
    // while stopping, collecting and teardown always happen.
    run.hr = graph->ConnectDirect(source->GetPin(0), filterIn.get(), nullptr);
    if (SUCCEEDED(run.hr))
        run.hr = graph->ConnectDirect(filterOut.get(), sink->GetPin(0), nullptr);
    if (SUCCEEDED(run.hr) && options.onConnected)
        options.onConnected(sink->GetPin(0));
    if (SUCCEEDED(run.hr))
        run.hr = graph->Run();
    if (SUCCEEDED(run.hr))
        run.hr = graph->WaitForCompletion(20000);
    // Stop before copying, also after a failed or unfinished run, so the results still show what
    // reached the sink.
    graph->Stop();
    run.bytes = sink->Bytes();
    run.lengths = sink->Lengths();
    run.endOfStream = sink->EndOfStreamCount();

    graph->RemoveFilter(source);
    // Detaches the caller's filter from this graph so it can join a new one in the next run.
    graph->RemoveFilter(filter);
    graph->RemoveFilter(sink);
    source->Release();
    sink->Release();
    graph->Release();
    return run;
}

std::vector<uint8_t> kernelReference(IUnknown* filter, const WAVEFORMATEX& wfx, std::vector<uint8_t> data)
{
    ComPtr<IGetPlugInCore> core = query<IGetPlugInCore>(filter, IID_IGetPlugInCore);
    SPlugInCore record{};
    core->GetPlugInCore(&record);
    // Without a kernel the expected output is the input unchanged.
    if (record.process == nullptr)
        return data;
    cALGORITHM* alg = record.algorithm;
    // The kernel gets copies of the coefficients and its own states, so this call does not run on
    // the filter's streaming state.
    std::vector<uint32_t> coefs(size_t(alg->GetCoefsNum()));
    std::memcpy(coefs.data(), record.coefs, coefs.size() * 4);
    // The extra word keeps the buffer non-empty even when the algorithm has no states.
    std::vector<uint32_t> states(size_t(alg->GetStatesNum()) + 1, 0);
    alg->GetInitialStates(reinterpret_cast<char*>(states.data()));

    const size_t bytes = wfx.wBitsPerSample / 8;
    const int32_t channels = wfx.nChannels;
    const int32_t frames = int32_t(data.size() / (bytes * size_t(channels)));
    ZerlaSoundBuf rec[2] = {};
    rec[0].data = data.data();
    // Channels are interleaved, so the second record starts one sample in: 4 bytes for stereo
    // floats, with a stride of 2. For mono both records point at the same samples.
    rec[1].data = data.data() + (channels >= 2 ? bytes : 0);
    for (ZerlaSoundBuf& r : rec) {
        r.stride = channels;
        r.format = wfx.wBitsPerSample == 16 ? K3_FORMAT_INT16 : K3_FORMAT_FLOAT32;
    }
    int32_t produced = frames;
    // Input and output are the same records, so the kernel overwrites data, which is this
    // function's own copy.
    record.process(rec, channels, frames, rec, channels, &produced, coefs.data(), states.data(), nullptr, 0);
    return data;
}

// count is in samples, not frames, so stereo needs twice the frame count. A seed repeats its
// sequence with the same standard library, but the distribution's results may differ between
// libraries.
std::vector<uint8_t> randomFloats(size_t count, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-0.9f, 0.9f);
    std::vector<uint8_t> out(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const float v = d(gen);
        std::memcpy(&out[i * 4], &v, 4);
    }
    return out;
}

std::vector<uint8_t> randomPcm16(size_t count, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-20000, 20000);
    std::vector<uint8_t> out(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // The range of ±20000 fits in 16 bits, so the narrowing loses nothing.
        const int16_t v = int16_t(d(gen));
        std::memcpy(&out[i * 2], &v, 2);
    }
    return out;
}

} // namespace shelltest
