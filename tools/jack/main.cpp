// quillon-jack: Quillon live, as a JACK client. The main thread parses the command line,
// loads the first settings, joins the session manager when NSM_URL is set, opens the
// client and then waits for signals, lines on standard input and the manager's messages;
// JACK's process thread runs the engine. Errors are one line on standard error.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "description/command_line.h"
#include "description/presets.h"
#include "tools/jack/client.h"
#include "tools/jack/commands.h"
#include "tools/jack/error.h"
#include "tools/jack/live.h"
#include "tools/jack/options.h"
#include "tools/jack/session.h"
#include "tools/jack/state_file.h"

namespace quillon::jack {

namespace {

// How often the main loop looks at what the JACK threads leave for it (the server gone,
// a controller that made the session dirty) when nothing else wakes it.
constexpr int tickMilliseconds = 100;
// The longest line read from standard input.
constexpr std::size_t longestLine = 4096;
// A session's state file: the prefix the manager gives, and this.
constexpr const char* sessionFileSuffix = ".quillon";

void say(const Options& options, const std::string& line) {
    if (!options.quiet) std::fprintf(stderr, "quillon-jack: %s\n", line.c_str());
}

// The signals that end quillon-jack or write its state, taken from every thread (those
// libjack starts inherit the mask) and read from a descriptor on the main thread, so a
// JACK thread never runs a handler.
class Signals {
public:
    Signals() {
        sigemptyset(&set_);
        for (int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set_, number);
        if (pthread_sigmask(SIG_BLOCK, &set_, nullptr) != 0)
            failure("cannot take the signals from the threads");
        fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
        if (fd_ < 0) failure(std::string("cannot read signals: ") + std::strerror(errno));
        std::signal(SIGPIPE, SIG_IGN);  // a reader gone from standard output is not an end
    }
    ~Signals() { close(fd_); }
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;

    int fd() const noexcept { return fd_; }
    // The next signal that arrived, or 0.
    int next() const noexcept {
        signalfd_siginfo info;
        return read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)
                   ? static_cast<int>(info.ssi_signo)
                   : 0;
    }

private:
    sigset_t set_;
    int fd_ = -1;
};

// The settings before the first period: a state file or a preset, then every --param.
// Returns what was loaded, for the start line ("" for the defaults).
std::string loadFirstSettings(Instance& instance, const Options& options) {
    std::string loaded;
    if (!options.stateIn.empty()) {
        StateSettings content;
        std::string error;
        if (!readStateAt(options.stateIn, content, error))
            usageError("--state-in " + options.stateIn + ": " + error);
        instance.loadState(content.state, stateSize);
        loaded = options.stateIn + " (" + content.kind + ")";
    }
    if (options.hasPreset) {
        unsigned char state[stateSize];
        writeStateValues(preset(options.preset)->values, state);
        instance.loadState(state, stateSize);
        loaded =
            "preset " + std::to_string(options.preset + 1) + " " + preset(options.preset)->name;
    }
    for (const ParamSetting& param : options.params) instance.setValue(param.index, param.value);
    if (!options.params.empty())
        loaded +=
            (loaded.empty() ? "" : " and ") + std::to_string(options.params.size()) + " --param";
    return loaded;
}

std::string executableName(const char* argv0) {
    const std::string path = argv0 != nullptr ? argv0 : "quillon-jack";
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the state to --state-out, if given; says what went wrong, and answers whether
// all went well.
bool writeStateOut(const Live& live, const Options& options) {
    if (options.stateOut.empty()) return true;
    if (!waitUntilSettled(live))
        std::fprintf(stderr, "quillon-jack: a change had not reached the engine yet\n");
    unsigned char state[stateSize];
    live.instance().saveState(state);
    std::string error;
    if (!writeStateAt(options.stateOut, state, error)) {
        std::fprintf(stderr, "quillon-jack: cannot write the state to %s: %s\n",
                     options.stateOut.c_str(), error.c_str());
        return false;
    }
    say(options, "state written to " + options.stateOut);
    return true;
}

// Lines from standard input, split as they arrive.
class InputLines {
public:
    bool open() const noexcept { return open_; }
    // Reads what is there; calls run(line, tooLong) for each whole line (tooLong: it had
    // more than longestLine characters, and line holds none). At the end of the input the
    // last line without its newline runs too, and the input is closed.
    template <class Run>
    void read(Run&& run) {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (got <= 0) {
            open_ = false;
            if (!pending_.empty() || skipping_) run(pending_, skipping_);
            pending_.clear();
            return;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] != '\n') {
                if (!skipping_ && pending_.size() < longestLine) {
                    pending_ += chunk[i];
                } else {
                    skipping_ = true;
                    pending_.clear();
                }
                continue;
            }
            run(skipping_ ? std::string() : pending_, skipping_);
            pending_.clear();
            skipping_ = false;
        }
    }

private:
    std::string pending_;
    bool skipping_ = false;  // the line is longer than longestLine: refused whole
    bool open_ = true;
};

