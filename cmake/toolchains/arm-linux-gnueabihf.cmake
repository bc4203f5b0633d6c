# Cross-compiles for 32-bit ARM Linux with hardware floating point (VFP),
# using Debian's g++-arm-linux-gnueabihf:
#   cmake -S . -B build/arm --toolchain cmake/toolchains/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# Appended, so that a consumer can add the prefix it installed rfmeas into
# (-DCMAKE_FIND_ROOT_PATH=<prefix>) and find it there.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must look at the target's packages only (for libusb-1.0, Debian's
# libusb-1.0-0-dev:armhf); without them the links build with the simulated
# backend alone.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# Target checks run under user-mode emulation when it is installed (qemu-user).
find_program(RFMEAS_QEMU_ARM qemu-arm)
if(RFMEAS_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RFMEAS_QEMU_ARM} -L /usr/arm-linux-gnueabihf)
endif()
# Header-only packages of the build machine serve the target as they are.
if(EXISTS /usr/share/cmake/CLI11/CLI11Config.cmake)
  set(CLI11_DIR /usr/share/cmake/CLI11 CACHE PATH "CLI11 (header-only) package configuration")
endif()
# GCC notes that passing some aggregates changed in GCC 7.1; every object here
# is built by one compiler, so the note is noise.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
