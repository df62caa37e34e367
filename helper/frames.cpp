#include "frames.hpp"

namespace sonvane {

bool allZero(const float* values, std::size_t n) {
  bool silent = true;
  for (std::size_t i = 0; i < n; ++i) silent &= (values[i] == 0.0f);
  return silent;
}

std::size_t interleavedToStream(const float* x, std::size_t values, std::uint32_t channels, float scale,
                                std::vector<float>& out) {
  if (channels == 0 || channels > values) return 0;
  const std::size_t frames = values / channels;
  out.resize(2 * frames);
  if (channels == 1) {
    for (std::size_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = x[i] * scale;
  } else {
    for (std::size_t i = 0; i < frames; ++i) {
      out[2 * i] = x[i * channels + 1] * scale;
      out[2 * i + 1] = x[i * channels] * scale;
    }
  }
  return frames;
}

std::size_t inputBlock(audio::BufferList buffers, std::vector<float>& out) {
  if (buffers.empty()) return 0;
  if (buffers.size() == 1) {
    const auto& b = buffers[0];
    if (!b.data) return 0;
    return interleavedToStream(static_cast<const float*>(b.data), b.bytes / 4, b.channels, 1.0f, out);
  }
  const auto& b0 = buffers[0];
  const auto& b1 = buffers[1];
  if (!b0.data) return 0;
  const std::size_t frames = b0.bytes / 4;
  if (frames == 0) return 0;
  const auto* x0 = static_cast<const float*>(b0.data);
  const auto* x1 = static_cast<const float*>(b1.data);
  // A second buffer shorter than the first is read only as far as it goes;
  // past its end the first channel stands in, as for a missing second buffer.
  const std::size_t have1 = x1 ? b1.bytes / 4 : 0;
  out.resize(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    out[2 * i] = i < have1 ? x1[i] : x0[i];
    out[2 * i + 1] = x0[i];
  }
  return frames;
}

}  // namespace sonvane
