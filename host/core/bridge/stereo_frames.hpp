// Turns the helper's raw sample stream into whole stereo frames for the page.
//
// The helper writes frames as common/helper_protocol.hpp lays them out:
// little-endian 32-bit floats, right then left. Each read is cut into the whole frames it completes, and those are
// turned into (left, right) pairs of floats in host byte order, bit-exact, in
// the read's own buffer: this is the host's one conversion, and no copy. The 1 to 7 bytes of a frame cut by the end of
// a read are kept and completed by the next read, so no value and no frame is ever split or lost. Not thread-safe: one
// reader per stream.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace tracelux {

class StereoFrameReader {
public:
    static constexpr std::size_t kReadBytes = 8192;
    static constexpr std::size_t kFrameBytes = 8;

    // Where the next read goes: 8192 bytes minus those carried over. Ends
    // the frames of the last commit.
    std::span<unsigned char> readSpace();

    // Accounts for `n` bytes read into readSpace() and reorders the whole
    // frames now held. Returns how many there are; when not 0, frames()
    // holds them until the next readSpace().
    std::size_t commit(std::size_t n);

    // The frames of the last commit: (left, right) floats, 8 bytes a frame.
    std::span<const unsigned char> frames() const { return {bytes_.data(), count_ * kFrameBytes}; }

    // Bytes of an incomplete frame waiting for the next read (0 to 7).
    std::size_t carried() const { return carried_; }

private:
    std::array<unsigned char, kReadBytes> bytes_{};  // frames of the last commit, then the carried bytes
    std::size_t carried_ = 0;
    std::size_t count_ = 0;
};

}  // namespace tracelux
