#include "core/bridge/sample_stream.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>

namespace tracelux {

SampleStream::SampleStream() : late_([this] { flushLate(); }) {}

SampleStream::~SampleStream() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
    }
    heldChanged_.notify_one();
    late_.join();
}

void SampleStream::flushLate() {
    std::unique_lock<std::mutex> g(lock_);
    while (!stopping_) {
        if (!held_) {
            heldChanged_.wait(g);
            continue;
        }
        if (std::chrono::steady_clock::now() < heldUntil_) {
            heldChanged_.wait_until(g, heldUntil_);
            continue;
        }
        held_ = false;
        flushedAt_ = std::chrono::steady_clock::now();
        if (writer_.valid()) flush();
    }
}

SampleStream::Opened SampleStream::open() {
    Opened opened;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        opened.error = errno;
        return opened;
    }
    posix::UniqueFd reader(fds[0]), writer(fds[1]);
    ::shutdown(reader.get(), SHUT_WR);
    ::shutdown(writer.get(), SHUT_RD);
    const int room = kRoomBytes;
    ::setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);  // the kernel may give less
    ::fcntl(writer.get(), F_SETFL, ::fcntl(writer.get(), F_GETFL) | O_NONBLOCK);
    std::lock_guard<std::mutex> g(lock_);
    writer_ = std::move(writer);
    dropBacklog();
    opened.reader = std::move(reader);
    opened.format = format_;
    return opened;
}

void SampleStream::setFormat(std::string payloadJson) {
    std::lock_guard<std::mutex> g(lock_);
    format_ = std::move(payloadJson);
}

void SampleStream::close() {
    std::lock_guard<std::mutex> g(lock_);
    writer_.reset();
    dropBacklog();
}

std::size_t SampleStream::backlogMemory() {
    std::lock_guard<std::mutex> g(lock_);
    return backlog_.capacity();
}

void SampleStream::dropBacklog() {
    backlogAt_ = 0;
    if (backlog_.capacity() > kKeptBacklogBytes)
        std::vector<unsigned char>().swap(backlog_);
    else
        backlog_.clear();
}

void SampleStream::setBatched(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    if (on == batched_) return;
    batched_ = on;
    held_ = false;
    flushedAt_ = std::chrono::steady_clock::now();
    if (!on && writer_.valid()) flush();
}

void SampleStream::push(std::span<const unsigned char> frames) {
    std::lock_guard<std::mutex> g(lock_);
    if (!writer_.valid()) return;  // the page is not reading: nothing to do per sample
    if (backlog_.size() - backlogAt_ + frames.size() <= kBacklogBytes)
        backlog_.insert(backlog_.end(), frames.begin(), frames.end());
    // else the page has been stalled for seconds: these frames are dropped
    const auto now = std::chrono::steady_clock::now();
    const auto wait = batched_ ? kBatchWait : kShownWait;
    if (now - flushedAt_ < wait && backlog_.size() - backlogAt_ < kBatchBytes) {
        if (!held_) {
            held_ = true;
            heldUntil_ = flushedAt_ + wait;
            heldChanged_.notify_one();
        }
        return;
    }
    flushedAt_ = now;
    held_ = false;
    flush();
}

void SampleStream::flush() {
    while (backlogAt_ < backlog_.size()) {
        const std::size_t left = backlog_.size() - backlogAt_;
        const std::size_t len = left < kPacketBytes ? left : kPacketBytes;
        const ssize_t n = ::send(writer_.get(), backlog_.data() + backlogAt_, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) break;  // full: the rest goes with the next frames
            // The page closed the stream (a reload, or it stopped reading).
            writer_.reset();
            dropBacklog();
            return;
        }
        backlogAt_ += static_cast<std::size_t>(n);  // a packet goes whole or not at all
    }
    if (backlogAt_ == backlog_.size()) {
        dropBacklog();
    } else if (backlogAt_ > kBacklogBytes / 2) {
        backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(backlogAt_));
        backlogAt_ = 0;
    }
}

}  // namespace tracelux
