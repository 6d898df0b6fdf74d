// ModuleResources.cpp - lookup of the resources a binary embeds.
#include "ModuleResources.h"

#include <dlfcn.h>

namespace {

// Head of this binary's list of tables. A function-local static, so that
// tables registered from other translation units' static initialisers find
// it initialised whatever the order.
k3::ModuleResourceTable*& tableHead()
{
    static k3::ModuleResourceTable* head = nullptr;
    return head;
}

// The load address of the binary holding `address`, or null when the
// dynamic loader knows no binary there.
const void* binaryBase(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

// Any object of this file marks the binary this copy of the code is in.
const char kThisBinary = 0;

bool sameTypeName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ca >= 'a' && ca <= 'z')
            ca = static_cast<char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = static_cast<char>(cb - 'a' + 'A');
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
}

} // namespace

namespace k3 {

ModuleResourceTable::ModuleResourceTable(const EmbeddedResource* rows, size_t count)
    : rows_(rows), count_(count), next_(nullptr)
{
    // Append, so that lookups follow registration order.
    ModuleResourceTable** link = &tableHead();
    while (*link)
        link = &(*link)->next_;
    *link = this;
}

} // namespace k3

bool FindModuleResource(HMODULE module, const char* type, int id, ModuleResource* out)
{
    if (!type || !out)
        return false;
    if (module) {
        // Any address inside this binary names it; anything else is another
        // binary (or none), whose table this copy of the code cannot see.
        const void* base = binaryBase(module);
        if (!base || base != binaryBase(&kThisBinary))
            return false;
    }
    for (const k3::ModuleResourceTable* t = tableHead(); t; t = t->next()) {
        for (size_t i = 0; i < t->count(); ++i) {
            const k3::EmbeddedResource& r = t->rows()[i];
            if (r.id == id && sameTypeName(r.type, type)) {
                out->data = r.data;
                out->size = r.size;
                return true;
            }
        }
    }
    return false;
}
