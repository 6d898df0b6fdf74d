// ShellSite.cpp - the panel parts the host interfaces reach: the controller
// container and the tool object belong to the most derived filter object.
#include "AmShell.h"

CZerlaControls* cBaseAmShell::SiteControls()
{
    return dynamic_cast<CZerlaControls*>(this);
}

CZerlaTool* cBaseAmShell::SiteTool()
{
    AmShell* shell = dynamic_cast<AmShell*>(this);
    return shell ? &shell->GetTool() : nullptr;
}
