# The 32-bit Windows kernel libraries, cross-built with mingw-w64 (preset
# mingw). Included by Code/Native/CMakeLists.txt on WIN32.
#
# Every library exists in two builds with the same file name, told apart by
# directory:
#   bin/older/<name>.dll  the four kernels alone, at ordinals 1 to 4
#   bin/newer/<name>.dll  the kernels at ordinals 62 to 65, beside the whole
#                         interface of the fixed-capacity string
# The ordinals and the undecorated cdecl names come from the module-definition
# files beside this one; the string's exports come from its ZC_API marking.
# libgcc and libstdc++ are linked in (toolchain file), so the libraries import
# system DLLs only. scripts/check-mingw-exports.sh reads the export tables.

set(K3_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR})

# k3_add_windows_kernel_library(<name> <class> <older|newer> [compile flags...])
function(k3_add_windows_kernel_library name class build)
  set(target ${name}_${build})
  k3_add_kernel_library(${target} ${class} ${ARGN})
  set(def ${K3_WINDOWS_DIR}/k3dsp_${build}.def)
  target_sources(${target} PRIVATE ${def})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/${build}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/${build}
    LINK_DEPENDS ${def})
  if(build STREQUAL "newer")
    # Compiled into the library itself (not linked from k3util) so that the
    # dllexport marking applies and no member is left out by the archive.
    target_sources(${target} PRIVATE ${K3_UTIL_SOURCES})
    target_include_directories(${target} PRIVATE ${K3_UTIL_INCLUDE_DIR})
    target_compile_definitions(${target} PRIVATE ZC_EXPORTS)
  endif()
endfunction()

# Instruction sets per build. The newer build is SSE2 throughout (the kernel
# function's 32-bit default). The older one keeps to what each processor
# line had: x87 only for generic and athlon (one code for both), SSE for
# single precision with x87 for double for athlon4; pentium4 and generic_mc
# were SSE2 already. Values may differ from the SSE2 builds in the last bits
# of single precision; the arithmetic as written is the same.
set(K3_WIN_X87 -march=i686 -mno-sse -mfpmath=387)
set(K3_WIN_SSE1 -march=pentium3 -mno-sse2 -mfpmath=sse)
set(K3_WIN_SSE2 -march=pentium4 -mfpmath=sse)

k3_add_windows_kernel_library(k3dsp_generic    OFFSET older ${K3_WIN_X87})
k3_add_windows_kernel_library(k3dsp_athlon     OFFSET older ${K3_WIN_X87})
k3_add_windows_kernel_library(k3dsp_athlon4    FTZ    older ${K3_WIN_SSE1})
k3_add_windows_kernel_library(k3dsp_pentium4   FTZDAZ older ${K3_WIN_SSE2})
k3_add_windows_kernel_library(k3dsp_generic_mc PLAIN  older ${K3_WIN_SSE2})

k3_add_windows_kernel_library(k3dsp_generic    OFFSET newer ${K3_WIN_SSE2})
k3_add_windows_kernel_library(k3dsp_athlon     OFFSET newer ${K3_WIN_SSE2})
k3_add_windows_kernel_library(k3dsp_athlon4    FTZ    newer ${K3_WIN_SSE2})
k3_add_windows_kernel_library(k3dsp_pentium4   FTZDAZ newer ${K3_WIN_SSE2})
k3_add_windows_kernel_library(k3dsp_generic_mc PLAIN  newer ${K3_WIN_SSE2})
