// The sample stream's frame reader: reads of any size; every whole frame comes
// out once, in order, with its two values swapped into (left, right) order and
// bit-exact; the bytes of a cut frame are carried to the next read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/bridge/stereo_frames.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reader = std::make_unique<tracelux::StereoFrameReader>();
    std::size_t at = 0, frames = 0, i = 0;
    while (at < size) {
        auto space = reader->readSpace();
        std::size_t n = 1 + data[i++ % size] % 97;
        if (n > space.size()) n = space.size();
        if (n > size - at) n = size - at;
        std::memcpy(space.data(), data + at, n);
        at += n;
        const std::size_t got = reader->commit(n);
        if (got == 0) continue;
        auto out = reader->frames();
        if (out.size() != got * 8) __builtin_trap();
        for (std::size_t f = 0; f < got; ++f) {
            const std::uint8_t* in = data + (frames + f) * 8;
            // Input is (right, left); output (left, right).
            if (std::memcmp(out.data() + f * 8, in + 4, 4) != 0 || std::memcmp(out.data() + f * 8 + 4, in, 4) != 0)
                __builtin_trap();
        }
        frames += got;
    }
    if (frames != size / 8 || reader->carried() != size % 8) __builtin_trap();
    return 0;
}
