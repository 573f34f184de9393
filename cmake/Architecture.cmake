# The target's architecture, named once for the whole build: QUILLON_ARCH is x86_64, x86,
# aarch64 or, for anything else, the processor name CMake reports (wasm32 for the
# WebAssembly build, as cmake/wasm32-emscripten.cmake names it). CMake spells the same
# machine differently per platform (x86_64 and AMD64, aarch64 and ARM64, i686 and X86).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x64)$")
  set(QUILLON_ARCH x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(QUILLON_ARCH aarch64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(X86|x86|i[3-6]86)$")
  set(QUILLON_ARCH x86)
else()
  set(QUILLON_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()
message(STATUS "Quillon: building for ${QUILLON_ARCH}")
