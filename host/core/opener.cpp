/*
 * Finds programs on PATH and runs them in two ways. runAndCapture waits for one program and
 * returns its trimmed standard output, or an empty string on failure. spawnDetached starts the
 * first launch that works in a session of its own, through two forks, and learns of a failed start
 * through a pipe that closes by itself when the program is executed.
 */
#include "core/opener.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/report_text.hpp"

extern char** environ;

namespace tracelux::report {

namespace {

// Closes a descriptor once, on scope exit or on demand.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

bool makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    // Close-on-exec keeps stray copies of the ends out of executed programs; a write end left open
    // there would hold back the reader's end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

pid_t waitFor(pid_t pid, int* status) {
    pid_t r;
    do r = ::waitpid(pid, status, 0);
    while (r < 0 && errno == EINTR);
    return r;
}

// The pointers borrow from `path` and `args`, so both must stay alive and unmodified until the
// exec. The closing null is what exec requires.
std::vector<char*> argvOf(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// In a freshly forked child: undo what the host set for itself (blocked
// signals, ignored SIGPIPE) and leave its session. Only async-signal-safe calls.
void resetChild() {
    // A signal mask and ignored signals survive execve, so the new program would otherwise inherit
    // them.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    ::setsid();
}

void writeErrno(int fd, int err) {
    if (fd < 0) return;
    ssize_t r;
    do r = ::write(fd, &err, sizeof err);
    while (r < 0 && errno == EINTR);
}

}  // namespace

std::string findOnPath(const std::string& name) {
    if (name.empty()) return {};
    auto usable = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    // A name with a slash is taken as a path and not searched for, as in a shell.
    if (name.find('/') != std::string::npos) return usable(name) ? name : std::string();
    const char* env = std::getenv("PATH");
    std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // "<=" lets an empty last entry count: with "/bin:" the second round starts at 5, the length,
    // and looks in the current directory.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (usable(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

std::string runAndCapture(const std::string& program, const std::vector<std::string>& args) {
    const std::string path = findOnPath(program);
    if (path.empty()) return {};
    Fd outR, outW, errR, errW;
    if (!makePipe(outR, outW) || !makePipe(errR, errW)) return {};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 are not close-on-exec, so the child keeps 1 and 2 while the original
    // ends close.
    posix_spawn_file_actions_adddup2(&actions, outW.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errW.get(), 2);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv = argvOf(path, args);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must drop its own write ends, or the reads below would never reach end of file.
    outW.reset();
    errW.reset();
    if (rc != 0) return {};

    // Drain both pipes to their ends so that neither can fill and stall the child.
    std::string out;
    char buf[4096];
    pollfd fds[2] = {{outR.get(), POLLIN, 0}, {errR.get(), POLLIN, 0}};
    int openCount = 2;
    while (openCount > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up sets revents without POLLIN; reading then returns 0 and retires the pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
                fds[i].fd = -1;
                --openCount;
            } else if (i == 0) {
                // Standard error is read only to keep it flowing; its bytes are dropped.
                out.append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    // Reaps the child. Its exit status is not examined, so output from a program that exits
    // non-zero is returned too.
    int status = 0;
    if (waitFor(pid, &status) < 0) return {};
    if (!isValidUtf8(out)) return {};
    return trimUnicodeSpace(out);
}

int spawnDetached(const std::vector<Launch>& chain) {
    // Everything the children need is prepared here: after fork only
    // async-signal-safe calls are allowed.
    std::vector<std::string> paths;
    std::vector<const Launch*> found;
    // Programs that are not installed drop out here; `n` below counts only those found, and a
    // chain reduced to one is handled as a single launch.
    for (const Launch& l : chain) {
        std::string p = findOnPath(l.program);
        if (p.empty()) continue;
        paths.push_back(std::move(p));
        found.push_back(&l);
    }
    if (found.empty()) return ENOENT;
    std::vector<std::vector<char*>> argvs;
    // Done only once `paths` is complete: growing it could move the strings the pointers refer to.
    for (std::size_t i = 0; i < found.size(); ++i) argvs.push_back(argvOf(paths[i], found[i]->args));
    const std::size_t n = argvs.size();

    Fd reportR, reportW;
    if (!makePipe(reportR, reportW)) return errno;

    // The middle process exits at once and is reaped below, so the worker is orphaned and the host
    // neither waits for it nor keeps a zombie.
    pid_t middle = ::fork();
    if (middle < 0) return errno;
    if (middle == 0) {
        pid_t worker = ::fork();
        if (worker < 0) {
            writeErrno(reportW.get(), errno);
            ::_exit(1);
        }
        if (worker > 0) ::_exit(0);
        resetChild();
        if (n > 1) {
            // A chain: starting counts as success; the steps decide among themselves.
            ::close(reportW.get());
            for (std::size_t i = 0; i + 1 < n; ++i) {
                // Each step but the last runs in a child so the worker can see its exit status: 0
                // ends the chain, anything else, a signal included, moves on. The last replaces
                // the worker.
                pid_t step = ::fork();
                if (step == 0) {
                    ::execve(argvs[i][0], argvs[i].data(), environ);
                    ::_exit(127);
                }
                if (step < 0) continue;
                int status = 0;
                pid_t r;
                do r = ::waitpid(step, &status, 0);
                while (r < 0 && errno == EINTR);
                if (r == step && WIFEXITED(status) && WEXITSTATUS(status) == 0) ::_exit(0);
            }
            ::execve(argvs[n - 1][0], argvs[n - 1].data(), environ);
            ::_exit(127);
        }
        ::execve(argvs[0][0], argvs[0].data(), environ);
        writeErrno(reportW.get(), errno);
        ::_exit(127);
    }

    // Without this the read below would wait on the host's own write end forever.
    reportW.reset();
    int status = 0;
    waitFor(middle, &status);
    // EOF without data: the program was executed (the pipe closed on exec).
    int err = 0;
    std::size_t got = 0;
    while (got < sizeof err) {
        ssize_t r = ::read(reportR.get(), reinterpret_cast<char*>(&err) + got, sizeof err - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    // A full int is the errno of a failed fork or exec; nothing read means success.
    return got == sizeof err ? err : 0;
}

}  // namespace tracelux::report
