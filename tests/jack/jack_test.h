// What a test of quillon-jack against a real server starts from: a JACK server of its own
// (48 kHz, periods of 256 frames, the dummy driver) and a scratch folder, both gone at the
// end; and quillon-jack started on that server.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/jack/jack_server.h"
#include "tests/jack/process.h"
#include "tests/support/scratch_folder.h"

namespace quillon::test {

constexpr unsigned serverRate = 48000;
constexpr unsigned serverPeriod = 256;

class JackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        server_ = std::make_unique<JackServer>(serverRate, serverPeriod);
        ASSERT_TRUE(server_->ready()) << "jackd did not start: " << server_->log();
    }
    void TearDown() override { server_.reset(); }

    // quillon-jack on the test's server, with args (and the environment's, plus env).
    std::unique_ptr<Process> start(std::vector<std::string> args,
                                   const std::vector<std::string>& env = {}) {
        args.insert(args.begin(), {"--server", server_->name()});
        return std::make_unique<Process>(QUILLON_JACK_PATH, args, env);
    }
    // ... and waits until it runs; a failure says what it printed.
    std::unique_ptr<Process> startRunning(const std::vector<std::string>& args) {
        std::unique_ptr<Process> jack = start(args);
        EXPECT_NE(jack->waitForErr("running as"), std::string::npos)
            << "quillon-jack did not start: " << jack->err();
        return jack;
    }

    std::unique_ptr<JackServer> server_;
    ScratchFolder dir_{"quillon-jack-test"};
};

}  // namespace quillon::test
