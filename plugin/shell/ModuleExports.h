// ModuleExports.h - the module's exported entry points (the six a host of
// its family calls, and the registry setting for hosts that load it for
// themselves), and the internal pieces they hand their work to.
#ifndef K3_PLUGIN_SHELL_MODULE_EXPORTS_H
#define K3_PLUGIN_SHELL_MODULE_EXPORTS_H

#include "win/WinTypes.h"

#define K3_EXPORT extern "C" __attribute__((visibility("default")))

// [host thread] The class object of one of the twelve classes. riid must be
// IID_IClassFactory or IID_IUnknown (else E_NOINTERFACE); an unknown class
// gives CLASS_E_CLASSNOTAVAILABLE. *ppv owns one reference on success.
K3_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// [any thread] S_FALSE while an object of the module lives or a class factory
// holds a server lock, else S_OK.
K3_EXPORT HRESULT DllCanUnloadNow();
// [installer thread] Writes every class's COM and filter keys, naming this
// module file as the server. Returns the last COM-class registration's result;
// filter-key failures are not reported.
K3_EXPORT HRESULT DllRegisterServer();
// [installer thread] Removes every key DllRegisterServer writes.
K3_EXPORT HRESULT DllUnregisterServer();
// [installer thread] "<name> <data> [pattern]": sets value <name> = <data>
// (REG_SZ, 20 bytes) in the Filter key of every filter class whose component
// code matches the four-character pattern ('?' and '*' match any character).
// 0 when done, -1 for fewer than two words or a word too long for its buffer
// (19 characters for name and data, 4 for the pattern); nothing is written then.
K3_EXPORT int AdditionalInfoRegister(HWND window, HINSTANCE instance, LPSTR commandLine, int show);
// [installer thread] The same, for installers that call with three arguments.
K3_EXPORT int CallDllFX_AdditionalInfoRegister(HWND window, HINSTANCE instance, LPSTR commandLine);
// [host thread, before any other call into the module] Points this module's
// registry at another database file, ":memory:" for one private to the
// module that lives while it is loaded; null: back to K3_REGISTRY and the
// per-user default. Neither the process environment nor any other module's
// registry changes: a host that loads the module for itself (the LV2
// adapter) keeps the user's registry and the host's environment untouched.
K3_EXPORT void K3SetRegistryPath(const char* path);

namespace k3 {

// Any address inside this module: what the module's resources, its file name
// and the framework's component info are found by.
HMODULE moduleInstance();

HRESULT registerServer();
HRESULT unregisterServer();
int additionalInfoRegister(const char* commandLine);

} // namespace k3

#endif // K3_PLUGIN_SHELL_MODULE_EXPORTS_H
