// The host's own standard error, written so that it never holds anyone up.
//
// Standard error may be a pipe nobody reads (`tracelux 2>&1 | less` left at
// its prompt) or a terminal paused with Ctrl-S. A plain write then blocks
// whichever thread made it: the main thread, and with it the window. Lines
// therefore go into a bounded queue that one writer thread of its own sends
// on. When the queue is full a line is dropped and counted; once the reader
// is back, the count is written first as one line of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tracelux {

class StderrLines {
public:
    static constexpr std::size_t kQueueBytes = 256 * 1024;

    // Lines for `fd`, queued up to `queueBytes`.
    explicit StderrLines(int fd, std::size_t queueBytes = kQueueBytes);
    // Waits up to 0.2 s for the queue to drain, then leaves the writer
    // thread behind (it may be blocked in write for good).
    ~StderrLines();

    // Queues `line` plus a line feed, or drops and counts it when the queue
    // has no room. Never blocks beyond a short lock. Safe from any thread.
    void write(std::string_view line);

    // Waits until everything queued has been written or `limit` has passed.
    // True when the queue is empty.
    bool drain(std::chrono::milliseconds limit);

    std::uint64_t dropped() const;

    // The host's standard error. Lives until the process ends.
    static StderrLines& standard();

    // Puts a pipe in place of fd 2 for the whole process, children that
    // inherit it included (the web view's processes, programs the host
    // starts), and relays its lines through standard(), which then writes to
    // the original standard error. So no one's write to fd 2 blocks for
    // long. Lines over kMaxLine bytes are dropped with a line saying so.
    // Call once, early, before any thread is started. False when fd 2 is
    // not open or no pipe could be made; then nothing changes.
    static bool takeOverProcessStderr();
    static constexpr std::size_t kMaxLine = 1024 * 1024;

private:
    struct Shared;
    static void run(Shared* s);
    Shared* s_;
};

}  // namespace tracelux
