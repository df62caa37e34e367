/*
 * Swaps the channels of each frame in place: the caller reads into readSpace(), then commit()
 * converts the whole frames and notes the remainder, which the next readSpace() moves to the
 * front.
 */
#include "core/bridge/stereo_frames.hpp"

#include <cstdint>
#include <cstring>

#include "common/helper_protocol.hpp"

namespace tracelux {

namespace {

// One value of the wire (little-endian) as the host's float bits.
inline std::uint32_t wireValue(const unsigned char* b) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

}  // namespace

std::span<unsigned char> StereoFrameReader::readSpace() {
    if (count_ > 0) {
        if (carried_ > 0) std::memmove(bytes_.data(), bytes_.data() + count_ * kFrameBytes, carried_);
        count_ = 0;
    }
    return {bytes_.data() + carried_, kReadBytes - carried_};
}

std::size_t StereoFrameReader::commit(std::size_t n) {
    const std::size_t held = carried_ + (n < kReadBytes - carried_ ? n : kReadBytes - carried_);
    count_ = held / kFrameBytes;
    unsigned char* p = bytes_.data();
    for (std::size_t i = 0; i < count_; ++i, p += kFrameBytes) {
        // Both values are read before either is written, as the output overwrites the input.
        const std::uint32_t right = wireValue(p + protocol::kRightOffset);
        const std::uint32_t left = wireValue(p + protocol::kLeftOffset);
        std::memcpy(p, &left, 4);
        std::memcpy(p + 4, &right, 4);
    }
    // With 3 bytes carried and 20 read, 23 are held: 2 frames, and 7 carried.
    carried_ = held - count_ * kFrameBytes;
    return count_;
}

}  // namespace tracelux
