/*
 * Chooses the two channels of a layout that serve as left and right, and copies just those out of
 * interleaved frames.
 */
#include "stereo_pick.hpp"

#include <optional>

namespace sonvane {

StereoPick pickStereo(std::span<const Speaker> layout) {
  const auto n = static_cast<std::uint32_t>(layout.size());
  // An empty layout returns here too, before layout[0] is read.
  if (n <= 1 || layout[0] == Speaker::Mono) return {0, 0};
  auto first = [&](Speaker s) -> std::optional<std::uint32_t> {
    for (std::uint32_t i = 0; i < n; ++i)
      if (layout[i] == s) return i;
    return std::nullopt;
  };
  StereoPick p;
  // Front wins over side; with neither, channels 0 and 1 serve, which exist because n is at least
  // 2 here.
  p.left = first(Speaker::FrontLeft).value_or(first(Speaker::LeftSide).value_or(0));
  p.right = first(Speaker::FrontRight).value_or(first(Speaker::RightSide).value_or(1));
  return p;
}

void extractStereo(const float* in, std::size_t frames, std::uint32_t channels, StereoPick pick, float* out) {
  if (channels == 2 && pick == StereoPick{0, 1}) {
    for (std::size_t i = 0; i < 2 * frames; ++i) out[i] = in[i];
    return;
  }
  for (std::size_t f = 0; f < frames; ++f) {
    // With 6 channels, frame 2 starts at in[12] and lands in out[4] and out[5].
    out[2 * f] = in[f * channels + pick.left];
    out[2 * f + 1] = in[f * channels + pick.right];
  }
}

}  // namespace sonvane
