// The host's own diagnostics and the capture helper's recent log lines.
//
// The host keeps no log file: diagnostics are whole lines on standard error.
// Beside them, `HelperLog` holds the newest helper log lines in memory for bug
// reports, and the sound server the helper names. One writer (the helper's line relay) and any number of readers
// share it through its lock; no other lock is ever held together with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tracelux {

inline constexpr std::size_t HELPER_LOG_LIMIT = 400;
// Longer helper log lines are cut to this many bytes (at a character
// boundary) and marked with " […N bytes cut]".
inline constexpr std::size_t HELPER_LOG_LINE_BYTES = 4096;

class HelperLog {
public:
    // Appends one line; beyond HELPER_LOG_LIMIT the oldest lines are dropped.
    // Safe from any thread.
    void append(std::string line);

    // Decides whether a helper line is echoed and kept. A failure or
    // warning line ("  x ...", "  ! ...") seen before within the last minute
    // is held back and counted, so that a retry loop
    // costs two lines a minute instead of the whole log, and the first lines
    // of an outage stay in reach of a bug report. Once the minute is over the
    // line passes again, with " [N times more in the last minute]" when some
    // were held. Every other line passes. Nothing: hold it back. `nowMs`: a steady clock in ms.
    std::optional<std::string> admit(std::string line, std::int64_t nowMs);
    std::optional<std::string> admit(std::string line);
    static constexpr std::int64_t kRepeatWindowMs = 60000;
    static constexpr std::size_t kRepeatMemory = 64;

    // Copies of the newest `n` lines (fewer if fewer are held), oldest first.
    // Safe from any thread.
    std::vector<std::string> newest(std::size_t n) const;

    // The sound server the helper last named, with its version; empty while
    // none answers or before the helper said. Safe from any thread.
    void setServer(std::string name);
    std::string server() const;

private:
    struct Seen {
        std::int64_t passedAt;
        std::uint64_t held;
    };
    mutable std::mutex lock_;
    std::deque<std::string> lines_;
    std::string server_;
    std::mutex repeatLock_;
    std::unordered_map<std::string, Seen> seen_;
};

// `line` (valid UTF-8) cut to HELPER_LOG_LINE_BYTES as described above.
std::string boundedLogLine(std::string_view line);

// Writes `line` plus a line feed to `fd` in one piece (one write unless the
// descriptor takes it in parts). Errors are ignored: diagnostics never fail.
// The host's standard error (fd 2) is written through StderrLines, so this
// never blocks on it.
void writeDiagnosticLine(int fd, std::string_view line);

// The same to the host's standard error.
void writeDiagnostic(std::string_view line);

}  // namespace tracelux
