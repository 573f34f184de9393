// How a function becomes one of the WebAssembly module's exports: C linkage (its name is the
// export's), kept by the linker. Only the functions marked so are the module's interface.
#pragma once

#define QUILLON_WASM_EXPORT extern "C" __attribute__((used))
