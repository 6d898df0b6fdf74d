#include "ModuleExports.h"

#include "ClassTable.h"

#include "registry/Registry.h"

namespace k3 {

namespace {
// Its address marks the module; nothing reads its value.
const char kModuleAnchor = 0;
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
