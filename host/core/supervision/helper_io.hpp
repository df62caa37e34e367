// The writer to the capture helper's standard input.
//
// `writeLine` never blocks: a line goes straight into the pipe when nothing
// waits before it and the pipe has room, otherwise into a queue that a writer
// thread of the current run sends on. A helper that leaves queued bytes
// unread for the stall limit (5 s) is taken as hung: the `onHung` handler
// runs once (the host kills it, and its supervisor starts a new one).
//
// The route last chosen (its command line, as the protocol builds it) is remembered and sent
// first to each newly installed helper.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <sys/types.h>

#include "common/posix_io.hpp"

namespace tracelux {

class HelperIo {
public:
    static constexpr std::size_t kQueueLimit = 1u << 20;

    HelperIo() = default;
    HelperIo(const HelperIo&) = delete;
    HelperIo& operator=(const HelperIo&) = delete;
    // Sends what is queued for at most 3 s, then closes the writer.
    ~HelperIo();

    // Takes ownership of `fd` (the helper `pid`'s standard input), closing
    // any writer already held, and queues the remembered route. Safe from
    // any thread.
    void install(int fd, pid_t pid = -1);
    // Closes the writer and drops what is queued; writes then fail with
    // "helper not running". Safe from any thread.
    void uninstall();

    // Queues `line` and one line feed. Returns nothing on success, "helper
    // not running" when no writer is held, "helper is not reading its input"
    // when the queue is full, or the system error text of a write that failed
    // (a helper that has gone). Lines never interleave. Safe from any thread.
    std::optional<std::string> writeLine(std::string_view line);

    // The route sent first to every new helper; empty: none.
    void setRoute(std::string line);
    std::string route() const;

    // Called once per run, on the writer thread, when the helper has left
    // queued bytes unread for `stallLimit`. Set before the first install.
    std::function<void(pid_t)> onHung;
    std::chrono::milliseconds stallLimit{5000};

private:
    void writerLoop(std::uint64_t run);
    // With the lock held: writes what the pipe takes now, without blocking.
    // False on a failed write (the error is kept).
    bool pump();
    void stopWriter(std::unique_lock<std::mutex>& g);

    mutable std::mutex lock_;
    std::condition_variable wake_, drained_;
    posix::UniqueFd fd_;
    pid_t pid_ = -1;
    std::uint64_t run_ = 0;
    std::string queue_;
    std::optional<std::string> error_;
    std::string route_;
    std::thread writer_;
};

}  // namespace tracelux
