// ShellSite.cpp - the panel parts the host interfaces reach belong to the
// most derived filter object (AmShell), which answers them; the shell half
// alone has none.
#include "cBaseAmShell.h"

CZerlaControls* cBaseAmShell::SiteControls()
{
    return nullptr;
}

CZerlaTool* cBaseAmShell::SiteTool()
{
    return nullptr;
}
