// The VST 2.4 host library (tools/host/vst2_host.h) refusing what it cannot drive, and saying
// why: a library that does not load or has no entry point, a host the plug-in refuses, and
// the records of a deliberately broken module (fake_plugin.cpp), closed again only when
// they are to be trusted.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/vst2_module.h"
#include "tools/host/vst2_host.h"

namespace {

using quillon::host::Instance;
using quillon::host::Module;

// What the host answers to audioMasterVersion: the broken module reads it as the kind of
// record to return.
VstIntPtr versionAnswer = kVstVersion;

VstIntPtr VSTCALLBACK answeringCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                        float) {
    return opcode == audioMasterVersion ? versionAnswer : 0;
}

TEST(HostLibrary, ReportsWhyAModuleCannotBeUsed) {
    std::string error;
    EXPECT_EQ(Module::load("/nonexistent/Quillon.so", error), nullptr);
    EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
    error.clear();
#if defined(_WIN32)
    EXPECT_EQ(Module::load("kernel32.dll", error), nullptr);  // loads, but is no plug-in
#else
    EXPECT_EQ(Module::load("libm.so.6", error), nullptr);
#endif
    EXPECT_NE(error.find("neither VSTPluginMain nor main"), std::string::npos) << error;
    error.clear();
    versionAnswer = 0;
    EXPECT_EQ(Instance::create(vst2Module(), error, answeringCallback), nullptr);
    versionAnswer = kVstVersion;
    EXPECT_NE(error.find("no instance"), std::string::npos) << error;
}

TEST(HostLibrary, RejectsRecordsItCannotDrive) {
    struct Case {
        VstIntPtr kind;  // what the broken module makes of the version answer
        const char* reason;
        bool closed;
    };
    const Case cases[] = {
        {1, "wrong magic", false},
        {2, "1 inputs and 2 outputs, not 2 and 2", true},
        {3, "cannot process replacing", true},
        {4, "no instance", false},
    };
    std::string error;
    auto broken = Module::load(QUILLON_FAKE_MODULE_PATH, error);
    ASSERT_TRUE(broken) << error;
    for (const Case& c : cases) {
        versionAnswer = c.kind;
        error.clear();
        EXPECT_EQ(Instance::create(broken, error, answeringCallback), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        if (c.kind != 4) {
            // The record stays readable: a fake static one. Closed only if trusted.
            AEffect* record = broken->entryPoint()(answeringCallback);
            ASSERT_NE(record, nullptr);
            record->user = nullptr;
            error.clear();
            Instance::create(broken, error, answeringCallback);
            EXPECT_EQ(record->user != nullptr, c.closed) << c.reason;
        }
    }
    versionAnswer = kVstVersion;
}

}  // namespace
