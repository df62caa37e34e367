#include "core/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace tracelux {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Moves `fd` above the standard descriptors, so that wiring the child's 0, 1
// and 2 cannot overwrite a pipe end not yet wired (when ours were closed).
int liftAboveStdio(int& fd) {
    if (fd > STDERR_FILENO) return 0;
    int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (lifted < 0) return errno;
    ::close(fd);
    fd = lifted;
    return 0;
}

int makePipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) return errno;
    p.read = fds[0];
    p.write = fds[1];
    if (int err = liftAboveStdio(p.read)) return err;
    return liftAboveStdio(p.write);
}

// Releases the spawn attributes and file actions on every path.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    bool attrReady = false;
    bool actionsReady = false;
    ~SpawnSetup() {
        if (actionsReady) posix_spawn_file_actions_destroy(&actions);
        if (attrReady) posix_spawnattr_destroy(&attr);
    }
};

int spawn(const std::string& path, Pipe& in, Pipe& out, Pipe& err, pid_t& pid) {
    SpawnSetup s;
    if (int e = posix_spawnattr_init(&s.attr)) return e;
    s.attrReady = true;
    if (int e = posix_spawn_file_actions_init(&s.actions)) return e;
    s.actionsReady = true;

    // Our own ignoring of SIGPIPE and any blocked signals must not reach the
    // child: it should die at a write to a pipe that lost its reader.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (int e = posix_spawnattr_setsigdefault(&s.attr, &all)) return e;
    if (int e = posix_spawnattr_setsigmask(&s.attr, &none)) return e;
    if (int e = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)) return e;

    // dup2 clears close-on-exec on the copies; the originals close at exec.
    if (int e = posix_spawn_file_actions_adddup2(&s.actions, in.read, STDIN_FILENO)) return e;
    if (int e = posix_spawn_file_actions_adddup2(&s.actions, out.write, STDOUT_FILENO)) return e;
    if (int e = posix_spawn_file_actions_adddup2(&s.actions, err.write, STDERR_FILENO)) return e;

    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // posix_spawn (not posix_spawnp) never searches PATH, and reports a failed
    // exec as its result after reaping the child.
    return posix_spawn(&pid, path.c_str(), &s.actions, &s.attr, argv, environ);
}

}  // namespace

int spawnWithPipes(const std::string& path, ChildPipes& result) {
    Pipe in, out, err;
    pid_t pid = -1;
    int e = makePipe(in);
    if (!e) e = makePipe(out);
    if (!e) e = makePipe(err);
    if (!e) e = spawn(path, in, out, err, pid);
    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);
    if (e) {
        closeFd(in.write);
        closeFd(out.read);
        closeFd(err.read);
        return e;
    }
    result = ChildPipes{pid, in.write, out.read, err.read};
    return 0;
}

}  // namespace tracelux