void answer(const std::string& text) {
    if (text.empty()) return;
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Waits for the session manager's "open": the name the client takes and where its file
// lies. False when a signal ended the wait.
bool waitForOpen(Session& session, const Signals& signals, Session::Open& open) {
    for (;;) {
        pollfd waits[] = {{signals.fd(), POLLIN, 0}, {session.fd(), POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno != EINTR)
            failure(std::string("poll: ") + std::strerror(errno));
        for (int number = signals.next(); number != 0; number = signals.next())
            if (number != SIGUSR1) return false;
        session.receive();
        if (!session.refused().empty())
            failure("the session manager refused quillon-jack: " + session.refused());
        if (session.takeOpen(open)) return true;
    }
}

// Where the session manager keeps this client: the name it gives and the state file in the
// session folder, loaded into live when it is there (then loaded says so).
struct SessionPlace {
    std::string clientName;
    std::string file;
    bool fileLoaded = false;
};

SessionPlace joinSession(Session& session, const Signals& signals, Live& live,
                         std::string& loaded) {
    Session::Open open;
    SessionPlace place;
    if (!waitForOpen(session, signals, open)) return place;
    place.clientName = open.clientId;
    place.file = open.path + sessionFileSuffix;
    if (access(place.file.c_str(), F_OK) != 0) return place;  // new in this session
    StateSettings content;
    std::string error;
    if (!readStateAt(place.file, content, error)) {
        session.failOpen(Session::errorBadProject, "cannot load " + place.file + ": " + error);
        failure("the session's state " + place.file + ": " + error);
    }
    live.instance().loadState(content.state, stateSize);
    place.fileLoaded = true;
    loaded = place.file + " (the session's)";
    return place;
}

// Answers the manager's saves: the state written to the session's file, savedChanges moved
// to what it holds; and whether the client is dirty now.
void answerSession(Session& session, const Live& live, const SessionPlace& place,
                   std::uint64_t& savedChanges) {
    session.receive();
    Session::Open again;
    if (session.takeOpen(again))
        session.failOpen(Session::errorNotNow,
                         "quillon-jack opens one session; restart it for another");
    while (session.takeSave()) {
        // Counted before the values are read: a controller moved meanwhile leaves it dirty.
        const std::uint64_t changes = live.valueChanges();
        const bool settled = waitUntilSettled(live);
        unsigned char state[stateSize];
        live.instance().saveState(state);
        std::string error = "a change has not reached the engine";
        if (settled && writeStateAt(place.file, state, error)) {
            savedChanges = changes;
            session.replySave("saved " + place.file);
        } else {
            session.failSave(Session::errorGeneral, "cannot write " + place.file + ": " + error);
        }
    }
    session.showDirty(live.valueChanges() != savedChanges);
}

std::string statusLine(const Client& client) {
    char line[160];
    std::snprintf(line, sizeof line, "%u Hz, %u frames, DSP load %.1f %%, %llu xrun%s",
                  client.sampleRate(), client.periodFrames(), static_cast<double>(client.dspLoad()),
                  static_cast<unsigned long long>(client.xruns()), client.xruns() == 1 ? "" : "s");
    return line;
}

int run(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    if (options.help) {
        std::fputs(usageText, stdout);
        return exitSuccess;
    }
    if (options.version) {
        std::printf("quillon-jack %s\n", versionText);
        return exitSuccess;
    }
    const auto live = std::make_unique<Live>(options.seed);
    std::string loaded = loadFirstSettings(live->instance(), options);
    if (options.listPresets || options.listParams) {
        if (options.listPresets) std::fputs(presetListing(options.json).c_str(), stdout);
        if (options.listParams) {
            float values[paramCount];
            for (std::size_t i = 0; i < paramCount; ++i) values[i] = live->instance().value(i);
            std::fputs(parameterListing(parameterRows(values), options.json).c_str(), stdout);
        }
        return exitSuccess;
    }
    for (const ControllerMapping& mapping : options.controllers)
        live->mapController(mapping.controller, mapping.index);

    const Signals signals;
    std::unique_ptr<Session> session;
    SessionPlace place{options.clientName, "", false};
    const char* url = std::getenv("NSM_URL");
    if (url != nullptr && *url != '\0') {
        session = std::make_unique<Session>(url, executableName(argv[0]));
        place = joinSession(*session, signals, *live, loaded);
        if (place.clientName.empty()) return exitSuccess;  // ended before the manager opened
    }

    std::unique_ptr<Client> client;
    std::string connected;
    try {
        client = std::make_unique<Client>(*live, place.clientName, options.serverName,
                                          session != nullptr);
        client->activate();
        if (options.autoConnect) connected = client->autoConnect();
        client->connectInputs(options.connectIn, "--connect-in");
        client->connectOutputs(options.connectOut, "--connect-out");
        if (!options.connectMidi.empty())
            client->connectMidi(options.connectMidi, "--connect-midi");
    } catch (const JackError& e) {
        if (session) session->failOpen(Session::errorGeneral, e.what());
        throw;
    }
    std::uint64_t savedChanges = live->valueChanges();
    if (session) {
        session->replyOpen(place.fileLoaded ? "loaded " + place.file : "new in this session");
        session->showDirty(false);
    }
    say(options, "running as " + client->name() + " at " + std::to_string(client->sampleRate()) +
                     " Hz, " + std::to_string(client->periodFrames()) + " frames a period" +
                     (connected.empty() ? "" : "; " + connected));
    if (!loaded.empty()) say(options, "settings: " + loaded);

    InputLines input;
    bool quit = false;
    auto lastStatus = std::chrono::steady_clock::now();
    while (!quit) {
        pollfd waits[3] = {{signals.fd(), POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        if (input.open()) waits[1].fd = STDIN_FILENO;
        if (session) waits[2].fd = session->fd();
        if (poll(waits, 3, tickMilliseconds) < 0 && errno != EINTR)
            failure(std::string("poll: ") + std::strerror(errno));

        for (int number = signals.next(); number != 0; number = signals.next()) {
            if (number != SIGUSR1)
                quit = true;
            else if (options.stateOut.empty())
                std::fprintf(stderr, "quillon-jack: SIGUSR1: no --state-out to write\n");
            else
                writeStateOut(*live, options);
        }
        if (client->gone()) {
            std::fprintf(stderr, "quillon-jack: the JACK server went away%s%s\n",
                         client->goneReason()[0] != '\0' ? ": " : "", client->goneReason());
            writeStateOut(*live, options);
            return exitServerGone;
        }
        if (quit) break;
        if (input.open() && (waits[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            input.read([&](const std::string& line, bool tooLong) {
                answer(tooLong ? "error: a line of more than " + std::to_string(longestLine) +
                                     " characters\n"
                               : runCommand(*live, line, quit));
            });
        if (session) answerSession(*session, *live, place, savedChanges);
        const auto now = std::chrono::steady_clock::now();
        if (options.statusEvery > 0 &&
            now - lastStatus >= std::chrono::seconds(options.statusEvery)) {
            lastStatus = now;
            say(options, statusLine(*client));
        }
    }
    client.reset();
    return writeStateOut(*live, options) ? exitSuccess : exitFailure;
}

}  // namespace

}  // namespace quillon::jack

int main(int argc, char** argv) {
    using namespace quillon::jack;
    return quillon::runProgram<JackError>("quillon-jack", exitFailure,
                                          [&] { return run(argc, argv); });
}
