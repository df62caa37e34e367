// The host's own diagnostics and the capture helper's recent log lines.
//
// The host keeps no log file: diagnostics are whole lines on standard error.
// Beside them, `HelperLog` holds the newest helper log lines in memory for bug
// reports. One writer (the helper's line relay) and any number of readers
// share it through its lock; no other lock is ever held together with it.
#pragma once

#include <cstddef>
#include <deque>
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

    // Copies of the newest `n` lines (fewer if fewer are held), oldest first.
    // Safe from any thread.
    std::vector<std::string> newest(std::size_t n) const;

private:
    mutable std::mutex lock_;
    std::deque<std::string> lines_;
};

// `line` (valid UTF-8) cut to HELPER_LOG_LINE_BYTES as described above.
std::string boundedLogLine(std::string_view line);

// Writes `line` plus a line feed to `fd` in one piece (one write unless the
// descriptor takes it in parts). Errors are ignored: diagnostics never fail.
void writeDiagnosticLine(int fd, std::string_view line);

// The same to the host's standard error.
void writeDiagnostic(std::string_view line);

}  // namespace tracelux
