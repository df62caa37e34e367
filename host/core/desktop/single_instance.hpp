// One running instance per user where there is no session bus to arbitrate:
// a lock file and a socket in the user's runtime folder. The first start
// holds the lock (flock, released by the kernel when the process ends) and
// listens on the socket; a later start finds the lock taken and hands its
// request (one line, such as "toggle") to the first through the socket.
//
// Threads: the object is made, claimed and destroyed on one thread; the
// requests are read on a thread of its own (serve). Nothing here needs GLib.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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

    // As First: answers later starts from a thread of its own until the
    // object is destroyed. Each connection of the same user is read beside
    // the others; its request line (up to kMaxRequest bytes, within
    // kRequestDeadline) is answered "ok" and handed to `onRequest`, on that
    // thread. A peer that is not the user's, sends no line in time or too
    // long a one is let go; so is the oldest of kMaxPeers waiting ones when
    // another comes. False when there is nothing to serve.
    bool serve(std::function<void(std::string)> onRequest);

    static constexpr std::chrono::milliseconds kRequestDeadline{500};
    static constexpr std::size_t kMaxRequest = 64;
    static constexpr std::size_t kMaxPeers = 32;

    // A later start: hands `request` to the process holding the lock, trying
    // for up to `timeoutMs` (the first may still be starting to listen).
    // Nothing once the first answered; otherwise the reason.
    static std::optional<std::string> send(const std::string& folder, const std::string& name, std::string_view request,
                                           int timeoutMs);

private:
    void serveLoop(const std::function<void(std::string)>& onRequest);

    int lockFd_ = -1;
    int stopRead_ = -1, stopWrite_ = -1;
    std::thread server_;
    int listenFd_ = -1;
    std::string socketPath_;
};

}  // namespace tracelux
