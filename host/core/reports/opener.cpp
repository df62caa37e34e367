#include "core/reports/opener.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/posix_io.hpp"
#include "common/utf8.hpp"
#include "core/supervision/child_process.hpp"

extern char** environ;

namespace tracelux::report {

namespace {

mode_t userFileMask = static_cast<mode_t>(-1);  // none kept: the host's own stands

std::vector<char*> argvOf(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// In a freshly forked child: undo what the host set for itself (blocked
// signals, ignored SIGPIPE and SIGXFSZ, its file mask) and leave its
// session. Only async-signal-safe calls.
void resetChild() {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    ::sigaction(SIGXFSZ, &dfl, nullptr);
    if (userFileMask != static_cast<mode_t>(-1)) ::umask(userFileMask);
    ::setsid();
}

}  // namespace

void keepUserFileMask(mode_t mask) { userFileMask = mask; }

std::string findOnPath(const std::string& name) {
    if (name.empty()) return {};
    auto usable = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) return usable(name) ? name : std::string();
    const char* env = std::getenv("PATH");
    std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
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
    Child child;
    if (spawnChild(ChildSpec{path, args, ChildStream::Null, ChildStream::Pipe, ChildStream::Pipe}, child) != 0)
        return {};

    // Drain both pipes to their ends so that neither can fill and stall the child.
    std::string out;
    char buf[4096];
    pollfd fds[2] = {{child.stdoutReader.get(), POLLIN, 0}, {child.stderrReader.get(), POLLIN, 0}};
    int openCount = 2;
    while (openCount > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = posix::readSome(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                fds[i].fd = -1;
                --openCount;
            } else if (i == 0) {
                out.append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    if (posix::waitForChild(child.pid) < 0) return {};
    if (!utf8::isValid(out)) return {};
    return std::string(utf8::trim(out, utf8::Space::WhiteSpace));
}

int runForStatus(const std::string& program, const std::vector<std::string>& args) {
    const std::string path = findOnPath(program);
    if (path.empty()) return -1;
    Child child;
    if (spawnChild(ChildSpec{path, args, ChildStream::Null, ChildStream::Null, ChildStream::Null}, child) != 0)
        return -1;
    int status = 0;
    if (posix::waitForChild(child.pid, &status) != child.pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int spawnDetached(const std::vector<Launch>& chain, std::chrono::milliseconds watch, int* failedStatus) {
    if (failedStatus) *failedStatus = 0;
    // Everything the children need is prepared here: after fork only
    // async-signal-safe calls are allowed.
    std::vector<std::string> paths;
    std::vector<const Launch*> found;
    for (const Launch& l : chain) {
        std::string p = findOnPath(l.program);
        if (p.empty()) continue;
        paths.push_back(std::move(p));
        found.push_back(&l);
    }
    if (found.empty()) return ENOENT;
    std::vector<std::vector<char*>> argvs;
    for (std::size_t i = 0; i < found.size(); ++i) argvs.push_back(argvOf(paths[i], found[i]->args));
    const std::size_t n = argvs.size();

    // A detached program must not be our child, so it cannot come from
    // spawnChild: an intermediate child forks it and ends at once.
    posix::Pipe report;
    if (int err = posix::makePipe(report)) return err;

    // Records on the pipe: {kExecFailed, errno} from the worker, or
    // {kEndedBadly, exit status} from the intermediate child.
    constexpr int kExecFailed = 1, kEndedBadly = 2;
    const long watchMs = static_cast<long>(watch.count());
    pid_t middle = ::fork();
    if (middle < 0) return errno;
    if (middle == 0) {
        pid_t worker = ::fork();
        if (worker < 0) {
            const int rec[2] = {kExecFailed, errno};
            posix::writeAll(report.write.get(), rec, sizeof rec);
            ::_exit(1);
        }
        if (worker > 0) {
            // Watches the program for a moment: one that gives up at once (an
            // opener with nothing to open with) is reported; one still
            // running then is let go.
            for (long waited = 0; waited < watchMs; waited += 20) {
                int status = 0;
                const pid_t done = ::waitpid(worker, &status, WNOHANG);
                if (done == worker) {
                    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    if (code != 0) {
                        const int rec[2] = {kEndedBadly, code};
                        posix::writeAll(report.write.get(), rec, sizeof rec);
                    }
                    break;
                }
                if (done < 0 && errno != EINTR) break;
                const timespec step{0, 20 * 1000 * 1000};
                ::nanosleep(&step, nullptr);
            }
            ::_exit(0);
        }
        resetChild();
        if (n > 1) {
            // A chain: starting counts as success; the steps decide among themselves.
            ::close(report.write.get());
            for (std::size_t i = 0; i + 1 < n; ++i) {
                pid_t step = ::fork();
                if (step == 0) {
                    ::execve(argvs[i][0], argvs[i].data(), environ);
                    ::_exit(127);
                }
                if (step < 0) continue;
                int status = 0;
                if (posix::waitForChild(step, &status) == step && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    ::_exit(0);
            }
            ::execve(argvs[n - 1][0], argvs[n - 1].data(), environ);
            ::_exit(127);
        }
        ::execve(argvs[0][0], argvs[0].data(), environ);
        const int rec[2] = {kExecFailed, errno};
        posix::writeAll(report.write.get(), rec, sizeof rec);
        ::_exit(127);
    }

    report.write.reset();
    // The end without data: the program was executed (the pipe closed on
    // exec) and did not end badly while watched.
    int rec[2] = {0, 0};
    const bool told = posix::readFull(report.read.get(), rec, sizeof rec) == sizeof rec;
    posix::waitForChild(middle);
    if (!told) return 0;
    if (rec[0] == kEndedBadly) {
        if (failedStatus) *failedStatus = rec[1];
        return 0;
    }
    return rec[1];
}

std::string openerFailureText(int status) {
    // xdg-open's own exit statuses.
    switch (status) {
        case 3: return "xdg-open found no program to open it with";
        case 4: return "the program xdg-open chose failed to open it";
        default: return "xdg-open failed (exit status " + std::to_string(status) + ")";
    }
}

}  // namespace tracelux::report
