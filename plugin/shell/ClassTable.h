// ClassTable.h - the module's twelve classes: what each is called, how it is
// registered and which component it builds. Registration, unregistration, the
// class factory and the installer hook all walk this one table.
#ifndef K3_PLUGIN_SHELL_CLASS_TABLE_H
#define K3_PLUGIN_SHELL_CLASS_TABLE_H

#include "com/ClassFactory.h"

#include <cstddef>
#include <cstdint>

namespace k3 {

// Registration kind flags. The low bits name the host kind.
enum KindFlags : uint32_t {
    KIND_DSP = 0x01,
    KIND_NATIVE = 0x02,
    KIND_NATIVE_OFFLINE = 0x04,
    KIND_NATIVE_REALTIME = 0x08,
    KIND_MFX = 0x10,
    KIND_HTDM = 0x20,
    KIND_COM_ONLY = 0x40, // a COM class, not a filter
    KIND_NO_PINS = 0x80,  // a native filter registered without pin entries
};

inline constexpr size_t kClassCount = 12;
inline constexpr size_t kPropertyPageEntry = 11;
// The class the property page asks for to reach the shell object; it is never
// registered as a filter and so cannot be created.
inline constexpr size_t kShellQueryEntry = 3;

// The class table in its fixed order: name, class ID, creation routine,
// registration kind flags (m_dwFlags) and component code (m_dwCode; 'PROP'
// for the property page).
extern const CFactoryTemplate g_Templates[kClassCount];

// The entry with this class ID, or nullptr.
const CFactoryTemplate* findClass(REFCLSID clsid);

// The host process code for the registry's "Process" text; unknown texts
// count as "Native".
uint32_t processCodeFromText(const char* text);
// The "Process" text written for a host kind (flags without 0x40 and 0x80),
// or nullptr when the kind gets no "Process" value.
const char* processTextForKind(uint32_t kind);

} // namespace k3

#endif // K3_PLUGIN_SHELL_CLASS_TABLE_H
