// One running instance per user where there is no session bus to arbitrate:
// a lock file and a socket in the user's runtime folder. The first start
// holds the lock (flock, released by the kernel when the process ends) and
// listens on the socket; a later start finds the lock taken and hands its
// request (one line, such as "toggle") to the first through the socket.
//
// Threads: one object is used on one thread. Nothing here needs GLib.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tracelux {

class SingleInstance {
public:
    enum class Role {
        First,        // this process holds the lock and listens
        Second,       // another process holds the lock
        Unavailable,  // no lock could be had: `why` says why
    };

    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The folder for the lock and the socket: $XDG_RUNTIME_DIR, or else a
    // folder of this user's own in /tmp (made with mode 0700 and checked to
    // belong to the user alone). Empty with `why` when neither will do.
    static std::string runtimeFolder(const std::string& name, std::string& why);

    // Takes the lock "<folder>/<name>.lock"; as First, listens on
    // "<folder>/<name>.socket".
    Role claim(const std::string& folder, const std::string& name, std::string& why);

    // As First: the listening socket, for the event loop to watch.
    int listenFd() const { return listenFd_; }

    // As First, when listenFd() is readable: accepts one connection from the
    // same user, reads its request line (waiting up to a second for it) and
    // answers "ok". Nothing for a peer that is not the user's or sends no line.
    std::optional<std::string> acceptRequest();

    // A later start: hands `request` to the process holding the lock, trying
    // for up to `timeoutMs` (the first may still be starting to listen).
    // Nothing once the first answered; otherwise the reason.
    static std::optional<std::string> send(const std::string& folder, const std::string& name,
                                           std::string_view request, int timeoutMs);

private:
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::string socketPath_;
};

}  // namespace tracelux
