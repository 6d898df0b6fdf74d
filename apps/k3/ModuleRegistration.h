// ModuleRegistration.h - finding the K3 module and putting its classes into
// the registry, so that activation by class ID finds it. k3 calls the
// module's own DllRegisterServer / DllUnregisterServer, exactly as an
// installer does; it writes no registry entry of its own.
#ifndef K3_APPS_MODULE_REGISTRATION_H
#define K3_APPS_MODULE_REGISTRATION_H

#include "CommandLine.h"
#include "com/ComTypes.h"

#include <string>

namespace k3host {

// The native filter class of a component (class-table entries 4, 5, 6).
const CLSID& componentClassId(Component c);

// The module that ships with this k3: ../lib/K3.so from k3's own directory.
std::string bundledModulePath();

// The module file the registry names for a component's class, "" when the
// class is not registered.
std::string registeredModulePath(Component c);

// True when every native component class is registered as a filter (COM
// class with an existing module file, and a Filter key with its UniqueID).
bool classesRegistered();

// Calls DllRegisterServer / DllUnregisterServer of the module at path.
// Throws HostError (kExitModule) when the module cannot be opened or
// answers a failure.
void registerModule(const std::string& path);
void unregisterModule(const std::string& path);

// The embedded default of k3 process: registers the bundled module when its
// classes are missing, and says so on stderr (unless quiet). Throws as
// registerModule.
void ensureRegistered(bool quiet);

} // namespace k3host

#endif // K3_APPS_MODULE_REGISTRATION_H
