// Feeds arbitrary bytes to a shuffler's IPersistStream::Load through a memory
// stream, as a host would hand it a damaged or hostile project. Any crash,
// out-of-bounds access or undefined behaviour is a finding.
#include "AmShell.h"
#include "K3Alg.h"
#include "K3ClassIds.h"
#include "K3Params.h"

#include "dshow/Stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

IPersistStream* g_persist = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The filter reads its delay switch from the registry at creation: keep
    // that away from the user's own registry file.
    static std::string registry = "/tmp/k3fuzz-registry-" + std::to_string(getpid()) + ".sqlite3";
    setenv("K3_REGISTRY", registry.c_str(), 1);

    HRESULT hr = S_OK;
    cALGORITHM* alg = CreateK3Algorithm(k3::kCodeNIDS, kHostNative, nullptr, &hr);
    if (alg == nullptr) {
        std::fprintf(stderr, "fuzz: cannot create the shuffler (0x%08X)\n", unsigned(hr));
        std::abort();
    }
    auto* shell = new AmShell(k3::kCodeNIDS, nullptr, k3::CLSID_K3Shuffler, alg, &hr);
    shell->NonDelegatingAddRef();
    if (FAILED(shell->NonDelegatingQueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&g_persist))))
        std::abort();
    std::remove(registry.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMemoryStream stream(std::vector<uint8_t>(data, data + size));
    g_persist->Load(&stream);
    return 0;
}
