// A parameter change a host makes on its streaming thread through
// IMediaParams::SetParam allocates nothing once the filter has warmed up:
// state, undo step, value text, coefficient design and the transfer into the
// live block all live in storage made beforehand. The allocator of the whole
// test process passes through the counter here; it counts only while a test
// asks it to.
#include "AllocationCounter.h"
#include "ShellTestSupport.h"

#include "mediaparams/MediaParams.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

struct Component {
    const char* name;
    const CLSID* clsid;
};

const Component kComponents[] = {
    {"Shuffler", &k3::CLSID_K3Shuffler},
    {"Imager", &k3::CLSID_K3Imager},
    {"MsMatrix", &k3::CLSID_K3MsMatrix},
};

class ParamChangeAllocations : public ::testing::TestWithParam<Component> {};

// Every automatable parameter moves through low, middle and high positions
// and back, more times than the undo history holds, so a history that grew
// per step or a text that grew past its storage would show.
TEST_P(ParamChangeAllocations, SetParamAllocatesNothingAfterWarmUp)
{
    ComPtr<IBaseFilter> filter = createFilter(*GetParam().clsid);
    ASSERT_TRUE(filter);
    auto info = query<IMediaParamInfo>(filter.get(), IID_IMediaParamInfo);
    auto params = query<IMediaParams>(filter.get(), IID_IMediaParams);
    ASSERT_TRUE(info && params);
    // As while streaming: the changes reach the live block as transfers.
    cALGORITHM* alg = algorithmOf(filter.get());
    ASSERT_NE(alg, nullptr);
    alg->SetProcessActive(1);
    DWORD count = 0;
    ASSERT_EQ(info->GetParamCount(&count), S_OK);
    struct Range {
        float lo, hi;
    };
    std::vector<Range> ranges(count);
    for (DWORD i = 0; i < count; ++i) {
        MP_PARAMINFO p{};
        ASSERT_EQ(info->GetParamInfo(i, &p), S_OK);
        ranges[i] = {p.mpdMinValue, p.mpdMaxValue};
    }
    // The MS matrix offers hosts nothing to automate; its own parameters
    // (the meter mode among them) then go the same way a host's automation
    // reaches them through the framework.
    const int own = alg->GetNumParams();
    auto sweep = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            const float k = float(round % 5) / 4.0f;
            for (DWORD i = 0; i < count; ++i)
                EXPECT_EQ(params->SetParam(i, ranges[i].lo + (ranges[i].hi - ranges[i].lo) * k), S_OK);
            if (count == 0)
                for (int i = 0; i < own; ++i)
                    alg->UpdateParam(short(i), int32_t(k * float(alg->GetParamNumStates(i) - 1)));
        }
    };
    sweep(5); // first use of everything

    k3test::startCountingAllocations();
    sweep(300 / int(count ? count : 1) + 20);
    EXPECT_EQ(k3test::stopCountingAllocations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Components, ParamChangeAllocations, ::testing::ValuesIn(kComponents),
                         [](const ::testing::TestParamInfo<Component>& i) { return std::string(i.param.name); });

} // namespace
