# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the built test
# programs run through qemu-aarch64 (Debian's qemu-user) on the cross sysroot:
#   cmake -S . -B build/linux-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(QUILLON_CROSS_SYSROOT /usr/aarch64-linux-gnu)
# The loader comes from the cross sysroot, and so must the C library: with Debian's arm64
# multiarch packages installed (libsndfile1-dev:arm64 brings libc6:arm64), the loader would
# otherwise take /lib/aarch64-linux-gnu/libc.so.6 of another glibc build than its own, and
# threaded programs hang. The other arm64 libraries (libsndfile) still come from there.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${QUILLON_CROSS_SYSROOT}
    -E LD_LIBRARY_PATH=${QUILLON_CROSS_SYSROOT}/lib)

# Headers, libraries and packages of the target only; programs (pkg-config, nm) of the
# build machine. The root "/" stands for Debian's multiarch folders, which the cross
# compiler reads as well (/usr/include, /usr/lib/aarch64-linux-gnu).
set(CMAKE_FIND_ROOT_PATH ${QUILLON_CROSS_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config answers for the target's .pc files alone (Debian's multiarch arm64 -dev
# packages and the cross sysroot), never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR}
    "/usr/lib/aarch64-linux-gnu/pkgconfig:${QUILLON_CROSS_SYSROOT}/lib/pkgconfig:/usr/share/pkgconfig")
