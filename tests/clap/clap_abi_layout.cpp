// Compiled for each target whose layout figures formats/clap/abi/clap.h holds: the header's
// static_asserts are the test.
#include "formats/clap/abi/clap.h"
#include "formats/clap/abi/preset_discovery.h"
