# 32-bit Linux (i686) with the host's multilib g++. The machine's kernel cannot
# start 32-bit programs itself, so tests and test discovery run them through
# qemu's user-mode emulator; -L / points it at the host's 32-bit loader and
# libraries (libc6-i386, lib32stdc++ from g++-multilib).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# SSE2 maths for everything built here, as in the kernel libraries' own
# 32-bit default: with x87 maths a test's expected value would carry excess
# precision that the library's result does not. Libraries that must use x87
# say so in their own flags, which come later and win.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Look for 32-bit libraries in lib32 / i386 directories, never the 64-bit ones.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(FIND_LIBRARY_USE_LIB32_PATHS ON)

find_program(K3_QEMU_I386 qemu-i386-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${K3_QEMU_I386} -L /)
