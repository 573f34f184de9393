// A program the tests start and talk to: its standard input written a line at a time, its
// standard output and error read as they arrive, signals sent to it and its end awaited,
// each with a time limit so a hang fails the test instead of stopping the run.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quillon::test {

using namespace std::chrono_literals;

class Process {
public:
    // Starts program with args; extraEnv ("NAME=value") is added to the tests' environment.
    // With a log file, standard output and error go there instead (for a program that
    // writes while nobody reads: a pipe that fills up would stop it).
    Process(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& extraEnv = {}, const std::string& logFile = "") {
        std::signal(SIGPIPE, SIG_IGN);  // a line sent to a program that has ended is lost
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        // Not a session manager's address: a program under test joins only the test's own.
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "NSM_URL=", 8) != 0) env.emplace_back(*e);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int log = logFile.empty()
                            ? -1
                            : open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t test = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Only what is safe between fork and exec in a process with threads. A test that
            // ends without stopping it (a crash, an abort) still ends it: SIGTERM, so that
            // jackd removes its shared memory and quillon-jack closes its client.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != test) _exit(127);
            dup2(in[0], 0);
            dup2(log >= 0 ? log : out[1], 1);
            dup2(log >= 0 ? log : err[1], 2);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        if (log >= 0) close(log);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        input_ = in[1];
        output_ = out[0];
        error_ = err[0];
        fcntl(output_, F_SETFL, O_NONBLOCK);
        fcntl(error_, F_SETFL, O_NONBLOCK);
    }

    // A program still running at the end of a test is killed: the test has failed anyway.
    ~Process() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {input_, output_, error_})
            if (fd >= 0) close(fd);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (input_ >= 0 && write(input_, text.data(), text.size()) < 0) {
        }
    }
    void closeInput() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }
    void signal(int number) {
        if (running()) kill(pid_, number);
    }

    // Everything read so far.
    const std::string& out() {
        drain();
        return out_;
    }
    const std::string& err() {
        drain();
        return err_;
    }

    // Waits until standard output (or error) holds text after position from; the position
    // just past it, or npos when limit passed first.
    std::size_t waitForOut(const std::string& text, std::size_t from = 0,
                           std::chrono::milliseconds limit = 20s) {
        return waitFor(out_, text, from, limit);
    }
    std::size_t waitForErr(const std::string& text, std::size_t from = 0,
                           std::chrono::milliseconds limit = 20s) {
        return waitFor(err_, text, from, limit);
    }

    // Sends line and returns the next lines of standard output it answers with: count
    // lines, or fewer when limit passed first.
    std::string ask(const std::string& line, std::size_t count = 1,
                    std::chrono::milliseconds limit = 10s) {
        drain();
        const std::size_t from = out_.size();
        send(line);
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            drain();
            std::size_t lines = 0;
            for (std::size_t i = from; i < out_.size(); ++i) lines += out_[i] == '\n';
            if (lines >= count || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(2ms);
        }
        return out_.substr(from);
    }

    // The exit code (128 + the signal for a program a signal ended), or -1 when it is still
    // running after limit.
    int wait(std::chrono::milliseconds limit = 20s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (code_ < 0 && pid_ > 0) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > until) return -1;
            std::this_thread::sleep_for(5ms);
            drain();
        }
        drain();
        return code_;
    }

private:
    bool running() const { return pid_ > 0 && code_ < 0; }

    void drain() {
        char buffer[4096];
        for (auto [fd, text] : {std::pair<int, std::string*>{output_, &out_}, {error_, &err_}}) {
            ssize_t got = 0;
            while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0)
                text->append(buffer, static_cast<std::size_t>(got));
        }
    }

    std::size_t waitFor(std::string& text, const std::string& wanted, std::size_t from,
                        std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            drain();
            const std::size_t at = text.find(wanted, from);
            if (at != std::string::npos) return at + wanted.size();
            if (std::chrono::steady_clock::now() > until) return std::string::npos;
            std::this_thread::sleep_for(2ms);
        }
    }

    pid_t pid_ = -1;
    int code_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::string out_;
    std::string err_;
};

}  // namespace quillon::test
