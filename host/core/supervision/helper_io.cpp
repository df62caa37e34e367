/*
 * Feeds lines to the helper's input through a non-blocking descriptor. Each install starts a run
 * with its own writer thread; writeLine tries the pipe at once through pump, and the thread calls
 * pump again for what stayed behind. One mutex guards the queue, descriptor, error and run number.
 * Raising the run number is how stopWriter tells the old thread to leave.
 */
#include "core/supervision/helper_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "common/posix_io.hpp"
#include "core/os_error.hpp"

namespace tracelux {

HelperIo::~HelperIo() {
    std::unique_lock<std::mutex> g(lock_);
    drained_.wait_for(g, std::chrono::seconds(3), [&] { return queue_.empty() || !fd_.valid() || error_; });
    stopWriter(g);
}

void HelperIo::stopWriter(std::unique_lock<std::mutex>& g) {
    ++run_;
    fd_.reset();
    pid_ = -1;
    queue_.clear();
    error_.reset();
    wake_.notify_all();
    drained_.notify_all();
    if (writer_.joinable()) {
        std::thread t = std::move(writer_);
        // The writer needs this lock to see the new run number and leave, so joining with it held
        // would deadlock.
        g.unlock();
        if (t.get_id() == std::this_thread::get_id())
            t.detach();  // onHung uninstalled from the writer itself
        else
            t.join();
        g.lock();
    }
}

void HelperIo::install(int fd, pid_t pid) {
    std::unique_lock<std::mutex> g(lock_);
    stopWriter(g);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    fd_.reset(fd);
    pid_ = pid;
    const std::uint64_t run = run_;
    writer_ = std::thread([this, run] { writerLoop(run); });
    pthread_setname_np(writer_.native_handle(), "helper-stdin");
    // Queued under the same lock that installed the descriptor, so no writeLine can get ahead of
    // it.
    if (!route_.empty()) {
        queue_ = route_ + "\n";
        pump();
    }
}

void HelperIo::uninstall() {
    std::unique_lock<std::mutex> g(lock_);
    stopWriter(g);
}

void HelperIo::setRoute(std::string line) {
    std::lock_guard<std::mutex> g(lock_);
    route_ = std::move(line);
}

std::string HelperIo::route() const {
    std::lock_guard<std::mutex> g(lock_);
    return route_;
}

bool HelperIo::pump() {
    if (!queue_.empty()) {
        const ssize_t n = posix::writeAvailable(fd_.get(), queue_.data(), queue_.size());
        if (n < 0) {
            // Kept until stopWriter clears it, so later writeLine calls in this run return the
            // same text.
            error_ = systemErrorText(errno);
            queue_.clear();
            return false;
        }
        // After a partial write the rest stays at the front, so a cut line is finished before the
        // next begins.
        queue_.erase(0, static_cast<std::size_t>(n));
    }
    if (queue_.empty())
        drained_.notify_all();
    else
        wake_.notify_all();
    return true;
}

std::optional<std::string> HelperIo::writeLine(std::string_view line) {
    std::lock_guard<std::mutex> g(lock_);
    if (!fd_.valid()) return std::string("helper not running");
    if (error_) return error_;
    if (queue_.size() + line.size() + 1 > kQueueLimit) return std::string("helper is not reading its input");
    queue_.append(line);
    queue_.push_back('\n');
    if (!pump()) return error_;
    return std::nullopt;
}

void HelperIo::writerLoop(std::uint64_t run) {
    using clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> g(lock_);
    clock::time_point stalledSince{};
    bool hungReported = false;
    while (run_ == run) {
        if (queue_.empty() || error_) {
            stalledSince = {};
            wake_.wait(g);
            continue;
        }
        const int fd = fd_.get();
        const std::size_t before = queue_.size();
        g.unlock();
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        g.lock();
        // A new descriptor may have been installed while the lock was off; a stale thread must not
        // go on to pump into it.
        if (run_ != run) break;
        pump();
        if (queue_.size() < before || queue_.empty()) {
            stalledSince = {};
            continue;
        }
        // The clock starts at the first round without progress. With the pipe full a round lasts
        // about 100 ms, so a limit of 5000 ms takes some 50 more.
        if (stalledSince == clock::time_point{}) stalledSince = clock::now();
        if (!hungReported && clock::now() - stalledSince >= stallLimit) {
            hungReported = true;
            const pid_t pid = pid_;
            auto hung = onHung;
            // Called unlocked, since the handler may call uninstall, which takes this lock.
            g.unlock();
            if (hung) hung(pid);
            g.lock();
        }
    }
}

}  // namespace tracelux
