// The NSM protocol's client side: the announcement, open, save, and dirty or clean.
#include "tools/jack/session.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "formats/common/boundary.h"
#include "tools/jack/error.h"
#include "tools/jack/osc.h"

namespace quillon::jack {

namespace {

// The program as the manager lists it, what it can do beyond open and save (say whether it
// is dirty), and the version of the protocol it speaks.
constexpr const char* applicationName = "Quillon";
constexpr const char* capabilities = ":dirty:";
constexpr int apiMajor = 1;
constexpr int apiMinor = 0;

// liblo's complaints (a message it cannot parse) are not the manager's answers: dropped.
void ignoreLiblo(int, const char*, const char*) {}

// The numeric addresses host stands for (itself when it is one).
std::vector<std::string> addressesOf(const char* host) {
    std::vector<std::string> found;
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (host == nullptr || getaddrinfo(host, nullptr, &hints, &list) != 0) return found;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) ==
            0)
            found.emplace_back(text);
    }
    freeaddrinfo(list);
    return found;
}

// An address of this machine's own loopback, which no other machine can send from.
bool isLoopback(const std::string& host) {
    return host.rfind("127.", 0) == 0 || host == "::1" || host.rfind("::ffff:127.", 0) == 0;
}

}  // namespace

Session::Session(const std::string& url, const std::string& executable) {
    manager_ = lo_address_new_from_url(url.c_str());
    if (manager_ == nullptr) failure("NSM_URL \"" + url + "\" is not an OSC address");
    managerPort_ = lo_address_get_port(manager_) != nullptr ? lo_address_get_port(manager_) : "";
    managerHosts_ = addressesOf(lo_address_get_hostname(manager_));
    server_ = lo_server_new_with_proto(nullptr, lo_address_get_protocol(manager_), ignoreLiblo);
    if (server_ == nullptr) {
        lo_address_free(manager_);
        failure("cannot open a socket to answer the session manager at " + url);
    }
    lo_server_add_method(server_, "/reply", nullptr, onReply, this);
    lo_server_add_method(server_, "/error", "sis", onError, this);
    lo_server_add_method(server_, "/nsm/client/open", "sss", onOpen, this);
    lo_server_add_method(server_, "/nsm/client/save", "", onSave, this);
    sendOsc(manager_, server_, "/nsm/server/announce",
            {{applicationName, 0},
             {capabilities, 0},
             {executable.c_str(), 0},
             {nullptr, apiMajor},
             {nullptr, apiMinor},
             {nullptr, static_cast<int>(getpid())}});
}

Session::~Session() {
    lo_server_free(server_);
    lo_address_free(manager_);
}

int Session::fd() const noexcept { return lo_server_get_socket_fd(server_); }

void Session::receive() {
    while (lo_server_recv_noblock(server_, 0) > 0) {
    }
}

bool Session::takeOpen(Open& open) {
    if (!openPending_) return false;
    open = open_;
    openPending_ = false;
    return true;
}

bool Session::takeSave() {
    if (savesPending_ == 0) return false;
    --savesPending_;
    return true;
}

void Session::showDirty(bool dirty) {
    if (dirtyShown_ == (dirty ? 1 : 0)) return;
    dirtyShown_ = dirty ? 1 : 0;
    sendOsc(manager_, server_, dirty ? "/nsm/client/is_dirty" : "/nsm/client/is_clean", {});
}

bool Session::fromManager(lo_message message) const {
    const lo_address source = message != nullptr ? lo_message_get_source(message) : nullptr;
    if (source == nullptr) return false;
    const char* port = lo_address_get_port(source);
    const char* host = lo_address_get_hostname(source);
    if (port == nullptr || host == nullptr || managerPort_ != port) return false;
    return isLoopback(host) ||
           std::find(managerHosts_.begin(), managerHosts_.end(), host) != managerHosts_.end();
}

void Session::reply(const char* to, const std::string& message) {
    sendOsc(manager_, server_, "/reply", {{to, 0}, {message.c_str(), 0}});
}

void Session::fail(const char* to, int code, const std::string& message) {
    sendOsc(manager_, server_, "/error", {{to, 0}, {nullptr, code}, {message.c_str(), 0}});
}

// The handlers are called by liblo, C code that no exception may cross.

int Session::onReply(const char*, const char* types, lo_arg** argv, int argc, lo_message message,
                     void* self) {
    auto& session = *static_cast<Session*>(self);
    if (!session.fromManager(message)) return 0;
    // The answer to the announcement: its path, a message, the manager's name and its
    // capabilities. Answers to anything else are not expected.
    return guarded(0, [&] {
        if (argc >= 3 && types[0] == 's' && types[2] == 's' &&
            oscText(argv[0]) == "/nsm/server/announce")
            session.managerName_ = oscText(argv[2]);
        return 0;
    });
}

int Session::onError(const char*, const char*, lo_arg** argv, int, lo_message message, void* self) {
    auto& session = *static_cast<Session*>(self);
    if (!session.fromManager(message)) return 0;
    return guarded(0, [&] {
        if (oscText(argv[0]) == "/nsm/server/announce") {
            session.refused_ = oscText(argv[2]);
            if (session.refused_.empty()) session.refused_ = "no reason given";
        }
        return 0;
    });
}

int Session::onOpen(const char*, const char*, lo_arg** argv, int, lo_message message, void* self) {
    auto& session = *static_cast<Session*>(self);
    if (!session.fromManager(message)) return 0;
    return guarded(0, [&] {
        session.open_ = {oscText(argv[0]), oscText(argv[1]), oscText(argv[2])};
        session.openPending_ = true;
        return 0;
    });
}

int Session::onSave(const char*, const char*, lo_arg**, int, lo_message message, void* self) {
    auto& session = *static_cast<Session*>(self);
    if (session.fromManager(message)) ++session.savesPending_;
    return 0;
}

}  // namespace quillon::jack
