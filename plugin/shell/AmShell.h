// AmShell.h - one K3 plug-in instance as the module's class factory creates
// it: the filter object of one component, owning that component's algorithm,
// the panel's controllers read from the layout resource (CZerlaControls) and
// the tool object behind the toolbar (CZerlaTool).
#ifndef K3_PLUGIN_SHELL_AMSHELL_H
#define K3_PLUGIN_SHELL_AMSHELL_H

#include "ZerlaControls.h"
#include "ZerlaTool.h"
#include "cZerlaInPlace.h"

class AmShell final : public cZerlaInPlace, public CZerlaControls {
public:
    // algorithm: finished by the component factory; AmShell owns it from here.
    // The controllers are read here too, for every component (MSXS has none).
    // [host thread]
    AmShell(uint32_t componentCode, IUnknown* outer, REFCLSID createdAs, cALGORITHM* algorithm, HRESULT* phr);
    ~AmShell() override;

    CZerlaTool& GetTool() { return m_Tool; }

    // The panel parts the host interfaces reach (ShellSite, MediaParams).
    CZerlaControls* SiteControls() override { return this; }
    CZerlaTool* SiteTool() override { return &m_Tool; }

protected:
    const CZerlaControls* AutomationControls() const override { return this; }
    const CZerlaControls* HostControls() const override { return this; }

private:
    CZerlaTool m_Tool;
};

#endif // K3_PLUGIN_SHELL_AMSHELL_H
