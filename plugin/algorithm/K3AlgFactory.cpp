// K3AlgFactory.cpp - CreateK3Algorithm, from a component code to its
// algorithm class.
#include "K3Alg.h"

#include <string>

using namespace k3;

// Turns a component code into a finished algorithm object, in stages: check the code, gather the
// component info, construct the class, run FinishCreate. A failure at any stage leaves through one
// lambda that fills the optional result and error and returns null. Only a finished object
// supplies values for the shared design tables and reaches the caller.
cALGORITHM* CreateK3Algorithm(uint32_t componentCode, uint32_t processCode, HMODULE module, HRESULT* result,
                              std::string* error)
{
    auto answer = [&](HRESULT hr, const std::string& why) -> cALGORITHM* {
        if (result)
            *result = hr;
        if (error)
            *error = why;
        return nullptr;
    };
    // Must admit exactly the codes dispatched below, because the final else there takes whatever
    // remains as kCodeK348.
    if (componentCode != kCodeNIDS && componentCode != kCodeNSHS && componentCode != kCodeMSXS &&
        componentCode != kCodeK348)
        return answer(CLASS_E_CLASSNOTAVAILABLE, "component code '" + ZFourCCToString(componentCode) + "' is not one of ours");
    ZerlaComponentInfo info;
    if (!MakeComponentInfo(componentCode, processCode, module, info))
        return answer(E_FAIL, info.error);
    cALGORITHM* alg = nullptr;
    if (componentCode == kCodeMSXS)
        alg = new cK3MS_ALG(info);
    else if (componentCode == kCodeNIDS)
        alg = new cK3_ALG(info);
    else if (componentCode == kCodeNSHS)
        alg = new cK3NoShuf_ALG(info);
    else
        alg = new cK348_ALG(info);
    if (!alg->FinishCreate()) {
        // Copied before the delete, since the message is obtained from the object being destroyed.
        std::string why = alg->GetCreateError();
        delete alg;
        return answer(E_FAIL, why);
    }
    // Every component reads the same parameter list: the first one made
    // gives the process its tables of the designs' single-value terms.
    auto values = [alg](int param) {
        const sCONTROL_PARAM* p = alg->GetParam(param);
        // A missing parameter yields a count of 0, so its table stays empty and designs compute
        // that term directly.
        return p ? DesignTables::Values{p->realOfState.data(), p->realOfState.size()} : DesignTables::Values{};
    };
    offerDesignTables(values(PARAM_VOL), values(PARAM_ROTATION), values(PARAM_SHUFFLE), values(PARAM_SF),
                      values(PARAM_BASE_TRIM));
    if (result)
        *result = S_OK;
    if (error)
        error->clear();
    return alg;
}
