// AmShell.h - one K3 plug-in instance as the module's class factory creates
// it: the filter object of one component, owning that component's algorithm.
#ifndef K3_PLUGIN_SHELL_AMSHELL_H
#define K3_PLUGIN_SHELL_AMSHELL_H

#include "cZerlaInPlace.h"

class AmShell final : public cZerlaInPlace {
public:
    // algorithm: finished by the component factory; AmShell owns it from here.
    AmShell(uint32_t componentCode, IUnknown* outer, REFCLSID createdAs, cALGORITHM* algorithm, HRESULT* phr);
    ~AmShell() override;
};

#endif // K3_PLUGIN_SHELL_AMSHELL_H
