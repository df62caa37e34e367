// The page's sample stream: an endless response of records, read by the page
// from a socket whose writing end the host keeps.
//
// The stream is a socket of packets, and every packet holds one record:
//   frames  u32 1, u32 n, then n (left, right) pairs of 32-bit floats
//   cut     u32 2, u32 generation, u32 rate (Hz), u32 channels
// all in host byte order (the page runs on the same machine). A cut stands
// exactly between the last frame of one generation and the first of the
// next: another source, another helper process or another format. Every
// newly opened stream begins with a cut record naming the current generation
// and rate, once there is one, so the page never reads a frame without
// knowing what it is.
//
// A newly opened stream replaces the one before, whose reader then sees its
// end. Records the socket cannot take at once wait in a backlog of up to 16 MB
// of frames (about 10 s at 192 kHz) for a page that is busy; beyond that new
// frames are dropped, but never a cut. Once the page has caught up, a backlog
// that grew past 1 MB gives its memory back, so a stall leaves no lasting
// growth. A stream whose reader has gone is closed and frames are dropped
// until the page opens another.
//
// Frames go on in batches: at most one every shown wait while the window can
// be seen, and every kBatchWait while it cannot (setBatched). Every batch
// wakes the host's and the page's main loops, whose cost lies in the wake-up
// far more than in the bytes. The shown wait is the page's own drawing
// interval (setShownWait, default kShownWait), so the page gets about one
// batch per drawn frame and every drawn frame has new samples; hidden, the
// meters still get every frame a few times a second. Frames that come sooner
// than the wait after the last batch wait for the next; those that come
// later go on at once, and so does a batch of kBatchBytes. Frames that wait
// when no more come go on once the pusher calls flushDue at the time due()
// gives (the helper's relay waits for it in its poll loop: the stream has no
// thread of its own). Every method is safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <optional>
#include <vector>

#include "common/posix_io.hpp"
#include "core/bridge/events.hpp"

namespace tracelux {

class SampleStream {
public:
    static constexpr std::uint32_t kFramesRecord = 1;
    static constexpr std::uint32_t kCutRecord = 2;
    static constexpr std::size_t kHeaderBytes = 8;
    static constexpr std::size_t kCutBytes = 16;
    static constexpr std::size_t kFrameBytes = 8;
    // Room asked for in the socket itself; a page busy for longer is carried by the backlog.
    static constexpr int kRoomBytes = 1 << 20;
    static constexpr std::size_t kBacklogBytes = 16u << 20;
    // Every read of the page's end takes one packet, and WebKit hands each
    // read to the page in one message. A message over 4 KB travels through a
    // shared memory map made for it (a dozen system calls, page faults and a
    // TLB shootdown in both processes); a smaller one goes inline through its
    // socket. So packets stay under 4 KB, hidden too: packets of 8 KB (as
    // much as WebKit reads at once) while hidden measured dearer in the host
    // than twice as many small ones.
    static constexpr std::size_t kPacketBytes = 3840;
    // A drained backlog keeps at most this much memory for the next stall
    // (more than a batch at 192 kHz).
    static constexpr std::size_t kKeptBacklogBytes = 1u << 20;
    // Batches: frames wait at most this long (shown, hidden), and go on
    // sooner once this many bytes wait.
    static constexpr std::chrono::milliseconds kShownWait{25};
    static constexpr std::chrono::milliseconds kBatchWait{200};
    static constexpr std::size_t kBatchBytes = 512u << 10;

    SampleStream() = default;
    SampleStream(const SampleStream&) = delete;
    SampleStream& operator=(const SampleStream&) = delete;

    struct Opened {
        posix::UniqueFd reader;  // the page's end; invalid on failure
        int error = 0;           // errno when no socket could be made
    };

    // Makes a new stream and gives its reading end.
    Opened open();

    // Whole (left, right) frames for the page; nothing happens while no
    // stream is open.
    void push(std::span<const unsigned char> frames);

    // When the frames waiting for their batch are to go on; none while none wait.
    std::optional<std::chrono::steady_clock::time_point> due();
    // Hands on the waiting frames once their time has come (`all`: now).
    void flushDue(bool all = false);

    // A new generation begins with the next frame pushed. A format of rate 0
    // keeps the rate and channels known before.
    void cut(StreamFormat format);

    // The generation of the frames pushed now (0: none yet) and its format.
    std::uint32_t generation();
    StreamFormat format();

    // Hidden batches on or off; turning them off hands on what waits at once.
    void setBatched(bool on);
    // The wait between batches while shown: the page's drawing interval,
    // kept within 10 to 200 ms.
    void setShownWait(std::chrono::milliseconds wait);

    // Ends the current stream.
    void close();

    // Memory the backlog holds now, in bytes (whether or not frames wait in it).
    std::size_t backlogMemory();

private:
    struct Cut {
        std::size_t offset;  // in backlog_: the first frame after the cut
        std::uint32_t generation;
        StreamFormat format;
    };
    void dropBacklog();  // lock_ held
    void flush();        // lock_ held: as much of the backlog as the socket takes

    std::mutex lock_;
    posix::UniqueFd writer_;
    std::vector<unsigned char> backlog_;  // frames waiting for room in the socket, from backlogAt_ on
    std::size_t backlogAt_ = 0;
    std::deque<Cut> cuts_;  // cuts waiting among them, in order
    std::uint32_t generation_ = 0;
    StreamFormat format_;
    bool batched_ = false;
    std::chrono::milliseconds shownWait_ = kShownWait;
    bool held_ = false;                                // frames wait for their batch
    std::chrono::steady_clock::time_point flushedAt_;  // the last batch
    std::chrono::steady_clock::time_point heldUntil_;  // when the waiting frames go on
};

}  // namespace tracelux
