// The sample stream on standard output and its cuts.
//
// Blocks arrive in the stream's frame order with their format and segment
// (see audio/audio_layer.hpp) and go on as they are. Before the first frame
// of every segment the helper writes a format line on standard error (see
// common/helper_protocol.hpp) whose `at` is the number of frames written to
// standard output before that frame, counted from 0 at process start. The
// line reaches standard error before frame N reaches standard output.
#pragma once

#include <cstdint>
#include <mutex>

#include "audio/audio_layer.hpp"

namespace sonvane {

class SampleWriter {
public:
    // One block; any thread, one at a time or not.
    void write(const audio::Block& block);
    // A segment has begun: announce it now unless it has been already (its
    // first block may have come first). Later blocks of it are not announced.
    void begin(std::uint64_t segment, audio::Format format);
    // Frames accepted so far (a block dropped for a reader that does not read
    // is not counted: it never reaches standard output).
    std::uint64_t framesWritten() const;

private:
    void announce(std::uint64_t segment, audio::Format format);  // under m_

    mutable std::mutex m_;
    std::uint64_t segment_ = 0;  // the last announced; segments count from 1
    std::uint64_t frames_ = 0;
};

}  // namespace sonvane
