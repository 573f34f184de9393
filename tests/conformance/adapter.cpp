// What a format without a 64-bit path or a state of its own answers to the suite, and the
// suite's way to make an instance.
#include "tests/conformance/adapter.h"

#include <cstdlib>

namespace quillon::conformance {

std::unique_ptr<Plugin> create(unsigned seed, std::optional<double> rate) {
    if (!rate && !format.runsWithoutRate) {
        ADD_FAILURE() << format.name << " is always told a rate";
        return nullptr;
    }
    std::srand(seed);
    std::string error;
    std::unique_ptr<Plugin> plugin = makePlugin(rate, error);
    if (!plugin) ADD_FAILURE() << format.name << ": " << error;
    return plugin;
}

::testing::AssertionResult Plugin::process(double* const*, double* const*, std::uint32_t) {
    return ::testing::AssertionFailure() << format.name << " has no 64-bit path";
}

std::size_t Plugin::saveState(unsigned char*, std::size_t, std::size_t) { return 0; }

bool Plugin::loadState(const unsigned char*, std::size_t, std::size_t) { return false; }

}  // namespace quillon::conformance
