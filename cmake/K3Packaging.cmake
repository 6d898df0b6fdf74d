# Where an installed K3 lives, and the Debian package made from it.
#
#   bin/k3                      the command-line host
#   lib/k3/K3.so                the module, with its kernel libraries beside it
#   lib/k3/k3dsp_linux_*.so
#   lib/k3/libk3user.so         the window system and GDI that the module's
#   lib/k3/libk3gdi.so          panel and `k3 panel` share (one per process)
#   share/man/man1/k3.1
#   share/doc/k3/README.md
#
# k3 finds the module as ../lib/k3/K3.so from its own directory, and the
# module's loader finds the kernels beside the module; both are relative, so
# the tree can go under any prefix. That holds only with the plain "lib":
# GNUInstallDirs would pick the multiarch lib/<triplet> for the /usr prefix,
# so lib is the default here, and the module's folder is lib/k3 whatever
# CMAKE_INSTALL_LIBDIR says.

if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib CACHE PATH "Object code libraries (lib: k3 finds its module at ../lib/k3)")
endif()
# GNUInstallDirs re-derives a libdir that equals the last prefix's default
# when the prefix changes, which would turn lib into lib/<triplet> on a
# change to /usr; forgetting the last prefix keeps the cached value.
unset(_GNUInstallDirs_LAST_CMAKE_INSTALL_PREFIX CACHE)
include(GNUInstallDirs)
if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin")
  message(WARNING "K3: with CMAKE_INSTALL_BINDIR=${CMAKE_INSTALL_BINDIR} an installed k3 "
    "will not find its module as ../lib/k3/K3.so")
endif()

# The module and the kernel libraries it loads.
set(K3_INSTALL_MODULEDIR lib/k3)
# The window system and drawing libraries (libk3user.so, libk3gdi.so) are
# installed beside the module: it finds them through $ORIGIN, bin/k3 through
# ../lib/k3.
set(CMAKE_INSTALL_RPATH "$ORIGIN:$ORIGIN/../${K3_INSTALL_MODULEDIR}")

# The shared libraries that sit together (lib/k3 when installed, lib in the
# build tree, the LV2 bundle's copies) find each other beside themselves:
# libk3user.so needs libk3gdi.so, K3.so both. Targets that live elsewhere
# (bin/k3) set their own path.
set(CMAKE_INSTALL_RPATH "$ORIGIN")
set(CMAKE_BUILD_RPATH "$ORIGIN")

if(K3_KERNELS_ONLY)
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/doc/k3.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/k3)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME k3)
set(CPACK_PACKAGE_VENDOR "K3 developers")
set(CPACK_PACKAGE_CONTACT "K3 developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo-image processor for two-channel audio")
# One paragraph, in lines short enough for the control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "K3 changes the width of a stereo recording, rotates and skews its image"
  "and shuffles it, with L/R or M/S input, channel swap, polarity, gain and"
  "bass trim. The package holds the plug-in module, its kernel libraries and"
  "k3, the command-line host that runs audio files through the module.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME k3)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "K3 developers")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends comes from the binaries themselves (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries in lib/k3 are found through RUNPATH ($ORIGIN); tell
# dpkg-shlibdeps where they lie in the staging tree so that it follows them
# for their own dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "usr/${K3_INSTALL_MODULEDIR}")
# The module and the kernel libraries are private to k3: no shlibs file.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
