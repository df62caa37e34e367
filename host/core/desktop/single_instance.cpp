/*
 * Lets one process hold a file lock for a folder and name, and take one-line requests from later
 * starts over a Unix socket. claim() takes the lock before it replaces the socket, and serve()
 * needs the listening descriptor that claim() leaves. serveLoop() then runs on one thread, where
 * it reads each peer's line, answers "ok" and calls the callback. send() is the other end: it
 * connects, writes a line and waits for that answer. The destructor stops the thread before it
 * closes what the thread uses.
 */
#include "core/desktop/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace tracelux {

namespace {

std::string errnoText(int err) { return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")"; }

// Fills `addr` for `path`; false when the path does not fit.
bool socketAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The terminating null must fit too: with the 108 bytes Linux gives sun_path, the longest path
    // is 107.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits until `fd` is ready for `events`, up to `ms`; false on timeout or error.
bool waitFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

// Reads one line (without its line feed) of at most 64 bytes, within `ms`.
std::optional<std::string> readLine(int fd, int ms) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (line.size() <= 64) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is worked out anew for each byte, so a sender that trickles bytes cannot
        // stretch the total wait.
        if (left.count() <= 0 || !waitFor(fd, POLLIN, static_cast<int>(left.count()))) return std::nullopt;
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // 0 means the other end closed before its line feed; the partial line is discarded.
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
    return std::nullopt;
}

bool writeAll(int fd, std::string_view s) {
    while (!s.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE. On the
        // server's non-blocking sockets a full buffer also counts as failure, so the loop never
        // waits here.
        ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        s.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::string SingleInstance::runtimeFolder(const std::string& name, std::string& why) {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') {
        struct stat st;
        if (::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    }
    // No runtime folder: one of this user's own in /tmp, private to the user.
    const std::string dir = "/tmp/" + name + "-" + std::to_string(::getuid());
    // A folder that already exists is no error yet; the check below decides whether it can be
    // used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "no $XDG_RUNTIME_DIR, and " + dir + " cannot be made: " + errnoText(errno);
        return "";
    }
    struct stat st;
    // lstat() does not follow a symbolic link, so a link in this place is refused. Any permission
    // for group or others is refused too: 0700 passes, while 0750 leaves 050 after the mask.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        why = "no $XDG_RUNTIME_DIR, and " + dir + " is not a folder of this user's alone";
        return "";
    }
    return dir;
}

SingleInstance::Role SingleInstance::claim(const std::string& folder, const std::string& name, std::string& why) {
    const std::string lockPath = folder + "/" + name + ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        why = "cannot open " + lockPath + ": " + errnoText(errno);
        return Role::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept before close(), which may change errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return Role::Second;
        why = "cannot lock " + lockPath + ": " + errnoText(err);
        return Role::Unavailable;
    }
    // The descriptor stays open because closing it would give up the lock. O_CLOEXEC keeps
    // programs started from here from holding it on.
    lockFd_ = fd;
    // The holder's process id, for whoever looks.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Written only under the lock, so a second start cannot erase the holder's id. Truncating
    // first leaves no digits of a longer old id, and a failure here does not affect the claim.
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);

    // A socket left by an earlier run that ended without removing it is stale:
    // whoever listened on it held the lock.
    const std::string path = folder + "/" + name + ".socket";
    sockaddr_un addr;
    if (!socketAddress(path, addr)) {
        why = "the socket path " + path + " is too long";
        return Role::First;  // the lock still keeps later starts out
    }
    ::unlink(path.c_str());
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 8) != 0) {
        // On this path `why` is filled although the role is First: the lock is held, but there is
        // no socket to serve.
        why = "cannot listen on " + path + ": " + errnoText(errno);
        if (s >= 0) ::close(s);
        return Role::First;
    }
    ::chmod(path.c_str(), 0600);
    listenFd_ = s;
    socketPath_ = path;
    return Role::First;
}

bool SingleInstance::serve(std::function<void(std::string)> onRequest) {
    // Needs a claim() that got as far as listening, and refuses a second call while the thread
    // exists.
    if (listenFd_ < 0 || server_.joinable()) return false;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    stopRead_ = pipeFds[0];
    stopWrite_ = pipeFds[1];
    // The thread owns the callback, and every request is delivered on that thread, not on the
    // caller's.
    server_ = std::thread([this, onRequest = std::move(onRequest)] { serveLoop(onRequest); });
    return true;
}

