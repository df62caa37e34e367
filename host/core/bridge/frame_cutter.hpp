// Where one helper process's sample stream is cut.
//
// The helper counts the frames it writes from 0, and before the first frame
// of every new source or format it says on its standard error at which frame
// that begins (`at`). It says so before it writes that frame, so a reader
// that has read a frame and then everything waiting on standard error knows
// every cut up to that frame. FrameCutter keeps the cuts announced and the
// count of frames passed on, and hands frames on in runs that never cross a
// cut, with the cut between them.
//
// A cut announced without a position, or at a frame already passed on (a
// helper that broke its word), is made before the next frame. The first
// frames of a process always follow a cut: a helper that writes frames before
// it announces any begins a generation of unknown format.
// Not thread-safe: the relay of one helper process owns it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "core/bridge/events.hpp"

namespace tracelux {

class FrameCutter {
public:
    static constexpr std::size_t kFrameBytes = 8;

    // A format line: the format of the frames from frame `at` on.
    void announce(StreamFormat format, std::optional<std::uint64_t> at);

    // Hands `frames` (whole frames) on as onFrames(span) runs, calling
    // onCut(StreamFormat) wherever a cut falls, in stream order.
    template <class OnFrames, class OnCut>
    void pass(std::span<const unsigned char> frames, OnFrames&& onFrames, OnCut&& onCut) {
        std::size_t count = frames.size() / kFrameBytes;
        std::size_t done = 0;
        while (done < count) {
            if (!started_ && (pending_.empty() || pending_.front().at > passed_)) {
                started_ = true;
                onCut(StreamFormat{});
            }
            while (!pending_.empty() && pending_.front().at <= passed_) {
                started_ = true;
                onCut(pending_.front().format);
                pending_.pop_front();
            }
            std::size_t run = count - done;
            if (!pending_.empty() && pending_.front().at - passed_ < run)
                run = static_cast<std::size_t>(pending_.front().at - passed_);
            onFrames(frames.subspan(done * kFrameBytes, run * kFrameBytes));
            done += run;
            passed_ += run;
        }
    }

    // Frames passed on so far.
    std::uint64_t passed() const { return passed_; }

private:
    struct Cut {
        std::uint64_t at;
        StreamFormat format;
    };
    std::deque<Cut> pending_;  // in the order announced, positions never going back
    std::uint64_t passed_ = 0;
    bool started_ = false;
};

inline void FrameCutter::announce(StreamFormat format, std::optional<std::uint64_t> at) {
    std::uint64_t where = at.value_or(passed_);
    if (where < passed_) where = passed_;
    if (!pending_.empty() && where < pending_.back().at) where = pending_.back().at;
    pending_.push_back({where, format});
}

}  // namespace tracelux
