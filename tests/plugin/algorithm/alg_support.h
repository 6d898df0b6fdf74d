// Shared pieces of the algorithm tests: creating a component through the
// factory, a native shell that runs the bound kernel on an interleaved
// buffer, and reading words of images and blocks.
#ifndef K3_TESTS_ALGORITHM_ALG_SUPPORT_H
#define K3_TESTS_ALGORITHM_ALG_SUPPORT_H

#include "K3Alg.h"
#include "NspShell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace algtest {

inline std::unique_ptr<cK3_ALG> make(uint32_t code, uint32_t host = kHostNative)
{
    HRESULT hr = E_FAIL;
    std::string err;
    cALGORITHM* a = CreateK3Algorithm(code, host, nullptr, &hr, &err);
    EXPECT_EQ(hr, S_OK) << err;
    return std::unique_ptr<cK3_ALG>(static_cast<cK3_ALG*>(a));
}

inline float f32(const void* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

inline std::vector<float> image(cALGORITHM& a, bool bypass = false, long setup = -1)
{
    if (setup < 0)
        setup = a.GetActiveSetup();
    std::vector<float> v;
    for (long w = 0; w < a.GetCoefsNum(); ++w)
        v.push_back(f32(bypass ? a.GetPointerToBypassCoef(setup, w) : a.GetPointerToCoef(setup, w)));
    return v;
}

// A native shell that runs the bound kernel in place on interleaved float
// stereo, as the host shell's streaming path does.
class RunShell : public cNspShell {
public:
    void process(std::vector<float>& interleaved)
    {
        int32_t frames = static_cast<int32_t>(interleaved.size() / 2);
        ZerlaSoundBuf rec[2] = {{interleaved.data(), 2, K3_FORMAT_FLOAT32, 0, 0},
                                {interleaved.data() + 1, 2, K3_FORMAT_FLOAT32, 0, 0}};
        int32_t produced = frames;
        cLock();
        if (GetProcess())
            GetProcess()(rec, 2, frames, rec, 2, &produced, GetCoefBlock(), GetStateBlock(), GetExternStruct(), 0);
        CopyStatesSaved();
        cUnlock();
    }
    float coef(int w) { return f32(&GetCoefBlock()[w]); }
    float state(int w) { return f32(&GetStateBlock()[w]); }
    void setState(int w, float v) { std::memcpy(&GetStateBlock()[w], &v, 4); }
};

} // namespace algtest

#endif // K3_TESTS_ALGORITHM_ALG_SUPPORT_H
