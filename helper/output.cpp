#include "output.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "common/posix_io.hpp"

namespace sonvane {
namespace {

// Standard error, fed through a queue to a writer thread of its own: the
// threads that produce lines (the main thread and the sound system's IO
// thread, often under the sound system's lock) never block in write(), and a
// stalled reader of one stream does not hold up the other.
class LineQueue {
public:
    LineQueue(int fd, std::size_t limit, const char* name) : fd_(fd), limit_(limit), name_(name) {}

    // Adds `bytes` unless that would pass the queue's limit (and `keep` is
    // false); gives false then.
    bool push(std::string_view bytes, bool keep = false) {
        std::lock_guard g(m_);
        if (failed_) return true;  // the process is on its way out
        if (!started_) start();
        if (!keep && queued_ + bytes.size() > limit_) return false;
        queue_.emplace_back(bytes);
        queued_ += bytes.size();
        ++pushed_;
        cv_.notify_one();
        return true;
    }

    // How many lines have been queued so far.
    std::uint64_t pushed() {
        std::lock_guard g(m_);
        return pushed_;
    }

    // Waits until the first `seq` lines are written, or the stream failed.
    void waitWritten(std::uint64_t seq) {
        std::unique_lock g(m_);
        drained_.wait(g, [&] { return written_ >= seq || failed_; });
    }

    // Waits until the queue is empty or `ms` have passed.
    void drain(int ms) {
        std::unique_lock g(m_);
        drained_.wait_for(g, std::chrono::milliseconds(ms), [&] { return (queued_ == 0 && !writing_) || failed_; });
    }

private:
    void start() {
        started_ = true;
        std::thread t([this] { run(); });
        pthread_setname_np(t.native_handle(), name_);
        t.detach();
    }

    void run() {
        for (;;) {
            std::string line;
            {
                std::unique_lock g(m_);
                cv_.wait(g, [&] { return !queue_.empty(); });
                line = std::move(queue_.front());
                queue_.pop_front();
                writing_ = true;
            }
            const int error = tracelux::posix::writeAll(fd_, line.data(), line.size());
            {
                std::lock_guard g(m_);
                queued_ -= line.size();
                writing_ = false;
                ++written_;
                if (error) {
                    failed_ = true;
                    queue_.clear();
                    queued_ = 0;
                }
                drained_.notify_all();
            }
            if (error) {
                onWriteFailure(error);
                return;
            }
        }
    }

    int fd_;
    std::size_t limit_;
    const char* name_;
    std::mutex m_;
    std::condition_variable cv_, drained_;
    std::deque<std::string> queue_;
    std::size_t queued_ = 0;
    std::uint64_t pushed_ = 0, written_ = 0;
    bool started_ = false, writing_ = false, failed_ = false;
};

// Standard output: the samples go into a ring allocated once, and a writer
// thread of its own writes them out as they come, so the capture thread
// copies each block once and never allocates or blocks. A cut is a mark in
// the ring: the bytes after it wait until a given line of standard error has
// been written.
class SampleRing {
public:
    SampleRing(int fd, std::size_t size, const char* name) : fd_(fd), size_(size), name_(name) {}

    // Copies `bytes` in unless they do not fit; gives false then.
    bool push(const void* data, std::size_t bytes) {
        std::lock_guard g(m_);
        if (failed_) return true;  // the process is on its way out
        if (!ring_) start();
        if (pushed_ - written_ + bytes > size_) return false;
        const auto* p = static_cast<const char*>(data);
        const std::size_t at = static_cast<std::size_t>(pushed_ % size_);
        const std::size_t first = std::min(bytes, size_ - at);
        std::memcpy(ring_.get() + at, p, first);
        std::memcpy(ring_.get(), p + first, bytes - first);
        pushed_ += bytes;
        cv_.notify_one();
        return true;
    }

    // Samples pushed from now on wait until `lines` has written `seq` lines.
    void cut(LineQueue& lines, std::uint64_t seq) {
        std::lock_guard g(m_);
        if (failed_) return;
        if (!ring_) start();
        cuts_.push_back({pushed_, &lines, seq});
        cv_.notify_one();
    }

private:
    struct Cut {
        std::uint64_t at;  // in bytes pushed
        LineQueue* lines;
        std::uint64_t seq;
    };

    void start() {
        ring_ = std::make_unique<char[]>(size_);
        std::thread t([this] { run(); });
        pthread_setname_np(t.native_handle(), name_);
        t.detach();
    }

