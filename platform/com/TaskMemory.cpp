// TaskMemory.cpp - task memory: blocks one side allocates and the other frees.
// Kept apart from activation, so that a library that only frees what a
// module hands it does not link the registry behind activation.
#include "ComApi.h"

#include <cstdlib>

void* CoTaskMemAlloc(size_t cb) { return std::malloc(cb ? cb : 1); }

void* CoTaskMemRealloc(void* pv, size_t cb)
{
    if (!pv)
        return CoTaskMemAlloc(cb);
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb);
}

void CoTaskMemFree(void* pv) { std::free(pv); }
