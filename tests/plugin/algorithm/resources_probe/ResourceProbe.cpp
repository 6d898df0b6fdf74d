// ResourceProbe.cpp - a loadable module with resources of its own, so that
// the tests can check that a module and the executable loading it each see
// only their own table, as the K3 module and its host must.
#include "ModuleResources.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
const char kInside = 0;
}

// [test thread] FindModuleResource as seen from inside this module.
PROBE_EXPORT bool probeFind(HMODULE module, const char* type, int id, ModuleResource* out)
{
    return FindModuleResource(module, type, id, out);
}

// [test thread] An address inside this module, usable as its handle.
PROBE_EXPORT const void* probeAddress()
{
    return &kInside;
}
