#include "sample_writer.hpp"

#include "output.hpp"

namespace sonvane {

void SampleWriter::announce(std::uint64_t segment, audio::Format format) {
    segment_ = segment;
    // One channel on both sides reads as one channel (the page measures it once).
    const int channels = format.left == format.right ? 1 : 2;
    logCut(tracelux::protocol::formatLine({static_cast<int>(format.rate), channels, frames_,
                                           tracelux::protocol::Channels{format.left + 1, format.right + 1}}));
}

void SampleWriter::begin(std::uint64_t segment, audio::Format format) {
    std::lock_guard g(m_);
    if (segment > segment_) announce(segment, format);
}

void SampleWriter::write(const audio::Block& block) {
    if (!block.frames || block.count == 0) return;
    std::lock_guard g(m_);
    if (block.segment != segment_) announce(block.segment, block.format);
    // The block is in the stream's order already (the backend's pick wrote it).
    if (writeSamples(block.frames, block.count * tracelux::protocol::kFrameBytes)) frames_ += block.count;
}

std::uint64_t SampleWriter::framesWritten() const {
    std::lock_guard g(m_);
    return frames_;
}

}  // namespace sonvane
