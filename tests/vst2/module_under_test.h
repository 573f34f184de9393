// The built Quillon.so (its path comes from CMake), loaded once per test program and
// shared by every test that drives it through its AEffect.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/host/vst2_host.h"

inline std::shared_ptr<quillon::host::Module> quillonModule() {
    static const std::shared_ptr<quillon::host::Module> module = [] {
        std::string error;
        auto loaded = quillon::host::Module::load(QUILLON_MODULE_PATH, error);
        if (!loaded) ADD_FAILURE() << error;
        return loaded;
    }();
    return module;
}
