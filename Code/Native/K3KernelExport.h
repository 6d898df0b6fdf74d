// K3KernelExport.h - how a kernel module marks its one exported function.
// ELF libraries export by visibility (and a version script that allows only
// the four kernel names); the Windows libraries name their exports, with
// ordinals, in a module-definition file, so nothing is marked there.
#ifndef K3_KERNEL_EXPORT_H
#define K3_KERNEL_EXPORT_H

#if defined(_WIN32)
#define K3_KERNEL_EXPORT
#else
#define K3_KERNEL_EXPORT __attribute__((visibility("default")))
#endif

// The module holds the plain loop, the baseline fast path and the export
// unless it is one of the extra builds for a wider instruction set.
#if !defined(K3_KERNEL_ISA) || K3_KERNEL_ISA == 0
#define K3_KERNEL_BASELINE 1
#else
#define K3_KERNEL_BASELINE 0
#endif

#endif // K3_KERNEL_EXPORT_H
