// The plug-in object builds its panel's controllers and tool object when it
// is constructed, for every component, from the module's own layout.
#include "AmShell.h"
#include "K3ClassIds.h"
#include "ModuleExports.h"
#include "PanelSupport.h"
#include "TempRegistry.h"

#include <gtest/gtest.h>

using namespace paneltest;

namespace {

TEST(AmShellPanel, EveryComponentsObjectCarriesItsControllers)
{
    TempRegistry registry; // the filter reads its delay switch at creation
    const struct {
        uint32_t code;
        const CLSID* clsid;
        size_t controls, automatable, toolButtons;
    } table[] = {
        {k3::kCodeNIDS, &k3::CLSID_K3Shuffler, 20, 10, 7},
        {k3::kCodeK348, &k3::CLSID_K3ShufflerDsp, 20, 10, 7},
        {k3::kCodeNSHS, &k3::CLSID_K3Imager, 17, 7, 7},
        {k3::kCodeMSXS, &k3::CLSID_K3MsMatrix, 0, 0, 0},
    };
    for (const auto& t : table) {
        HRESULT hr = E_FAIL;
        cALGORITHM* alg = CreateK3Algorithm(t.code, kHostNative, k3::moduleInstance(), &hr);
        ASSERT_NE(alg, nullptr);
        auto* shell = new AmShell(t.code, nullptr, *t.clsid, alg, &hr);
        ASSERT_EQ(hr, S_OK);
        shell->NonDelegatingAddRef();
        const CZerlaControls& panel = *shell;
        EXPECT_EQ(panel.GetLayoutError(), "");
        EXPECT_EQ(panel.GetControls().size(), t.controls) << ZFourCCToString(t.code);
        EXPECT_EQ(panel.GetAutomatable().size(), t.automatable) << ZFourCCToString(t.code);
        EXPECT_EQ(panel.GetToolButtons().size(), t.toolButtons) << ZFourCCToString(t.code);
        for (const cCONTROLLER* c : panel.GetControls())
            EXPECT_TRUE(c->GetName() == "Dummy" || c->GetAlgorithm() == alg) << c->GetName();
        EXPECT_EQ(shell->GetTool().GetModule(), k3::moduleInstance());
        EXPECT_EQ(shell->GetTool().GetAlgorithm(), alg);
        shell->NonDelegatingRelease(); // destroys the object, its algorithm and controllers
    }
}

} // namespace
