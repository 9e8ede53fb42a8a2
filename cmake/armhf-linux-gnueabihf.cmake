# Cross-build for the device: 32-bit ARM (i.MX 6, hard-float ABI) with Debian's
# arm-linux-gnueabihf toolchain and Debian's multiarch armhf libraries.
#
#   cmake -S . -B /tmp/build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-linux-gnueabihf.cmake
#
# The libraries (Qt 5, GoogleTest) are the armhf packages installed beside the
# host's (qtbase5-dev:armhf, libgtest-dev:armhf); their CMake packages live in
# /usr/lib/arm-linux-gnueabihf/cmake. The code generators (moc, rcc, uic) are
# the host's own, from qtbase5-dev-tools: they only write C++ text, so one copy
# serves both architectures.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(KOVRA_ARMHF_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${KOVRA_ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KOVRA_ARMHF_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KOVRA_ARMHF_TRIPLET})

# The i.MX 6 is a Cortex-A9 with VFPv3 and NEON; Debian's armhf baseline
# (ARMv7-A, VFPv3-D16, Thumb-2) runs on it and is what the armhf packages use.
# -Wno-psabi: GCC notes that passing some iterators changed in GCC 7.1; all of
# the program and its C++ libraries are built by GCC 12, so the note is noise.
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# Debian's multiarch tree is the "sysroot": with CMAKE_LIBRARY_ARCHITECTURE set,
# find_package and find_library look in /usr/lib/arm-linux-gnueabihf (and its
# cmake/ folder) and never in the host's /usr/lib/x86_64-linux-gnu. The armhf
# Qt packages locate moc, rcc and uic at /usr/lib/qt5/bin, which holds the
# host's generators (qtbase5-dev-tools is Multi-Arch: foreign, so the amd64
# package satisfies qtbase5-dev:armhf); scripts/cross-armhf.sh checks that
# they are host binaries.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Test binaries (and gtest_discover_tests at build time) run under user-mode
# emulation. The loader must be the multiarch one (/lib/ld-linux-armhf.so.3
# of libc6:armhf), not the cross toolchain's copy in /usr/arm-linux-gnueabihf:
# the armhf Qt packages bring libc6:armhf, and a loader of one glibc build with
# the libc.so.6 of another crashes in pthread_create. Hence -L / rather than
# -L /usr/arm-linux-gnueabihf (it also overrides a QEMU_LD_PREFIX set around).
find_program(KOVRA_QEMU_ARM NAMES qemu-arm qemu-arm-static)
if(KOVRA_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KOVRA_QEMU_ARM} -L /)
endif()
