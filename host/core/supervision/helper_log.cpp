#include "core/supervision/helper_log.hpp"

#include <unistd.h>

#include "common/posix_io.hpp"

namespace tracelux {

void HelperLog::append(std::string line) {
    std::lock_guard<std::mutex> g(lock_);
    lines_.push_back(std::move(line));
    while (lines_.size() > HELPER_LOG_LIMIT) lines_.pop_front();
}

std::vector<std::string> HelperLog::newest(std::size_t n) const {
    std::lock_guard<std::mutex> g(lock_);
    const std::size_t count = n < lines_.size() ? n : lines_.size();
    return std::vector<std::string>(lines_.end() - static_cast<std::ptrdiff_t>(count), lines_.end());
}

std::string boundedLogLine(std::string_view line) {
    if (line.size() <= HELPER_LOG_LINE_BYTES) return std::string(line);
    std::size_t keep = HELPER_LOG_LINE_BYTES;
    while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
    std::string out(line.substr(0, keep));
    out += " [\u2026" + std::to_string(line.size() - keep) + " bytes cut]";
    return out;
}

void writeDiagnosticLine(int fd, std::string_view line) {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    posix::writeAll(fd, whole.data(), whole.size());
}

void writeDiagnostic(std::string_view line) { writeDiagnosticLine(STDERR_FILENO, line); }

}  // namespace tracelux
