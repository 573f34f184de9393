// quillon-jack under a session manager: the test is the manager (OSC over liblo, as the
// New Session Manager speaks it) and quillon-jack the client, on a JACK server of the
// test's own. The announcement, open (the JACK client's name, the file in the session
// folder), dirty and clean, save, loading back, a damaged session file left as it was, and
// an open or save from any socket but the manager's ignored.
#include <gtest/gtest.h>
#include <lo/lo.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "description/description.h"
#include "tests/jack/jack_test.h"
#include "tools/jack/osc.h"

namespace {

namespace fs = std::filesystem;
using namespace quillon;
using namespace quillon::test;

struct Message {
    std::string path;
    std::vector<std::string> texts;
    std::vector<int> numbers;
};

// The stand-in manager: a socket on the loopback address, every message kept in order.
class Manager {
public:
    Manager() {
        server_ = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
        if (server_ != nullptr) lo_server_add_method(server_, nullptr, nullptr, keep, this);
    }
    ~Manager() {
        if (client_ != nullptr) lo_address_free(client_);
        if (server_ != nullptr) lo_server_free(server_);
    }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    bool ok() const { return server_ != nullptr; }
    std::string url() const {
        return "osc.udp://127.0.0.1:" + std::to_string(lo_server_get_port(server_)) + "/";
    }

    // The next message to path (others before it are passed over), or an empty path when
    // none arrived in time.
    Message next(const std::string& path, std::chrono::milliseconds limit = 20s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            while (!received_.empty()) {
                Message m = received_.front();
                received_.erase(received_.begin());
                if (m.path == path) return m;
            }
            if (std::chrono::steady_clock::now() > until) return {};
            lo_server_recv_noblock(server_, 10);
        }
    }

    // Sends to the client, from the manager's socket, as the manager does.
    void send(const char* path, std::initializer_list<jack::OscArgument> arguments) {
        jack::sendOsc(client_, server_, path, arguments);
    }
    // Sends to the client from another socket of this machine, as any other program could.
    void sendFromElsewhere(const char* path, std::initializer_list<jack::OscArgument> arguments) {
        lo_server other = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
        ASSERT_NE(other, nullptr);
        jack::sendOsc(client_, other, path, arguments);
        lo_server_free(other);
    }

private:
    static int keep(const char* path, const char* types, lo_arg** argv, int argc,
                    lo_message message, void* self) {
        auto& manager = *static_cast<Manager*>(self);
        Message m;
        m.path = path;
        for (int i = 0; i < argc; ++i) {
            if (types[i] == 's') m.texts.push_back(jack::oscText(argv[i]));
            if (types[i] == 'i') m.numbers.push_back(jack::oscNumber(argv[i]));
        }
        if (manager.client_ == nullptr) {
            lo_address from = lo_message_get_source(message);
            manager.client_ =
                lo_address_new(lo_address_get_hostname(from), lo_address_get_port(from));
        }
        manager.received_.push_back(m);
        return 0;
    }

    lo_server server_ = nullptr;
    lo_address client_ = nullptr;  // where the client announced itself from
    std::vector<Message> received_;
};

class SessionTest : public JackTest {
protected:
    // quillon-jack started by manager, announced and answered; the process and the manager.
    std::unique_ptr<Process> announce(Manager& manager) {
        auto jack = std::make_unique<Process>(
            QUILLON_JACK_PATH,
            std::vector<std::string>{"--server", server_->name(), "--status", "0"},
            std::vector<std::string>{"NSM_URL=" + manager.url()});
        const Message hello = manager.next("/nsm/server/announce");
        EXPECT_EQ(hello.texts, (std::vector<std::string>{"Quillon", ":dirty:", "quillon-jack"}))
            << jack->err();
        EXPECT_EQ(hello.numbers, (std::vector<int>{1, 0, jack->pid()}));
        manager.send("/reply", {{"/nsm/server/announce", 0},
                                {"Welcome", 0},
                                {"Stand-in", 0},
                                {":server-control:", 0}});
        return jack;
    }
    void open(Manager& manager) {
        const std::string prefix = sessionPrefix().string();
        manager.send("/nsm/client/open", {{prefix.c_str(), 0}, {"Quillon", 0}, {"nQLLN", 0}});
    }
    fs::path sessionPrefix() const { return dir_ / "Quillon.nQLLN"; }
    fs::path sessionFile() const { return dir_ / "Quillon.nQLLN.quillon"; }

    // Whether the server has a client of that name with Quillon's ports.
    bool clientNamed(const char* name) const {
        jack_client_t* probe = server_->open("probe");
        const bool found =
            probe != nullptr &&
            jack_port_by_name(probe, (std::string(name) + ":in_left").c_str()) != nullptr;
        if (probe != nullptr) jack_client_close(probe);
        return found;
    }
};

