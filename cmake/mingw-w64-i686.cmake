# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686-posix):
#   cmake -S . -B build/windows-x86 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# The DLL for 32-bit hosts. The tests run under wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(QUILLON_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# The engine computes in double precision, so SSE2 arithmetic, never the x87's extended
# precision this target defaults to. msvcrt's malloc aligns to 8 bytes only, while gcc
# takes 16 for granted of plain operator new: -faligned-new=8 has every type aligned to
# more than 8 (the engine's state) allocated with its real alignment. gcc realigns the
# stack where a function needs 16 bytes, so hosts may call with the 4 bytes Win32 assures.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -faligned-new=8")
