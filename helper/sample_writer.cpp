#include "sample_writer.hpp"

#include "output.hpp"

namespace sonvane {

std::string formatLine(audio::Format format, std::uint64_t at) {
  return "@FORMAT {\"rate\":" + std::to_string(format.rate) + ",\"channels\":2,\"at\":" + std::to_string(at) + "}";
}

void SampleWriter::announce(std::uint64_t segment, audio::Format format) {
  segment_ = segment;
  logCut(formatLine(format, frames_));
}

void SampleWriter::begin(std::uint64_t segment, audio::Format format) {
  std::lock_guard g(m_);
  if (segment > segment_) announce(segment, format);
}

void SampleWriter::write(const audio::Block& block) {
  if (!block.frames || block.count == 0) return;
  std::lock_guard g(m_);
  if (block.segment != segment_) announce(block.segment, block.format);
  out_.resize(2 * block.count);
  const float* in = block.frames;
  for (std::size_t i = 0; i < block.count; ++i) {
    out_[2 * i] = in[2 * i + 1];
    out_[2 * i + 1] = in[2 * i];
  }
  if (writeSamples(out_.data(), out_.size() * sizeof(float))) frames_ += block.count;
}

std::uint64_t SampleWriter::framesWritten() const {
  std::lock_guard g(m_);
  return frames_;
}

}  // namespace sonvane
