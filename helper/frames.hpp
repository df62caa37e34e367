// Pure sample conversions of both routes. Every output block holds frames of
// two values in the stream's order: the right channel (channel 1) first, the
// left channel (channel 0) second; a one-channel source gives its value twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio_layer.hpp"

namespace sonvane {

// True when every one of the `n` values compares equal to 0.0 (negative zero
// counts as zero, a NaN does not).
bool allZero(const float* values, std::size_t n);

// Frames of one interleaved buffer with `channels` channels and `values`
// values, each value multiplied by `scale`, into `out` (resized to 2 x frames).
// Gives the number of frames; 0 when channels is 0 or exceeds `values`.
std::size_t interleavedToStream(const float* x, std::size_t values, std::uint32_t channels, float scale,
                                std::vector<float>& out);

// The input route's block for one IO cycle (one interleaved buffer, or one
// channel per buffer). Gives the number of frames written into `out`.
std::size_t inputBlock(audio::BufferList buffers, std::vector<float>& out);

}  // namespace sonvane