TEST_F(SessionTest, OpenSaveAndLoadBackWithDirtyAndClean) {
    {
        Manager manager;
        ASSERT_TRUE(manager.ok());
        std::unique_ptr<Process> jack = announce(manager);
        open(manager);
        const Message opened = manager.next("/reply");
        EXPECT_EQ(opened.texts,
                  (std::vector<std::string>{"/nsm/client/open", "new in this session"}))
            << jack->err();
        EXPECT_FALSE(manager.next("/nsm/client/is_clean").path.empty());
        EXPECT_TRUE(clientNamed("nQLLN")) << "the JACK client takes the name the manager gives";
        EXPECT_FALSE(fs::exists(sessionFile())) << "nothing is written before a save";

        EXPECT_EQ(jack->ask("set Compres 0.9"), "  0  Compres   0.9          0.899999\n");
        EXPECT_FALSE(manager.next("/nsm/client/is_dirty").path.empty());
        manager.send("/nsm/client/save", {});
        const Message saved = manager.next("/reply");
        EXPECT_EQ(saved.texts, (std::vector<std::string>{"/nsm/client/save",
                                                         "saved " + sessionFile().string()}));
        EXPECT_FALSE(manager.next("/nsm/client/is_clean").path.empty());
        std::ifstream file(sessionFile(), std::ios::binary);
        const std::vector<unsigned char> state(std::istreambuf_iterator<char>(file), {});
        ASSERT_EQ(state.size(), stateSize);
        float compres = 0;
        std::memcpy(&compres, state.data(), sizeof compres);
        EXPECT_EQ(compres, 0.9f);

        // The manager ends its clients with SIGTERM.
        jack->signal(SIGTERM);
        EXPECT_EQ(jack->wait(), 0) << jack->err();
    }
    {
        // The session opened again: the client loads its file and starts clean.
        Manager manager;
        std::unique_ptr<Process> jack = announce(manager);
        open(manager);
        EXPECT_EQ(
            manager.next("/reply").texts,
            (std::vector<std::string>{"/nsm/client/open", "loaded " + sessionFile().string()}));
        EXPECT_FALSE(manager.next("/nsm/client/is_clean").path.empty());
        EXPECT_EQ(jack->ask("get Compres"), "  0  Compres   0.9          0.899999\n");
        // A second open is refused: it takes a new process to switch sessions.
        open(manager);
        const Message refused = manager.next("/error");
        EXPECT_EQ(refused.numbers, std::vector<int>{-8});
        jack->signal(SIGTERM);
        EXPECT_EQ(jack->wait(), 0) << jack->err();
    }
}

TEST_F(SessionTest, OnlyTheManagerMayOpenOrSave) {
    Manager manager;
    ASSERT_TRUE(manager.ok());
    std::unique_ptr<Process> jack = announce(manager);
    const fs::path elsewhere = dir_ / "elsewhere";
    // Each in a receive of its own: an open taken would be answered (to the manager) and a
    // later open refused; a save taken would be answered too.
    manager.sendFromElsewhere("/nsm/client/open",
                              {{elsewhere.c_str(), 0}, {"Quillon", 0}, {"nELSE", 0}});
    EXPECT_TRUE(manager.next("/reply", 1s).path.empty()) << "an open from elsewhere was taken";
    manager.sendFromElsewhere("/nsm/client/save", {});
    EXPECT_TRUE(manager.next("/reply", 1s).path.empty()) << "a save from elsewhere was taken";
    // The manager's own open is the first the client takes: answered as new, not refused as
    // a second one, and nothing was written where the other socket asked.
    open(manager);
    EXPECT_EQ(manager.next("/reply").texts,
              (std::vector<std::string>{"/nsm/client/open", "new in this session"}))
        << jack->err();
    EXPECT_TRUE(clientNamed("nQLLN"));
    EXPECT_FALSE(fs::exists(elsewhere.string() + ".quillon"));
    EXPECT_FALSE(fs::exists(sessionFile()));
    jack->signal(SIGTERM);
    EXPECT_EQ(jack->wait(), 0) << jack->err();
}

TEST_F(SessionTest, ADamagedSessionFileIsRefusedAndKept) {
    std::ofstream(sessionFile()) << "not a state";
    Manager manager;
    ASSERT_TRUE(manager.ok());
    std::unique_ptr<Process> jack = announce(manager);
    open(manager);
    const Message refused = manager.next("/error");
    ASSERT_EQ(refused.texts.size(), 2u);
    EXPECT_EQ(refused.texts[0], "/nsm/client/open");
    EXPECT_EQ(refused.numbers, std::vector<int>{-9});
    EXPECT_NE(refused.texts[1].find("neither a state"), std::string::npos) << refused.texts[1];
    EXPECT_EQ(jack->wait(), 2);
    EXPECT_NE(jack->err().find("the session's state " + sessionFile().string()), std::string::npos)
        << jack->err();
    EXPECT_EQ(fs::file_size(sessionFile()), 11u) << "the file the client could not read is kept";
    EXPECT_FALSE(clientNamed("nQLLN"));
}

TEST_F(SessionTest, AManagerThatRefusesTheAnnouncementEndsIt) {
    Manager manager;
    ASSERT_TRUE(manager.ok());
    std::unique_ptr<Process> jack = start({}, {"NSM_URL=" + manager.url()});
    EXPECT_FALSE(manager.next("/nsm/server/announce").path.empty());
    manager.send("/error", {{"/nsm/server/announce", 0}, {nullptr, -2}, {"incompatible API", 0}});
    EXPECT_EQ(jack->wait(), 2);
    EXPECT_NE(jack->err().find("the session manager refused quillon-jack: incompatible API"),
              std::string::npos)
        << jack->err();
}

}  // namespace