    void run() {
        for (;;) {
            std::unique_lock g(m_);
            cv_.wait(g, [&] { return written_ < pushed_ || (!cuts_.empty() && cuts_.front().at <= written_); });
            if (!cuts_.empty() && cuts_.front().at <= written_) {
                const Cut c = cuts_.front();
                cuts_.pop_front();
                g.unlock();
                c.lines->waitWritten(c.seq);
                continue;
            }
            std::uint64_t end = pushed_;
            if (!cuts_.empty()) end = std::min(end, cuts_.front().at);
            const std::size_t at = static_cast<std::size_t>(written_ % size_);
            const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(end - written_, size_ - at));
            g.unlock();
            // The bytes from `at` are the writer's until written_ moves past them.
            const int error = tracelux::posix::writeAll(fd_, ring_.get() + at, len);
            g.lock();
            written_ += len;
            if (error) {
                failed_ = true;
                g.unlock();
                onWriteFailure(error);
                return;
            }
        }
    }

    int fd_;
    std::size_t size_;
    const char* name_;
    std::mutex m_;
    std::condition_variable cv_;
    std::unique_ptr<char[]> ring_;
    std::uint64_t pushed_ = 0, written_ = 0;  // bytes, since the start
    std::deque<Cut> cuts_;
    bool failed_ = false;
};

// About 2.7 s of samples at 192 kHz; lines get a generous budget of their own.
constexpr std::size_t kSampleRingBytes = 4u << 20;
constexpr std::size_t kLineQueueBytes = 4u << 20;

SampleRing& samplesOut() {
    static auto* s = new SampleRing(STDOUT_FILENO, kSampleRingBytes, "sonvane-stdout");
    return *s;
}
LineQueue& linesOut() {
    static auto* s = new LineQueue(STDERR_FILENO, kLineQueueBytes, "sonvane-stderr");
    return *s;
}

std::mutex failureLock;
std::function<void(int)> failureHandler;

class StandardStreams final : public OutputSink {
public:
    void writeLine(std::string_view line) override { linesOut().push(line); }
    void writeCut(std::string_view line) override {
        // The line is kept whatever the queue holds, and a cut in the sample
        // ring waits for it: samples pushed later cannot overtake it.
        linesOut().push(line, /*keep=*/true);
        samplesOut().cut(linesOut(), linesOut().pushed());
    }
    bool writeSamples(const void* data, std::size_t bytes) override {
        // A reader that has stopped reading loses samples, never the helper's
        // responsiveness; the loss is reported once per stretch.
        if (samplesOut().push(data, bytes)) {
            if (dropping_.exchange(false)) log("  ! sample reader is back");
            return true;
        }
        if (!dropping_.exchange(true)) log("  ! sample reader is not reading: dropping samples");
        return false;
    }

private:
    std::atomic<bool> dropping_{false};
};

StandardStreams standardStreams;
OutputSink* sink = &standardStreams;
std::mutex lineLock;

template <typename T>
std::string shortest(T value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc{}) return "0.0";
    std::string text(buf, end);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // 'n': inf, nan
    return text;
}

}  // namespace

void onWriteFailure(int error) {
    std::function<void(int)> handler;
    {
        std::lock_guard g(failureLock);
        handler = failureHandler;
    }
    if (handler) handler(error);
}

void setWriteFailureHandler(std::function<void(int)> handler) {
    std::lock_guard g(failureLock);
    failureHandler = std::move(handler);
}

void setOutputSink(OutputSink* s) { sink = s ? s : &standardStreams; }

void log(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::string line;
    if (text.size() > kLongestLogLine && !text.starts_with('@')) {
        std::size_t cut = kLongestLogLine;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        line.append(text.substr(0, cut)).append("... (").append(std::to_string(text.size())).append(" bytes)");
    } else {
        line.assign(text);
    }
    line += '\n';
    std::lock_guard guard(lineLock);
    sink->writeLine(line);
}

void logCut(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::lock_guard guard(lineLock);
    sink->writeCut(line);
}

bool writeSamples(const void* data, std::size_t bytes) { return sink->writeSamples(data, bytes); }

void drainLines(int ms) { linesOut().drain(ms); }

std::string formatDecimal(double value) { return shortest(value); }
std::string formatDecimal(float value) { return shortest(value); }

}  // namespace sonvane
