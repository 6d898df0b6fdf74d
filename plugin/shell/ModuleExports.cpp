#include "ModuleExports.h"

#include "AmProp.h"
#include "ClassTable.h"
#include "PanelWindow.h"
#include "ToolPopup.h"

#include "registry/Registry.h"

namespace k3 {

namespace {
// Its address marks the module; nothing reads its value.
const char kModuleAnchor = 0;
// The panel's window classes live as long as the module is loaded: the
// framework's control classes and the panel window's class. The toolbar's
// popup class is registered on first use and goes at unload with the rest:
// every class holds the address of code in the module.
struct PanelClasses {
    PanelClasses()
    {
        ZerlaRegisterWindowClasses(moduleInstance());
        k3page::RegisterPanelWindowClass(moduleInstance());
    }
    ~PanelClasses()
    {
        k3page::UnregisterPanelWindowClass(moduleInstance());
        UnregisterToolPopupClass(moduleInstance());
        ZerlaUnregisterWindowClasses(moduleInstance());
    }
    PanelClasses(const PanelClasses&) = delete;
    PanelClasses& operator=(const PanelClasses&) = delete;
};
const PanelClasses kPanelClasses;

} // namespace

HMODULE moduleInstance()
{
    return const_cast<char*>(&kModuleAnchor);
}

} // namespace k3

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return ComGetClassObjectFromTable(k3::g_Templates, int(k3::kClassCount), clsid, riid, ppv);
}

HRESULT DllCanUnloadNow()
{
    return ComModuleCanUnloadNow();
}

HRESULT DllRegisterServer()
{
    return k3::registerServer();
}

HRESULT DllUnregisterServer()
{
    return k3::unregisterServer();
}

int AdditionalInfoRegister(HWND, HINSTANCE, LPSTR commandLine, int)
{
    return k3::additionalInfoRegister(commandLine);
}

int CallDllFX_AdditionalInfoRegister(HWND window, HINSTANCE instance, LPSTR commandLine)
{
    return AdditionalInfoRegister(window, instance, commandLine, 0);
}

void K3SetRegistryPath(const char* path)
{
    RegistrySetDatabasePath(path);
}
