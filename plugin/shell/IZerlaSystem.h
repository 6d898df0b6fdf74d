// IZerlaSystem.h - the setup and undo commands that a host of the same maker
// puts on its own buttons, so that they work without the plug-in's panel.
//
// The IID is this system's own and never changes: hosts compile it in.
#ifndef K3_PLUGIN_SHELL_IZERLASYSTEM_H
#define K3_PLUGIN_SHELL_IZERLASYSTEM_H

#include "com/ComTypes.h"

// {549E1A7B-FABF-45BA-A6DC-5A8F28D61ACF}
inline constexpr GUID IID_IZerlaSystem = {0x549E1A7B, 0xFABF, 0x45BA, {0xA6, 0xDC, 0x5A, 0x8F, 0x28, 0xD6, 0x1A, 0xCF}};

struct IZerlaSystem : IUnknown {
    // [host thread] Undoes every recorded parameter step, as the toolbar's
    // undo does. S_OK (also with nothing to undo).
    virtual HRESULT UndoAll() = 0;
    // [host thread] Makes the other setup active. S_OK.
    virtual HRESULT ToggleSetup() = 0;
    // [host thread] Copies the active setup onto the other one. S_OK.
    virtual HRESULT CopySetup() = 0;
    // [host thread] Switches the algorithm's bypass (non-zero = bypassed).
    virtual HRESULT SetBypass(short bypass) = 0;

protected:
    ~IZerlaSystem() = default;
};

#endif // K3_PLUGIN_SHELL_IZERLASYSTEM_H
