// The page's sample stream: an endless response of raw (left, right) float
// frames, read by the page from a socket whose writing end the host keeps.
//
// A newly opened stream replaces the one before, whose reader then sees its
// end. Frames the socket cannot take at once wait in a backlog of up to 16 MB
// (about 10 s at 192 kHz) for a page that is busy; beyond that new frames are
// dropped. Once the page has caught up, a backlog that grew past 1 MB gives
// its memory back, so a stall leaves no lasting growth. A stream whose reader
// has gone is closed and frames are dropped until the page opens another.
// Frames go on in batches: at most one every kShownWait while the window can
// be seen, and every kBatchWait while it cannot (setBatched). Every batch
// wakes the host's and the page's main loops, whose cost lies in the wake-up
// far more than in the bytes: capture fragments of 12.5 ms handed on one by
// one would wake them 80 times a second. Frames that come sooner than the
// wait after the last batch wait for the next; those that come later go on
// at once, and so does a batch of kBatchBytes. Shown, no pause between two
// batches is longer than a drawn frame (33 ms) unless the capture's own
// fragments are, so every drawn frame has new samples for the meters' peaks
// and the views; hidden, the meters still get every frame a few times a
// second. Every method is safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/posix_io.hpp"

namespace tracelux {

class SampleStream {
public:
    // Room asked for in the socket itself; a page busy for longer is carried by the backlog.
    static constexpr int kRoomBytes = 1 << 20;
    static constexpr std::size_t kBacklogBytes = 16u << 20;
    // The stream is a socket of packets, each of at most this many bytes of
    // whole frames: a frame is never cut, and every read of the page's end
    // takes one packet. WebKit hands each read to the page in one message,
    // and a message over 4 KB travels through a shared memory map made for it
    // (a dozen system calls, page faults and a TLB shootdown in both
    // processes); a smaller one goes inline through its socket.
    static constexpr std::size_t kPacketBytes = 3840;
    // A drained backlog keeps at most this much memory for the next stall
    // (more than a batch at 192 kHz).
    static constexpr std::size_t kKeptBacklogBytes = 1u << 20;
    // Batches: frames wait at most this long (shown, hidden), and go on
    // sooner once this many bytes wait.
    static constexpr std::chrono::milliseconds kShownWait{25};
    static constexpr std::chrono::milliseconds kBatchWait{200};
    static constexpr std::size_t kBatchBytes = 512u << 10;

    SampleStream();
    ~SampleStream();
    SampleStream(const SampleStream&) = delete;
    SampleStream& operator=(const SampleStream&) = delete;

    struct Opened {
        posix::UniqueFd reader;  // the page's end; invalid on failure
        int error = 0;           // errno when no socket could be made
        std::string format;      // the newest `tap-format` payload; empty: none yet
    };

    // Makes a new stream and gives its reading end.
    Opened open();

    // Remembers the newest format, for streams opened later.
    void setFormat(std::string payloadJson);

    // Whole frames for the page; nothing happens while no stream is open.
    void push(std::span<const unsigned char> frames);

    // Hidden batches on or off; turning them off hands on what waits at once.
    void setBatched(bool on);

    // Ends the current stream.
    void close();

    // Memory the backlog holds now, in bytes (whether or not frames wait in it).
    std::size_t backlogMemory();

private:
    void dropBacklog();  // lock_ held
    void flush();        // lock_ held: as much of the backlog as the socket takes
    void flushLate();    // hands on a batch no later frames came to take

    std::mutex lock_;
    posix::UniqueFd writer_;
    std::vector<unsigned char> backlog_;  // frames waiting for room in the socket, from backlogAt_ on
    std::size_t backlogAt_ = 0;
    std::string format_;
    bool batched_ = false;
    bool held_ = false;                                  // frames wait for their batch
    std::chrono::steady_clock::time_point flushedAt_;   // the last batch
    std::chrono::steady_clock::time_point heldUntil_;   // when the waiting frames go on
    bool stopping_ = false;
    std::condition_variable heldChanged_;
    std::thread late_;                                   // runs flushLate
};

}  // namespace tracelux
