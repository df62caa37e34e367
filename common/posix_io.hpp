// The few POSIX calls whose use takes care: an owning file descriptor, whole
// writes, reads and waits that retry when a signal interrupts them, and pipes
// whose ends close on exec. Every function is safe from any thread; those
// marked so are also safe in a child between fork and exec.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace tracelux::posix {

// Owns one file descriptor and closes it once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the one held (if any) and holds `fd`.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// A pipe whose two ends close on exec.
struct Pipe {
    UniqueFd read, write;
};
// 0, or the errno of the failure.
int makePipe(Pipe& pipe);

// Writes all `bytes`, retrying short writes and EINTR. 0, or the errno of the
// write that failed. Safe after fork.
int writeAll(int fd, const void* data, std::size_t bytes);

// As much as a non-blocking descriptor takes now, retrying EINTR: the number
// of bytes written (maybe fewer than asked; 0 when it is full), or -1 with
// errno set for any other failure.
ssize_t writeAvailable(int fd, const void* data, std::size_t bytes);

// One read, retried on EINTR: the byte count, 0 at the end, -1 with errno.
// Safe after fork.
ssize_t readSome(int fd, void* buffer, std::size_t bytes);

// Reads until `bytes` have arrived or the stream ends: the number read, or -1
// with errno. Safe after fork.
ssize_t readFull(int fd, void* buffer, std::size_t bytes);

// waitpid retried on EINTR: the child's id, or -1 with errno. `status` may be
// null. Safe after fork.
pid_t waitForChild(pid_t pid, int* status = nullptr);

}  // namespace tracelux::posix
