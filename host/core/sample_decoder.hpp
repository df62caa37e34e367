// Turns the helper's raw sample stream into `tap-samples` payloads.
//
// The stream is little-endian 32-bit floats. Each read is decoded into the
// whole values it completes; the 1 to 3 bytes of a value cut by the end of a
// read are kept and completed by the next read, so the stream never loses its
// 4-byte alignment. Reads are sized so one payload holds at most 2048 values.
// Not thread-safe: one decoder per stream.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "core/float_format.hpp"

namespace tracelux {

class SampleDecoder {
public:
    static constexpr std::size_t kReadBytes = 8192;
    static constexpr std::size_t kMaxValues = kReadBytes / 4;

    // Where the next read goes: 8192 bytes minus those carried over.
    std::span<unsigned char> readSpace() {
        return {bytes_.data() + carried_, kReadBytes - carried_};
    }

    // Accounts for `n` bytes read into readSpace() and decodes the whole
    // values now held. Returns how many there were; when not 0, payload()
    // holds them as a JSON array until the next commit.
    std::size_t commit(std::size_t n);

    std::string_view payload() const { return {text_.data(), textLen_}; }

    // Bytes of an incomplete value waiting for the next read (0 to 3).
    std::size_t carried() const { return carried_; }

private:
    std::array<unsigned char, kReadBytes> bytes_{};
    std::size_t carried_ = 0;
    std::array<char, 2 + kMaxValues * (kFloatJsonMaxChars + 1)> text_{};
    std::size_t textLen_ = 0;
};

}  // namespace tracelux
