#include "output.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "common/posix_io.hpp"

namespace sonvane {
namespace {

// Standard output and standard error, each fed through a queue to a writer
// thread of its own: the threads that produce lines and samples (the main
// thread and the sound system's IO thread, often under the sound system's
// lock) never block in write(), and a stalled reader of one stream does not
// hold up the other.
class QueuedStream {
 public:
  QueuedStream(int fd, std::size_t limit, const char* name) : fd_(fd), limit_(limit), name_(name) {}

  // Adds `bytes` unless that would pass the queue's limit (and `keep` is
  // false); gives false then. `after` holds the entry back until that stream
  // has written everything queued in it before.
  bool push(const void* data, std::size_t bytes, bool keep = false, QueuedStream* after = nullptr,
            std::uint64_t afterSeq = 0) {
    std::lock_guard g(m_);
    if (failed_) return true;  // the process is on its way out
    if (!started_) start();
    if (!keep && queued_ + bytes > limit_) return false;
    const auto* p = static_cast<const char*>(data);
    queue_.push_back({std::vector<char>(p, p + bytes), after, afterSeq});
    queued_ += bytes;
    ++pushed_;
    cv_.notify_one();
    return true;
  }

  // How many entries have been queued so far.
  std::uint64_t pushed() {
    std::lock_guard g(m_);
    return pushed_;
  }

  // Waits until the first `seq` entries are written, or the stream failed.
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
  struct Entry {
    std::vector<char> bytes;
    QueuedStream* after = nullptr;
    std::uint64_t afterSeq = 0;
  };

  void start() {
    started_ = true;
    std::thread t([this] { run(); });
    pthread_setname_np(t.native_handle(), name_);
    t.detach();
  }

  void run() {
    for (;;) {
      Entry e;
      {
        std::unique_lock g(m_);
        cv_.wait(g, [&] { return !queue_.empty(); });
        e = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
      }
      if (e.after) e.after->waitWritten(e.afterSeq);
      const int error = e.bytes.empty() ? 0 : tracelux::posix::writeAll(fd_, e.bytes.data(), e.bytes.size());
      const bool ok = error == 0;
      {
        std::lock_guard g(m_);
        queued_ -= e.bytes.size();
        writing_ = false;
        ++written_;
        if (!ok) {
          failed_ = true;
          queue_.clear();
          queued_ = 0;
        }
        drained_.notify_all();
      }
      if (!ok) {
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
  std::deque<Entry> queue_;
  std::size_t queued_ = 0;
  std::uint64_t pushed_ = 0, written_ = 0;
  bool started_ = false, writing_ = false, failed_ = false;
};

// About 2.7 s of samples at 192 kHz; lines get a generous budget of their own.
constexpr std::size_t kSampleQueueBytes = 4u << 20;
constexpr std::size_t kLineQueueBytes = 4u << 20;

QueuedStream& samplesOut() {
  static auto* s = new QueuedStream(STDOUT_FILENO, kSampleQueueBytes, "sonvane-stdout");
  return *s;
}
QueuedStream& linesOut() {
  static auto* s = new QueuedStream(STDERR_FILENO, kLineQueueBytes, "sonvane-stderr");
  return *s;
}

std::mutex failureLock;
std::function<void(int)> failureHandler;

class StandardStreams final : public OutputSink {
 public:
  void writeLine(std::string_view line) override { linesOut().push(line.data(), line.size()); }
  void writeCut(std::string_view line) override {
    // The line is kept whatever the queue holds, and an empty entry in the
    // sample queue waits for it: samples queued later cannot overtake it.
    linesOut().push(line.data(), line.size(), /*keep=*/true);
    samplesOut().push(nullptr, 0, /*keep=*/true, &linesOut(), linesOut().pushed());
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
