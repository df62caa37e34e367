/*
 * Queues lines in memory for a detached thread that writes them to a descriptor, so callers wait
 * for a short lock and not for the reader. One mutex guards the queue, its flags and its counters.
 * For the whole process, takeOverProcessStderr replaces fd 2 with a pipe, and a second detached
 * thread splits what arrives there into lines and hands them to standard(). An exit handler gives
 * both stages a last chance to empty.
 */
#include "core/stderr_lines.hpp"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "common/posix_io.hpp"
#include "core/supervision/line_splitter.hpp"

namespace tracelux {

// Shared with the writer thread, which may outlive the StderrLines (blocked
// in write); whoever leaves last frees it.
struct StderrLines::Shared {
    int fd = -1;
    std::size_t limit = 0;
    std::mutex m;
    std::condition_variable wake, idle;
    std::string queue;
    // Set while a batch taken out of the queue is being written; without it drain would report
    // success too early.
    bool writing = false;
    bool closing = false;
    // The StderrLines object and the writer thread, one each.
    int owners = 2;
    std::uint64_t dropped = 0, droppedSinceLast = 0;
};

StderrLines::StderrLines(int fd, std::size_t queueBytes) : s_(new Shared) {
    s_->fd = fd;
    s_->limit = queueBytes;
    std::thread(run, s_).detach();
}

StderrLines::~StderrLines() {
    drain(std::chrono::milliseconds(200));
    bool last;
    {
        std::lock_guard<std::mutex> g(s_->m);
        s_->closing = true;
        last = --s_->owners == 0;
        s_->wake.notify_all();
    }
    if (last) delete s_;
}

void StderrLines::write(std::string_view line) {
    std::lock_guard<std::mutex> g(s_->m);
    // The line feed counts too: with a limit of 10 bytes an empty queue takes a line of 9 but not
    // one of 10.
    if (s_->queue.size() + line.size() + 1 > s_->limit) {
        ++s_->dropped;
        ++s_->droppedSinceLast;
        return;
    }
    s_->queue.append(line);
    s_->queue.push_back('\n');
    s_->wake.notify_one();
}

bool StderrLines::drain(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> g(s_->m);
    return s_->idle.wait_for(g, limit, [&] { return s_->queue.empty() && !s_->writing; });
}

std::uint64_t StderrLines::dropped() const {
    std::lock_guard<std::mutex> g(s_->m);
    return s_->dropped;
}

void StderrLines::run(Shared* s) {
    std::unique_lock<std::mutex> g(s->m);
    for (;;) {
        s->wake.wait(g, [&] { return !s->queue.empty() || s->closing; });
        // closing alone does not end the loop: lines still queued go out first.
        if (s->queue.empty()) break;
        std::string out;
        out.swap(s->queue);
        s->writing = true;
        // The lock is off during the write, so while it blocks, write() can go on filling the
        // emptied queue.
        g.unlock();
        posix::writeAll(s->fd, out.data(), out.size());
        g.lock();
        s->writing = false;
        // The reader is back: say what it missed, ahead of what came since.
        if (s->droppedSinceLast > 0) {
            s->queue.insert(0, "[host] " + std::to_string(s->droppedSinceLast) +
                                   " lines of standard error dropped: nobody was reading it\n");
            s->droppedSinceLast = 0;
        }
        if (s->queue.empty()) s->idle.notify_all();
    }
    const bool last = --s->owners == 0;
    g.unlock();
    if (last) delete s;
}

namespace {
std::atomic<int> stderrTarget{STDERR_FILENO};
std::atomic<int> relayReader{-1};

// At exit: what is still in the pipe or the queue gets half a second to go
// out, so that a last message before exit is not lost.
void flushAtExit() {
    const int reader = relayReader.load();
    for (int i = 0; i < 50; ++i) {
        int pending = 0;
        if (reader >= 0 && ::ioctl(reader, FIONREAD, &pending) != 0) pending = 0;
        // With bytes still in the pipe the round sleeps below; otherwise drain's own wait of up to
        // 10 ms paces it, so 50 rounds come to about 500 ms.
        if (pending == 0 && StderrLines::standard().drain(std::chrono::milliseconds(10))) return;
        if (pending != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
}  // namespace

StderrLines& StderrLines::standard() {
    // The target is read once, on the first call. Were that before the takeover, the writer would
    // send its lines to fd 2, by then the relay's own pipe.
    static StderrLines* lines = new StderrLines(stderrTarget.load());
    return *lines;
}

bool StderrLines::takeOverProcessStderr() {
    if (::fcntl(STDERR_FILENO, F_GETFD) < 0) return false;
    // The minimum of 3 keeps the copy off the standard descriptors.
    const int original = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (original < 0) return false;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
        ::close(original);
        return false;
    }
    // The write end becomes fd 2, inherited by children as standard error.
    if (::dup2(p[1], STDERR_FILENO) < 0) {
        ::close(p[0]);
        ::close(p[1]);
        ::close(original);
        return false;
    }
    ::close(p[1]);
    stderrTarget = original;
    const int reader = p[0];
    relayReader = reader;
    std::atexit(flushAtExit);
    std::thread([reader] {
        StderrLines& out = standard();
        LineSplitter lines(kMaxLine);
        auto onLine = [&](std::string_view line) {
            out.write(line);
            return true;
        };
        auto onDropped = [&](std::size_t bytes) {
            out.write("[host] a standard-error line of " + std::to_string(bytes) +
                      " bytes was dropped: lines are kept to 1 MB");
        };
        char buf[8192];
        for (;;) {
            const ssize_t n = posix::readSome(reader, buf, sizeof buf);
            // The host's own fd 2 is a write end of this pipe, so end of file comes only once it
            // and the copies held by children are closed.
            if (n <= 0) break;
            lines.feed(std::string_view(buf, static_cast<std::size_t>(n)), onLine, onDropped);
        }
        lines.finish(onLine);
        ::close(reader);
    }).detach();
    return true;
}

}  // namespace tracelux
