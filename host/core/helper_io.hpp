// The writer to the capture helper's standard input, under a lock.
//
// Empty until the helper has been started; filled at most once per run in
// normal use and never emptied, so after the helper has exited writes fail
// with the pipe's error instead of "helper not running".
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tracelux {

class HelperIo {
public:
    HelperIo() = default;
    HelperIo(const HelperIo&) = delete;
    HelperIo& operator=(const HelperIo&) = delete;
    ~HelperIo();

    // Takes ownership of `fd`, closing any writer already held.
    // Safe from any thread.
    void install(int fd);

    // Writes `line` and one line feed completely, with the lock held for the
    // whole write so lines never interleave. Returns nothing on success,
    // "helper not running" when no writer is held, or the system error text
    // of a failed write. Blocks while the pipe is full. Safe from any thread.
    std::optional<std::string> writeLine(std::string_view line);

private:
    std::mutex lock_;
    int fd_ = -1;
};

}  // namespace tracelux
