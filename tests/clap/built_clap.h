// The Quillon.clap the build made (QUILLON_CLAP_PATH), loaded once per test program through
// clap_entry and kept for all its tests; one that does not load fails the first test that
// asks for it and ends the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tools/host/clap_host.h"

namespace quillon::clap_test {

inline constexpr const char* pluginId = "com.corvane.quillon";

inline std::shared_ptr<ClapModule> builtClap() {
    static const std::shared_ptr<ClapModule> module = [] {
        std::string error;
        auto loaded = ClapModule::load(QUILLON_CLAP_PATH, error);
        if (!loaded) ADD_FAILURE() << error;
        return loaded;
    }();
    if (!module) std::abort();
    return module;
}

}  // namespace quillon::clap_test
