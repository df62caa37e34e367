#include "core/bridge/stereo_frames.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace tracelux {
namespace {

// The wire: (right, left) pairs of little-endian floats.
std::vector<unsigned char> wire(const std::vector<float>& values) {
    std::vector<unsigned char> out;
    for (float v : values) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(bits >> (8 * k)));
    }
    return out;
}

// Feeds `bytes` in reads of the given sizes (cycled); returns every frame's
// values in output order, and checks each commit holds whole frames only.
std::vector<std::uint32_t> feed(StereoFrameReader& r, const std::vector<unsigned char>& bytes,
                                const std::vector<std::size_t>& sizes) {
    std::vector<std::uint32_t> out;
    std::size_t at = 0, k = 0;
    while (at < bytes.size()) {
        auto space = r.readSpace();
        std::size_t n = std::min({sizes[k++ % sizes.size()], space.size(), bytes.size() - at});
        std::memcpy(space.data(), bytes.data() + at, n);
        at += n;
        const std::size_t frames = r.commit(n);
        EXPECT_EQ(r.frames().size(), frames * 8);
        EXPECT_LE(frames, 1024u);
        for (std::size_t i = 0; i < frames * 2; ++i) {
            std::uint32_t v;
            std::memcpy(&v, r.frames().data() + 4 * i, 4);
            out.push_back(v);
        }
    }
    return out;
}

// Every read size, odd and cutting values and frames anywhere: the frames come
// out whole, in order, (left, right), bit-exact (NaN payloads and -0 included).
TEST(StereoFrameReader, WholeFramesInOrderLeftFirstBitExact) {
    std::vector<float> values;
    for (int i = 0; i < 5000; ++i) values.push_back(static_cast<float>(i) * 0.001f - 2.0f);
    values[10] = -0.0f;
    values[11] = std::bit_cast<float>(0x7fc01234u);  // a NaN with a payload
    values[12] = std::bit_cast<float>(0x00000001u);  // the smallest subnormal
    values[13] = 3.4e38f;
    const auto bytes = wire(values);
    std::vector<std::uint32_t> want;
    for (std::size_t i = 0; i < values.size(); i += 2) {
        want.push_back(std::bit_cast<std::uint32_t>(values[i + 1]));
        want.push_back(std::bit_cast<std::uint32_t>(values[i]));
    }
    for (const auto& sizes :
         std::vector<std::vector<std::size_t>>{{8192}, {3844}, {1}, {3}, {7, 5, 13}, {4101, 4}, {8191, 1, 8190, 2}}) {
        StereoFrameReader r;
        EXPECT_EQ(feed(r, bytes, sizes), want) << "first read size " << sizes[0];
        EXPECT_EQ(r.carried(), 0u);
    }
}

TEST(StereoFrameReader, ACutFrameWaitsForItsRest) {
    StereoFrameReader r;
    const auto bytes = wire({0.5f, -0.25f, 1.0f, 2.0f});
    auto space = r.readSpace();
    std::memcpy(space.data(), bytes.data(), 12);
    EXPECT_EQ(r.commit(12), 1u);  // one frame, half of the next held back
    EXPECT_EQ(r.carried(), 4u);
    float f[2];
    std::memcpy(f, r.frames().data(), 8);
    EXPECT_EQ(f[0], -0.25f);
    EXPECT_EQ(f[1], 0.5f);
    space = r.readSpace();
    EXPECT_EQ(space.size(), StereoFrameReader::kReadBytes - 4);
    std::memcpy(space.data(), bytes.data() + 12, 3);
    EXPECT_EQ(r.commit(3), 0u);
    EXPECT_EQ(r.carried(), 7u);
    space = r.readSpace();
    std::memcpy(space.data(), bytes.data() + 15, 1);
    EXPECT_EQ(r.commit(1), 1u);
    std::memcpy(f, r.frames().data(), 8);
    EXPECT_EQ(f[0], 2.0f);
    EXPECT_EQ(f[1], 1.0f);
}

}  // namespace
}  // namespace tracelux
