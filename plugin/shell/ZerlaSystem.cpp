// ZerlaSystem.cpp
#include "HostInterfaces.h"

#include "Algorithm.h"
#include "ZerlaTool.h"

// [host thread] The toolbar's operations, so that the page (when open) sees
// the same redraw request as after a press.
HRESULT ZerlaSystem::UndoAll()
{
    if (CZerlaTool* tool = SiteTool())
        tool->UndoAll();
    return S_OK;
}

// [host thread] The framework's toggle takes the setup to make active; the
// other one of the two is what a toggle means.
HRESULT ZerlaSystem::ToggleSetup()
{
    cALGORITHM* alg = SiteAlgorithm();
    alg->ToggleActiveSetup(alg->GetActiveSetup() == eSetupA ? eSetupB : eSetupA);
    return S_OK;
}

// [host thread]
HRESULT ZerlaSystem::CopySetup()
{
    if (CZerlaTool* tool = SiteTool())
        tool->CopySetup();
    return S_OK;
}