void SingleInstance::serveLoop(const std::function<void(std::string)>& onRequest) {
    using Clock = std::chrono::steady_clock;
    // One accepted connection and the bytes it has sent so far. Its deadline is set once, at
    // accept, and more bytes do not extend it.
    struct Peer {
        int fd;
        Clock::time_point deadline;
        std::string line;
    };
    std::vector<Peer> peers;
    auto drop = [&peers](std::size_t i) {
        ::close(peers[i].fd);
        peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
    };
    for (;;) {
        // Slots 0 and 1 are fixed, so peer k is always at slot k + 2.
        std::vector<pollfd> fds{{stopRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        // With no peers there is no deadline, and poll() waits without limit.
        int wait = -1;
        const auto now = Clock::now();
        for (const Peer& p : peers) {
            fds.push_back({p.fd, POLLIN, 0});
            // The cast cuts off fractions, so 0.4 ms left would become 0 and the loop would spin
            // until the deadline; adding 1 makes poll() wait past it.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(p.deadline - now).count() + 1;
            wait = wait < 0 ? static_cast<int>(std::max<long long>(left, 0))
                            : std::min(wait, static_cast<int>(std::max<long long>(left, 0)));
        }
        const int n = ::poll(fds.data(), fds.size(), wait);
        // After an interrupted poll() all revents are still 0, so the rest of the round only lets
        // go of peers whose time is up.
        if (n < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) break;
        // Each peer is read as its bytes come, beside the others: a silent
        // one holds up nobody, and is let go at its deadline.
        for (std::size_t i = fds.size(); i-- > 2;) {
            // Going from the last peer to the first, a drop shifts only peers already handled, and
            // the slots of the others still match.
            const std::size_t k = i - 2;
            if (fds[i].revents == 0) continue;
            char buf[80];
            const ssize_t got = ::read(peers[k].fd, buf, sizeof buf);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                drop(k);
                continue;
            }
            peers[k].line.append(buf, static_cast<std::size_t>(got));
            const std::size_t end = peers[k].line.find('\n');
            if (end != std::string::npos) {
                // Copied out before drop() erases the peer. The sender has its answer and is
                // closed before the callback runs, so a slow callback does not keep it waiting,
                // though it does hold up the other peers.
                std::string line = peers[k].line.substr(0, end);
                writeAll(peers[k].fd, "ok\n");
                drop(k);
                onRequest(std::move(line));
            } else if (peers[k].line.size() > kMaxRequest) {
                drop(k);
            }
        }
        // Checked after the reads, so a line that has just arrived still counts.
        const auto later = Clock::now();
        for (std::size_t k = peers.size(); k-- > 0;)
            if (peers[k].deadline <= later) drop(k);
        // New peers join only after the slots have been matched to peers; they are first polled in
        // the next round.
        if (fds[1].revents != 0) {
            int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0) {
                ucred cred{};
                socklen_t len = sizeof cred;
                // The kernel tells which user connected; a peer of another user is closed without
                // an answer.
                if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
                    ::close(c);
                } else {
                    // The oldest waiting peer makes room for a new one.
                    if (peers.size() >= kMaxPeers) drop(0);
                    peers.push_back({c, later + kRequestDeadline, {}});
                }
            }
        }
    }
    for (const Peer& p : peers) ::close(p.fd);
}

// Returns nothing on success and the reason as text on failure. Only connecting is repeated: once
// connected, a second try could deliver the same request twice.
std::optional<std::string> SingleInstance::send(const std::string& folder, const std::string& name,
                                                std::string_view request, int timeoutMs) {
    const std::string path = folder + "/" + name + ".socket";
    sockaddr_un addr;
    if (!socketAddress(path, addr)) return "the socket path " + path + " is too long";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int lastErr = 0;
    for (;;) {
        // Each try gets a new socket, as the state of one whose connect() failed is not specified.
        int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return "cannot make a socket: " + errnoText(errno);
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            std::string line(request);
            line += '\n';
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            std::optional<std::string> answer;
            // The answer gets at least a second, even when connecting used up the time: with 50 ms
            // left the wait is still 1000 ms, so the call can outlast timeoutMs.
            if (writeAll(s, line)) answer = readLine(s, std::max<int>(static_cast<int>(left.count()), 1000));
            ::close(s);
            if (answer && *answer == "ok") return std::nullopt;
            return "the running instance did not answer on " + path;
        }
        lastErr = errno;
        ::close(s);
        // Not listening yet (or no more): try again until the time is up.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the running instance does not listen on " + path + ": " + errnoText(lastErr);
}

SingleInstance::~SingleInstance() {
    if (server_.joinable()) {
        (void)!::write(stopWrite_, "x", 1);
        // The thread polls the stop pipe and the listening socket, so it must end before they are
        // closed. The destructor must not run inside the callback, as a thread cannot join itself.
        server_.join();
    }
    if (stopRead_ >= 0) ::close(stopRead_);
    if (stopWrite_ >= 0) ::close(stopWrite_);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    // Released last: were the lock free earlier, a new instance could bind its socket and the
    // unlink() above would remove it.
    if (lockFd_ >= 0) ::close(lockFd_);
}

}  // namespace tracelux
