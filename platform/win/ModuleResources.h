// ModuleResources.h - resources compiled into a binary, found by (type, id),
// the way a Windows module finds what its resource script put into it.
//
// Each binary that embeds resources (the K3 module, a test executable) gets a
// generated source from k3_embed_resources() holding the bytes and one
// ModuleResourceTable object that registers them during the binary's static
// initialisation. This library is linked statically into every such binary
// and built with hidden visibility, so each binary sees its own table only.
#ifndef K3_PLATFORM_WIN_MODULE_RESOURCES_H
#define K3_PLATFORM_WIN_MODULE_RESOURCES_H

#include "WinTypes.h"

#include <cstddef>

struct ModuleResource {
    const void* data; // the resource's bytes; a NUL byte follows them
    size_t size;      // in bytes, without that NUL
};

// [any thread] Finds resource (type, id) in the binary that `module` lies in.
// `module` is null (the binary this code is linked into) or any address
// inside that binary. The type compares without regard to ASCII case, as
// Windows compares resource type names. Strings of the string table are type
// "STR", one resource per string id, UTF-8 without the terminating NUL in
// the size.
// Returns true and fills *out (which must not be null) with read-only data
// that lives as long as the binary is loaded. Returns false, leaving *out
// alone, for an unknown (type, id), a null type or out, or a `module`
// address outside this binary: another binary's resources are reachable
// only through code linked into that binary.
bool FindModuleResource(HMODULE module, const char* type, int id, ModuleResource* out);

namespace k3 {

// One row of a generated resource table.
struct EmbeddedResource {
    const char* type;
    int id;
    const unsigned char* data;
    size_t size;
};

// [static initialisation] Registers a binary's generated table; the object
// lives in the generated source for the binary's whole life. Registration
// happens before any code of the binary can run a lookup, so lookups need no
// lock. Several tables in one binary are searched in registration order.
class ModuleResourceTable {
public:
    ModuleResourceTable(const EmbeddedResource* rows, size_t count);
    ModuleResourceTable(const ModuleResourceTable&) = delete;
    ModuleResourceTable& operator=(const ModuleResourceTable&) = delete;

    const EmbeddedResource* rows() const { return rows_; }
    size_t count() const { return count_; }
    const ModuleResourceTable* next() const { return next_; }

private:
    const EmbeddedResource* rows_;
    size_t count_;
    ModuleResourceTable* next_;
};

} // namespace k3

#endif // K3_PLATFORM_WIN_MODULE_RESOURCES_H
