/*
 * Turns raw float bytes into the text of a JSON array. One round is a read into readSpace, then
 * commit with the byte count, then payload.
 */
#include "core/sample_decoder.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tracelux {

std::size_t SampleDecoder::commit(std::size_t n) {
    // The clamp keeps a too large n inside the buffer. With 3 bytes carried and 10 read, 13 are
    // held: 3 values, and 1 byte moves to the front.
    const std::size_t held = carried_ + (n < kReadBytes - carried_ ? n : kReadBytes - carried_);
    const std::size_t values = held / 4;
    textLen_ = 0;
    if (values > 0) {
        char* out = text_.data();
        *out++ = '[';
        const unsigned char* b = bytes_.data();
        for (std::size_t i = 0; i < values; ++i, b += 4) {
            const std::uint32_t bits = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                       std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
            if (i > 0) *out++ = ',';
            out = writeFloatJson(out, std::bit_cast<float>(bits));
        }
        *out++ = ']';
        textLen_ = static_cast<std::size_t>(out - text_.data());
    }
    carried_ = held - values * 4;
    if (carried_ > 0) std::memmove(bytes_.data(), bytes_.data() + values * 4, carried_);
    return values;
}

}  // namespace tracelux
