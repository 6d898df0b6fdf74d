# 32-bit Windows (i686) with Debian's mingw-w64 cross compilers (win32 thread
# model). The libraries link libgcc and libstdc++ statically so that they
# import only system DLLs (KERNEL32, msvcrt), as the Windows deliverables must.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(K3_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${K3_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${K3_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${K3_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${K3_MINGW_PREFIX}-objdump)

set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

set(CMAKE_FIND_ROOT_PATH /usr/${K3_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
