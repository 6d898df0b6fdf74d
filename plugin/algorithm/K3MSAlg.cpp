// K3MSAlg.cpp - cK3MS_ALG, the fixed left/right to mid/side matrix: no
// parameter reaches its coefficients, and it has no meters or graph.
#include "K3Alg.h"

using namespace k3;

cK3MS_ALG::cK3MS_ALG(const ZerlaComponentInfo& info) : cK3_ALG(info)
{
    SetAlgName("K3 MS Matrix");
    m_Kind = ComponentKind::MsMatrix;
    SetPanelTemplateId(2003);
    BindProcessFunction("_K3MSproc@40");
}

BUFFER_HEADER* cK3MS_ALG::ParamChangedSelf(short, long)
{
    return nullptr;
}

bool cK3MS_ALG::DesignFromSnapshotSelf(short, const double*, sDesignResult&) const
{
    return true;
}

BUFFER_HEADER* cK3MS_ALG::InstallDesignSelf(short param, const sDesignResult&)
{
    return ParamChangedSelf(param, 0);
}

bool cK3MS_ALG::DesignImageFromSnapshotSelf(const double*, sDesignResult&) const
{
    return true;
}

void cK3MS_ALG::InstallImageDesignSelf(const sDesignResult&)
{
    InitCoefsSelf(); // fixed words, nothing designed
}

long cK3MS_ALG::InitCoefsSelf()
{
    // M = (L + R) / 2, S = (L - R) / 2.
    uint8_t* d = GetPointerToCoef(GetActiveSetup(), K3MS_COEF_MATRIX);
    if (d)
        for (double v : {0.5, 0.5, 0.5})
            d += WriteRealCoef(v, d);
    static_assert(K3MS_MATRIX_WORDS == 3);
    return 0;
}

BUFFER_HEADER* cK3MS_ALG::ResetStatesSelf()
{
    return nullptr;
}

long cK3MS_ALG::RefreshParamSelf(short)
{
    return 0;
}

void cK3MS_ALG::SetBypassCoefsSelf()
{
    // The identity: L' = L, R' = -(-1) R.
    uint8_t* d = GetPointerToBypassCoef(GetActiveSetup(), K3MS_COEF_MATRIX);
    if (d)
        for (double v : {1.0, 0.0, -1.0})
            d += WriteRealCoef(v, d);
}
