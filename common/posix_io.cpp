/*
 * Wraps raw descriptor and process calls so that a signal arriving midway does not show up as a
 * failure. Reads, writes and waits loop on EINTR, and the whole-buffer versions also continue
 * after short transfers. Failures come back as an errno value or as -1 with errno left set,
 * depending on the function.
 */
#include "common/posix_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tracelux::posix {

void UniqueFd::reset(int fd) {
    // close is not retried on EINTR: on Linux the descriptor is gone either way.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int makePipe(Pipe& pipe) {
    int fds[2];
    // pipe2 sets close-on-exec as it creates the ends, so another thread's fork and exec cannot
    // inherit them in between.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    return 0;
}

int writeAll(int fd, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(fd, p, bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return 0;
}

ssize_t writeAvailable(int fd, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::write(fd, p + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            // This drops the count, even if earlier turns of the loop already wrote some bytes.
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

ssize_t readSome(int fd, void* buffer, std::size_t bytes) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, bytes);
        if (n >= 0 || errno != EINTR) return n;
    }
}

ssize_t readFull(int fd, void* buffer, std::size_t bytes) {
    auto* p = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = readSome(fd, p + got, bytes - got);
        if (n < 0) return -1;
        // The stream ended early; the caller sees it as a count below `bytes`.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

pid_t waitForChild(pid_t pid, int* status) {
    int ignored = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, status ? status : &ignored, 0);
        if (r >= 0 || errno != EINTR) return r;
    }
}

}  // namespace tracelux::posix
