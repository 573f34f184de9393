# WebAssembly (wasm32) with Debian's emscripten: the engine, the description and the
# instance layer become one standalone .wasm for the browser (web/):
#   cmake -S . -B build/wasm -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-emscripten.cmake
# The platform file comes with emscripten (em-config finds it beside emcc). The target
# has no threads and no dlopen; its C library is emscripten's build of musl.
find_program(QUILLON_EM_CONFIG em-config)
if(NOT QUILLON_EM_CONFIG)
  message(FATAL_ERROR "no em-config on PATH: install emscripten (scripts/setup web)")
endif()
execute_process(COMMAND ${QUILLON_EM_CONFIG} EMSCRIPTEN_ROOT OUTPUT_VARIABLE QUILLON_EMSCRIPTEN_ROOT
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# The platform file calls the target x86 unless told otherwise; QUILLON_ARCH reads this.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)
include(${QUILLON_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# No exception can leave the module because none is thrown: every library is built
# without them (libc++'s own failures abort, a trap the JavaScript side sees). The C
# library's POSIX and GNU declarations are seen as g++ always shows them on Linux (the
# description reads numbers with strtod_l in the "C" locale where from_chars cannot).
set(CMAKE_C_FLAGS_INIT "-fno-exceptions -D_GNU_SOURCE")
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -D_GNU_SOURCE")
