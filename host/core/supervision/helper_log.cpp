/*
 * Keeps the newest log lines in memory, thins out repeated failures and warnings, and writes
 * diagnostic lines to a descriptor. append and admit are separate steps under separate locks:
 * admit only decides whether a line passes and does not store it in the log. Standard error goes
 * through the StderrLines queue, while other descriptors are written directly.
 */
#include "core/supervision/helper_log.hpp"

#include <chrono>
#include <unistd.h>

#include "common/posix_io.hpp"
#include "core/stderr_lines.hpp"

namespace tracelux {

void HelperLog::append(std::string line) {
    std::lock_guard<std::mutex> g(lock_);
    lines_.push_back(std::move(line));
    while (lines_.size() > HELPER_LOG_LIMIT) lines_.pop_front();
}

std::optional<std::string> HelperLog::admit(std::string line, std::int64_t nowMs) {
    // Only failures and warnings repeat in retry loops; progress and state
    // lines are changes, each worth keeping.
    if (!line.starts_with("  x ") && !line.starts_with("  ! ")) return line;
    std::lock_guard<std::mutex> g(repeatLock_);
    auto it = seen_.find(line);
    if (it != seen_.end() && nowMs - it->second.passedAt < kRepeatWindowMs) {
        // passedAt stays as it was, so steady repeats cannot hold a line back for good.
        ++it->second.held;
        return std::nullopt;
    }
    const std::uint64_t held = it != seen_.end() ? it->second.held : 0;
    if (it == seen_.end()) {
        // Forget lines whose minute is over; failing that, the oldest one.
        if (seen_.size() >= kRepeatMemory) {
            // Entries with held repeats stay in this pass, as their count has yet to be reported.
            std::erase_if(seen_, [&](const auto& e) {
                return nowMs - e.second.passedAt >= kRepeatWindowMs && e.second.held == 0;
            });
        }
        if (seen_.size() >= kRepeatMemory) {
            auto oldest = seen_.begin();
            for (auto i = seen_.begin(); i != seen_.end(); ++i)
                if (i->second.passedAt < oldest->second.passedAt) oldest = i;
            seen_.erase(oldest);
        }
        seen_.emplace(line, Seen{nowMs, 0});
    } else {
        it->second = Seen{nowMs, 0};
    }
    // If a warning comes three times in one window, the first passes and two are held; its next
    // pass ends in " [2 times more in the last minute]".
    if (held > 0) line += " [" + std::to_string(held) + (held == 1 ? " time" : " times") + " more in the last minute]";
    return line;
}

std::optional<std::string> HelperLog::admit(std::string line) {
    // The steady clock keeps the window right when the wall clock is changed.
    return admit(std::move(line), std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
}

void HelperLog::setServer(std::string name) {
    std::lock_guard<std::mutex> g(lock_);
    server_ = std::move(name);
}

std::string HelperLog::server() const {
    std::lock_guard<std::mutex> g(lock_);
    return server_;
}

std::vector<std::string> HelperLog::newest(std::size_t n) const {
    std::lock_guard<std::mutex> g(lock_);
    const std::size_t count = n < lines_.size() ? n : lines_.size();
    // Oldest first; asking for more than is held gives everything.
    return std::vector<std::string>(lines_.end() - static_cast<std::ptrdiff_t>(count), lines_.end());
}

std::string boundedLogLine(std::string_view line) {
    if (line.size() <= HELPER_LOG_LINE_BYTES) return std::string(line);
    // line[keep] is the first byte cut. If it continues a UTF-8 character, the cut moves back to
    // that character's start, so a 3-byte one begun on the last allowed byte is dropped whole. The
    // closing note comes on top of the limit.
    std::size_t keep = HELPER_LOG_LINE_BYTES;
    while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
    std::string out(line.substr(0, keep));
    out += " [\u2026" + std::to_string(line.size() - keep) + " bytes cut]";
    return out;
}

void writeDiagnosticLine(int fd, std::string_view line) {
    if (fd == STDERR_FILENO) {
        StderrLines::standard().write(line);
        return;
    }
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    posix::writeAll(fd, whole.data(), whole.size());
}

void writeDiagnostic(std::string_view line) { writeDiagnosticLine(STDERR_FILENO, line); }

}  // namespace tracelux
