/*
 * Queues sample bytes in one backlog and sends them as framed records through a non-blocking
 * packet socket. push() appends bytes, cut() notes a position among them, and flush() walks both
 * in step, so a cut leaves exactly between the frames it separates. push() either flushes at once
 * or sets held_ with a deadline, which due() reports and flushDue() acts on. Public methods take
 * lock_, while flush() and dropBacklog() rely on the caller holding it, as the mutex is not
 * recursive.
 */
#include "core/bridge/sample_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace tracelux {

namespace {

// Sends one packet of `head` then `body`, without blocking. 0: sent; else errno.
int sendPacket(int fd, const void* head, std::size_t headLen, const void* body, std::size_t bodyLen) {
    iovec iov[2] = {{const_cast<void*>(head), headLen}, {const_cast<void*>(body), bodyLen}};
    msghdr msg{};
    msg.msg_iov = iov;
    // A cut record has no body, so its null pointer never becomes a second part.
    msg.msg_iovlen = bodyLen ? 2 : 1;
    for (;;) {
        if (::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return 0;  // a packet goes whole or not at all
        if (errno != EINTR) return errno;
    }
}

}  // namespace

std::optional<std::chrono::steady_clock::time_point> SampleStream::due() {
    std::lock_guard<std::mutex> g(lock_);
    if (!held_) return std::nullopt;
    return heldUntil_;
}

void SampleStream::flushDue(bool all) {
    std::lock_guard<std::mutex> g(lock_);
    if (!held_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!all && now < heldUntil_) return;
    // Cleared even when the writer is gone, or due() would go on giving a time already past.
    held_ = false;
    flushedAt_ = now;
    if (writer_.valid()) flush();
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
    // Frames queued for the former reader are not replayed. This also sets backlogAt_ to 0, so the
    // cut queued below at offset 0 is the first record sent.
    dropBacklog();
    // The page learns what it reads before the first frame.
    if (generation_ > 0) {
        cuts_.push_back({0, generation_, format_});
        flush();
    }
    opened.reader = std::move(reader);
    return opened;
}

void SampleStream::cut(StreamFormat format) {
    std::lock_guard<std::mutex> g(lock_);
    ++generation_;
    if (format.rate > 0) format_ = format;
    // With no stream open only the generation and format are remembered; open() announces them
    // later.
    if (!writer_.valid()) return;
    cuts_.push_back({backlog_.size(), generation_, format_});
}

std::uint32_t SampleStream::generation() {
    std::lock_guard<std::mutex> g(lock_);
    return generation_;
}

StreamFormat SampleStream::format() {
    std::lock_guard<std::mutex> g(lock_);
    return format_;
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
    cuts_.clear();
    // clear() would keep the capacity, so a large buffer is swapped with an empty one to free it.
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

void SampleStream::setShownWait(std::chrono::milliseconds wait) {
    std::lock_guard<std::mutex> g(lock_);
    shownWait_ = std::clamp(wait, std::chrono::milliseconds(10), kBatchWait);
}

void SampleStream::push(std::span<const unsigned char> frames) {
    std::lock_guard<std::mutex> g(lock_);
    if (!writer_.valid()) return;  // the page is not reading: nothing to do per sample
    // Bytes before backlogAt_ are already sent and do not count. A push that does not fit is
    // dropped whole, which keeps frame boundaries intact.
    if (backlog_.size() - backlogAt_ + frames.size() <= kBacklogBytes)
        backlog_.insert(backlog_.end(), frames.begin(), frames.end());
    // else the page has been stalled for seconds: these frames are dropped
    const auto now = std::chrono::steady_clock::now();
    const auto wait = batched_ ? kBatchWait : shownWait_;
    // With a wait of 25 ms and the last batch 10 ms ago, frames are held for 15 ms more. Later
    // pushes keep that first deadline.
    if (now - flushedAt_ < wait && backlog_.size() - backlogAt_ < kBatchBytes) {
        if (!held_) {
            held_ = true;
            heldUntil_ = flushedAt_ + wait;
        }
        return;
    }
    flushedAt_ = now;
    held_ = false;
    flush();
}

void SampleStream::flush() {
    // Whole frames only: (3840 - 8) / 8 = 479 frames, or 3832 bytes, in a packet.
    const std::size_t most = (kPacketBytes - kHeaderBytes) / kFrameBytes * kFrameBytes;
    for (;;) {
        int error = 0;
        if (!cuts_.empty() && cuts_.front().offset <= backlogAt_) {
            const Cut& c = cuts_.front();
            const std::uint32_t record[4] = {kCutRecord, c.generation, static_cast<std::uint32_t>(c.format.rate),
                                             static_cast<std::uint32_t>(c.format.channels)};
            error = sendPacket(writer_.get(), record, sizeof record, nullptr, 0);
            if (!error) cuts_.pop_front();
        } else if (backlogAt_ < backlog_.size()) {
            std::size_t len = std::min(backlog_.size() - backlogAt_, most);
            // A packet stops at the next cut: with 8000 bytes waiting and a cut at 800, 100 frames
            // go first, then the cut, then 479 frames. So backlogAt_ never passes the offset of
            // the front cut.
            if (!cuts_.empty()) len = std::min(len, cuts_.front().offset - backlogAt_);
            const std::uint32_t head[2] = {kFramesRecord, static_cast<std::uint32_t>(len / kFrameBytes)};
            error = sendPacket(writer_.get(), head, sizeof head, backlog_.data() + backlogAt_, len);
            if (!error) backlogAt_ += len;
        } else {
            break;
        }
        // Neither backlogAt_ nor the cut queue has moved for the refused record, so the next
        // flush() starts with it again.
        if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS)
            break;  // full: the rest goes with the next frames
        if (error) {
            // The page closed the stream (a reload, or it stopped reading).
            writer_.reset();
            dropBacklog();
            return;
        }
    }
    if (backlogAt_ == backlog_.size() && cuts_.empty()) {
        dropBacklog();
    } else if (backlogAt_ > kBacklogBytes / 2) {
        // Sent bytes are removed only once they exceed 8 MB, so the move is rare. Cut offsets
        // shift by the same amount and cannot go below 0, as no waiting cut lies before
        // backlogAt_.
        backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(backlogAt_));
        for (Cut& c : cuts_) c.offset -= backlogAt_;
        backlogAt_ = 0;
    }
}

}  // namespace tracelux
