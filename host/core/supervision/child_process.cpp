#include "core/supervision/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace tracelux {

namespace {

// Moves `fd` above the standard descriptors, so that wiring the child's 0, 1
// and 2 cannot overwrite a pipe end not yet wired (when ours were closed).
int liftAboveStdio(posix::UniqueFd& fd) {
    if (fd.get() > STDERR_FILENO) return 0;
    const int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (lifted < 0) return errno;
    fd.reset(lifted);
    return 0;
}

int makeLiftedPipe(posix::Pipe& p) {
    if (int err = posix::makePipe(p)) return err;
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

// Wires the child's descriptor `target` as `how` asks; `pipe` holds the pipe
// when one is made, and the child gets its reading end when `childReads`.
int wire(SpawnSetup& s, ChildStream how, int target, posix::Pipe& pipe, bool childReads) {
    switch (how) {
        case ChildStream::Inherit: return 0;
        case ChildStream::Null:
            return posix_spawn_file_actions_addopen(&s.actions, target, "/dev/null", childReads ? O_RDONLY : O_WRONLY,
                                                    0);
        case ChildStream::Pipe:
            if (int err = makeLiftedPipe(pipe)) return err;
            // dup2 clears close-on-exec on the copy; the originals close at exec.
            return posix_spawn_file_actions_adddup2(&s.actions, childReads ? pipe.read.get() : pipe.write.get(),
                                                    target);
    }
    return EINVAL;
}

}  // namespace

int spawnChild(const ChildSpec& spec, Child& child) {
    SpawnSetup s;
    if (int e = posix_spawnattr_init(&s.attr)) return e;
    s.attrReady = true;
    if (int e = posix_spawn_file_actions_init(&s.actions)) return e;
    s.actionsReady = true;

    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (int e = posix_spawnattr_setsigdefault(&s.attr, &all)) return e;
    if (int e = posix_spawnattr_setsigmask(&s.attr, &none)) return e;
    if (int e = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)) return e;

    posix::Pipe in, out, err;
    if (int e = wire(s, spec.in, STDIN_FILENO, in, true)) return e;
    if (int e = wire(s, spec.out, STDOUT_FILENO, out, false)) return e;
    if (int e = wire(s, spec.err, STDERR_FILENO, err, false)) return e;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(spec.path.c_str()));
    for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn (not posix_spawnp) never searches PATH, and reports a failed
    // exec as its result after reaping the child.
    if (int e = posix_spawn(&pid, spec.path.c_str(), &s.actions, &s.attr, argv.data(), environ)) return e;
    child.pid = pid;
    child.stdinWriter = std::move(in.write);
    child.stdoutReader = std::move(out.read);
    child.stderrReader = std::move(err.read);
    return 0;
}

}  // namespace tracelux
