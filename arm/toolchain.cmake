# Cross-compiling for a Debian ARM machine with Debian's cross compilers
# (g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf), against a sysroot that
# arm/sysroot.sh made:
#   cmake -DCMAKE_TOOLCHAIN_FILE=arm/toolchain.cmake -DTWOFIRES_ARCH=arm64 \
#         -DTWOFIRES_SYSROOT=DIR ...
# The compiler takes its C library from its own libc6-dev-*-cross package;
# the sysroot gives the Allegro library and what it links against, and
# GoogleTest. Programs built for the tests run under qemu's user-mode
# emulation, with the sysroot as their root.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TWOFIRES_ARCH TWOFIRES_SYSROOT)
if(TWOFIRES_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(triplet aarch64-linux-gnu)
  set(qemu qemu-aarch64-static)
elseif(TWOFIRES_ARCH STREQUAL "armhf")
  set(CMAKE_SYSTEM_PROCESSOR armv7l)
  set(triplet arm-linux-gnueabihf)
  set(qemu qemu-arm-static)
else()
  message(FATAL_ERROR "TWOFIRES_ARCH is '${TWOFIRES_ARCH}': arm64 or armhf")
endif()
if(NOT IS_DIRECTORY "${TWOFIRES_SYSROOT}/usr/lib/${triplet}")
  message(FATAL_ERROR "TWOFIRES_SYSROOT '${TWOFIRES_SYSROOT}' is no ${TWOFIRES_ARCH} sysroot")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})

find_program(CMAKE_C_COMPILER ${triplet}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER ${triplet}-g++ REQUIRED)

# Headers and libraries from the sysroot, after the compiler's own; the
# libraries that the Allegro library needs in turn are found there too.
set(libs ${TWOFIRES_SYSROOT}/usr/lib/${triplet} ${TWOFIRES_SYSROOT}/lib/${triplet})
set(CMAKE_C_FLAGS_INIT "-idirafter ${TWOFIRES_SYSROOT}/usr/include")
set(CMAKE_CXX_FLAGS_INIT "-idirafter ${TWOFIRES_SYSROOT}/usr/include")
list(JOIN libs ":" rpath_link)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,-rpath-link,${rpath_link}")
endforeach()
# No run path: on the ARM machine the loader finds the libraries in its own
# folders, and so it does under qemu, with the sysroot as root. (A build
# run path would put this machine's path to the sysroot in the program.)
set(CMAKE_SKIP_BUILD_RPATH TRUE)
list(APPEND CMAKE_FIND_ROOT_PATH ${TWOFIRES_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR}
    "${TWOFIRES_SYSROOT}/usr/lib/${triplet}/pkgconfig:${TWOFIRES_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${TWOFIRES_SYSROOT})

# Test programs run under qemu, which finds their loader and libraries in
# the sysroot.
find_program(TWOFIRES_QEMU ${qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TWOFIRES_QEMU} -L ${TWOFIRES_SYSROOT})
