// The built VST 2.4 module (QUILLON_MODULE_PATH, from CMake), loaded once per test program:
// its own tests drive it through its AEffect, and the tests of other formats compare their
// names and texts with its answers. A module that does not load fails the first test that
// asks for it and ends the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tools/host/vst2_host.h"

inline std::shared_ptr<quillon::host::Module> vst2Module() {
    static const std::shared_ptr<quillon::host::Module> module = [] {
        std::string error;
        auto loaded = quillon::host::Module::load(QUILLON_MODULE_PATH, error);
        if (!loaded) ADD_FAILURE() << error;
        return loaded;
    }();
    if (!module) std::abort();
    return module;
}
