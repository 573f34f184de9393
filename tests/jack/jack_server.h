// A JACK server of the test's own: jackd with the dummy driver (no sound card), under a
// server name no other program uses, so nothing else on the machine is touched; stopped
// (its own process, by its id) when the test ends.
#pragma once

#include <jack/jack.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "tests/jack/process.h"

namespace quillon::test {

inline void quietJack(const char*) {}

class JackServer {
public:
    // Starts the server and waits until a client can join it; ready() says whether it did.
    explicit JackServer(unsigned rate = 48000, unsigned period = 256) {
        static std::atomic<int> count{0};
        name_ = "quillon-test-" + std::to_string(getpid()) + "-" + std::to_string(count++);
        log_ = "/tmp/" + name_ + ".log";
        jackd_ = std::make_unique<Process>(
            QUILLON_JACKD,
            std::vector<std::string>{"-n", name_, "-d", "dummy", "-r", std::to_string(rate), "-p",
                                     std::to_string(period)},
            std::vector<std::string>{}, log_);
        jack_set_error_function(quietJack);  // "cannot connect" while it starts is expected
        jack_set_info_function(quietJack);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ready_ && jackd_->started() && std::chrono::steady_clock::now() < until) {
            jack_status_t status{};
            jack_client_t* probe = jack_client_open(
                "probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                name_.c_str());
            if (probe != nullptr) {
                jack_client_close(probe);
                ready_ = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    ~JackServer() {
        stop();
        unlink(log_.c_str());
        // A client the server dropped (the test that stops the server under quillon-jack)
        // leaves its semaphore in /dev/shm, named for the server: only this server's go.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored))
            if (entry.path().filename().string().find("_" + name_ + "_") != std::string::npos)
                std::filesystem::remove(entry.path(), ignored);
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }
    // What jackd printed, for a failure's message.
    std::string log() const {
        std::ifstream file(log_);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // Ends the server (SIGTERM, then SIGKILL if it lingers) and waits for it.
    void stop() {
        if (!jackd_) return;
        jackd_->signal(SIGTERM);
        if (jackd_->wait(std::chrono::seconds(10)) < 0) jackd_->signal(SIGKILL);
        jackd_->wait(std::chrono::seconds(10));
    }

    // A client of the tests' own on this server; null when it cannot join.
    jack_client_t* open(const char* client) const {
        jack_status_t status{};
        return jack_client_open(
            client,
            static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName),
            &status, name_.c_str());
    }

private:
    std::string name_;
    std::string log_;
    std::unique_ptr<Process> jackd_;
    bool ready_ = false;
};

}  // namespace quillon::test
