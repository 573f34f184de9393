// Compiled for each target whose layout figures clap/abi/clap.h holds: the header's
// static_asserts are the test.
#include "clap/abi/clap.h"
