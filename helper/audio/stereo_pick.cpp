/*
 * Chooses which two channels of a speaker layout serve as left and right, then copies just those
 * two out of interleaved frames, using the indexes the choice gave.
 */
#include "stereo_pick.hpp"

#include <optional>

#include "common/helper_protocol.hpp"

namespace sonvane {

StereoPick pickStereo(std::span<const Speaker> layout) {
    const auto n = static_cast<std::uint32_t>(layout.size());
    if (n <= 1 || layout[0] == Speaker::Mono) return {0, 0};
    auto first = [&](Speaker s) -> std::optional<std::uint32_t> {
        for (std::uint32_t i = 0; i < n; ++i)
            if (layout[i] == s) return i;
        return std::nullopt;
    };
    StereoPick p;
    // For the layout Other, RightSide, LeftSide no front speaker is found, so left becomes 2 and
    // right 1; with Other, Other they fall back to 0 and 1.
    p.left = first(Speaker::FrontLeft).value_or(first(Speaker::LeftSide).value_or(0));
    p.right = first(Speaker::FrontRight).value_or(first(Speaker::RightSide).value_or(1));
    return p;
}

void extractStereo(const float* in, std::size_t frames, std::uint32_t channels, StereoPick pick, float* out) {
    using tracelux::protocol::kLeftSlot, tracelux::protocol::kRightSlot;
    for (std::size_t f = 0; f < frames; ++f) {
        out[2 * f + kLeftSlot] = in[f * channels + pick.left];
        out[2 * f + kRightSlot] = in[f * channels + pick.right];
    }
}

}  // namespace sonvane
