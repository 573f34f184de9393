// A session under the New Session Manager: when NSM_URL is set, quillon-jack announces
// itself over OSC (liblo, UDP), waits for the manager's "open" (which names the JACK client
// and the files' place in the session folder), saves when it is told to and says whether it
// holds changes not saved. Everything here runs on the main thread.
#pragma once

#include <lo/lo.h>

#include <string>
#include <vector>

namespace quillon::jack {

class Session {
public:
    // What the manager asked for, in the order it arrived; the main loop answers each.
    struct Open {
        std::string path;  // the prefix of this client's files in the session folder
        std::string displayName;
        std::string clientId;  // the JACK client's name in this session
    };

    // The error codes of the protocol that quillon-jack sends.
    static constexpr int errorGeneral = -1;
    static constexpr int errorBadProject = -9;
    static constexpr int errorNotNow = -8;

    // Announces the program to the manager at url (NSM_URL) as executable. Throws
    // JackError(exitFailure) when the address or the socket cannot be made.
    Session(const std::string& url, const std::string& executable);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The socket to wait on for the manager's messages.
    int fd() const noexcept;
    // Reads every message that arrived, without waiting.
    void receive();

    // The manager refused the announcement (then this is its message), or answered it.
    const std::string& refused() const noexcept { return refused_; }
    const std::string& managerName() const noexcept { return managerName_; }

    // An open not answered yet, and whether a save waits for its answer.
    bool takeOpen(Open& open);
    bool takeSave();

    // Answers to the manager; reply for success, fail with a code for failure.
    void replyOpen(const std::string& message) { reply("/nsm/client/open", message); }
    void replySave(const std::string& message) { reply("/nsm/client/save", message); }
    void failOpen(int code, const std::string& message) { fail("/nsm/client/open", code, message); }
    void failSave(int code, const std::string& message) { fail("/nsm/client/save", code, message); }
    // Tells the manager whether there are changes not saved, when that changed.
    void showDirty(bool dirty);

private:
    static int onReply(const char*, const char*, lo_arg** argv, int argc, lo_message, void*);
    static int onError(const char*, const char*, lo_arg** argv, int argc, lo_message, void*);
    static int onOpen(const char*, const char*, lo_arg** argv, int argc, lo_message, void*);
    static int onSave(const char*, const char*, lo_arg**, int, lo_message, void*);

    // Whether message came from the manager: from its port, and from an address its host
    // name stands for or from this machine. The socket listens on every interface, and an
    // open or a save names files to read and write: nothing else may ask for them.
    bool fromManager(lo_message message) const;

    void reply(const char* to, const std::string& message);
    void fail(const char* to, int code, const std::string& message);

    lo_server server_ = nullptr;
    lo_address manager_ = nullptr;
    std::string managerPort_;
    std::vector<std::string> managerHosts_;  // numeric addresses of NSM_URL's host
    std::string refused_;
    std::string managerName_;
    bool openPending_ = false;
    Open open_;
    int savesPending_ = 0;
    int dirtyShown_ = -1;  // -1: not said yet; 0 clean; 1 dirty
};

}  // namespace quillon::jack
