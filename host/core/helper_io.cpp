/*
 * Owns the descriptor lines are written to, with one mutex over both replacing it and writing, so
 * a descriptor is not closed by install in the middle of a line.
 */
#include "core/helper_io.hpp"

#include <cerrno>
#include <unistd.h>

#include "core/os_error.hpp"

namespace tracelux {

HelperIo::~HelperIo() {
    if (fd_ >= 0) ::close(fd_);
}

void HelperIo::install(int fd) {
    std::lock_guard<std::mutex> g(lock_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::optional<std::string> HelperIo::writeLine(std::string_view line) {
    // Text and line feed are joined before the lock is taken, keeping allocation out of it.
    std::string bytes;
    bytes.reserve(line.size() + 1);
    bytes.append(line);
    bytes.push_back('\n');

    std::lock_guard<std::mutex> g(lock_);
    if (fd_ < 0) return std::string("helper not running");
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemErrorText(errno);
        }
        // A pipe may accept part of the bytes; the loop goes on with the rest.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

}  // namespace tracelux
