#include "output.hpp"

#include <cerrno>
#include <charconv>
#include <mutex>
#include <unistd.h>

namespace sonvane {
namespace {

class StandardStreams final : public OutputSink {
 public:
  void writeLine(std::string_view line) override { writeAll(STDERR_FILENO, line.data(), line.size()); }
  void writeSamples(const void* data, std::size_t bytes) override { writeAll(STDOUT_FILENO, data, bytes); }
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

void setOutputSink(OutputSink* s) { sink = s ? s : &standardStreams; }

void log(std::string_view text) {
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard guard(lineLock);
  sink->writeLine(line);
}

bool check(std::int32_t status, std::string_view what) {
  if (status == 0) return true;
  log("  x " + std::string(what) + " failed: " + std::to_string(status));
  return false;
}

void writeSamples(const void* data, std::size_t bytes) { sink->writeSamples(data, bytes); }

std::string formatDecimal(double value) { return shortest(value); }
std::string formatDecimal(float value) { return shortest(value); }

bool writeAll(int fd, const void* data, std::size_t bytes) {
  auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    ssize_t n = ::write(fd, p, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string formatLine(double rate, int channels) {
  if (!(rate >= 1.0)) return {};
  return "@FORMAT {\"rate\":" + std::to_string(static_cast<long>(rate + 0.5)) +
         ",\"channels\":" + std::to_string(channels) + "}";
}

void announceFormat(double rate, int channels) {
  const std::string line = formatLine(rate, channels);
  if (!line.empty()) log(line);
}

}  // namespace sonvane
