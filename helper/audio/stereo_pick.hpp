// Which two channels of a multichannel recording make the stereo stream.
//
// The system route records an output device's monitor in the device's own
// channel layout and keeps two of its channels, unchanged:
//  - front left and front right where the layout has them (the rest, such as
//    centre, LFE and rear channels, is left out, so a tone played on one
//    front channel reads its exact level there and nothing on the other);
//  - a single channel (or a layout marked mono) goes to both sides;
//  - otherwise each side takes the first channel of its own side in the
//    layout (side, rear, left/right of centre), and where a side has none,
//    the layout's first (left) or second (right) channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sonvane {

enum class Speaker { FrontLeft, FrontRight, Mono, LeftSide, RightSide, Other };

struct StereoPick {
    std::uint32_t left = 0;
    std::uint32_t right = 1;
    bool operator==(const StereoPick&) const = default;
};

// `layout`: the position of each channel, in channel order; not empty.
StereoPick pickStereo(std::span<const Speaker> layout);

// Copies `frames` frames of `channels` interleaved channels from `in` to
// `out` (2 * frames values) as the sample stream's frames: each frame's left
// value at tracelux::protocol::kLeftSlot, its right value at kRightSlot.
void extractStereo(const float* in, std::size_t frames, std::uint32_t channels, StereoPick pick, float* out);

}  // namespace sonvane
