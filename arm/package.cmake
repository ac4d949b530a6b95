# The Debian package of a build for ARM (arm/toolchain.cmake): named for
# its architecture, and its dependencies worked out by dpkg-shlibdeps from
# the sysroot's own packages, which arm/sysroot.sh recorded in a dpkg
# database of the sysroot's (the machine's dpkg knows nothing of them).
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TWOFIRES_ARCH})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${libs})
file(APPEND ${PROJECT_BINARY_DIR}/cpack-options.cmake
     "set(ENV{DEB_HOST_ARCH} \"${TWOFIRES_ARCH}\")\n"
     "set(ENV{DPKG_ADMINDIR} \"${TWOFIRES_SYSROOT}/.dpkg\")\n")
