#include "core/bridge/stereo_frames.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tracelux {

namespace {

// One value of the wire (little-endian) as the host's float bits.
inline std::uint32_t wireValue(const unsigned char* b) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

}  // namespace

std::size_t StereoFrameReader::commit(std::size_t n) {
    const std::size_t held = carried_ + (n < kReadBytes - carried_ ? n : kReadBytes - carried_);
    count_ = held / kFrameBytes;
    const unsigned char* in = bytes_.data();
    unsigned char* out = out_.data();
    for (std::size_t i = 0; i < count_; ++i, in += kFrameBytes, out += kFrameBytes) {
        const std::uint32_t right = wireValue(in);
        const std::uint32_t left = wireValue(in + 4);
        std::memcpy(out, &left, 4);
        std::memcpy(out + 4, &right, 4);
    }
    carried_ = held - count_ * kFrameBytes;
    if (carried_ > 0) std::memmove(bytes_.data(), bytes_.data() + count_ * kFrameBytes, carried_);
    return count_;
}

}  // namespace tracelux
