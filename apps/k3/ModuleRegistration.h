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

// The module that ships with this k3: ../lib/k3/K3.so from k3's own directory
// when installed, ../lib/K3.so in the build tree.
std::string bundledModulePath();

// Every function below that reads the registry throws HostError
// (kExitModule) with one line of its own when the registry itself fails: a
// damaged file ("registry FILE is damaged: remove it or set K3_REGISTRY"),
// one that cannot be opened or created, or one locked for too long. It
// silences the registry's own lines on stderr for k3's part of the process.

// The module file the registry names for a component's class, "" when the
// class is not registered.
std::string registeredModulePath(Component c);

// True when every native component class is registered as a filter (COM
// class with an existing module file, and a Filter key with its UniqueID).
bool classesRegistered();

// Calls DllRegisterServer / DllUnregisterServer of the module at path.
// Throws HostError (kExitModule) when the registry is read-only (look-ups
// still work there), or the module cannot be opened or answers a failure.
void registerModule(const std::string& path);
void unregisterModule(const std::string& path);

// The embedded default of k3 process: registers the bundled module when its
// classes are missing, and says so on stderr (unless quiet). Reads again
// and registers again, a few times, when another process removed the
// classes meanwhile. Throws as registerModule.
void ensureRegistered(bool quiet);

} // namespace k3host

#endif // K3_APPS_MODULE_REGISTRATION_H
