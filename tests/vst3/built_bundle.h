// The bundle the build made (QUILLON_VST3_BUNDLE, QUILLON_VST3_ARCH), loaded once per test
// program and kept for all its tests; a bundle that does not load fails the first test
// that asks for it and ends the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tools/host/vst3_host.h"

namespace quillon::vst3::test {

inline const Vst3Module& builtBundle() {
    static const std::unique_ptr<Vst3Module> module = [] {
        std::string error;
        auto loaded = Vst3Module::load(QUILLON_VST3_BUNDLE, QUILLON_VST3_ARCH, error);
        if (!loaded) ADD_FAILURE() << error;
        return loaded;
    }();
    if (!module) std::abort();
    return *module;
}

}  // namespace quillon::vst3::test
