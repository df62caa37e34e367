/*
 * Checks how a stream of raw little-endian floats, cut at arbitrary byte positions, becomes JSON
 * arrays. Each read follows the decoder's order of calls: take the free space, copy bytes into it,
 * commit their count, then fetch the payload if commit reports one. Bytes of an unfinished value
 * stay in the decoder and shrink the next free space, so the tests keep one decoder across reads
 * and follow the carried count.
 */
#include "core/sample_decoder.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tracelux {
namespace {

// Writes the lowest byte first whatever the host's byte order: 0.5f has the bits 0x3F000000 and
// gives 00 00 00 3F.
std::vector<unsigned char> le(const std::vector<float>& values) {
    std::vector<unsigned char> out;
    for (float v : values) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    return out;
}

// Plays one read into the decoder; gives the payload, or "" when none.
std::string read(SampleDecoder& d, const unsigned char* bytes, std::size_t n) {
    auto space = d.readSpace();
    EXPECT_LE(n, space.size());
    std::memcpy(space.data(), bytes, n);
    return d.commit(n) ? std::string(d.payload()) : std::string();
}

std::string read(SampleDecoder& d, const std::vector<unsigned char>& bytes) {
    return read(d, bytes.data(), bytes.size());
}

TEST(SampleDecoder, OneReadOneArray) {
    SampleDecoder d;
    EXPECT_EQ(read(d, le({0.5f, -0.25f})), "[0.5,-0.25]");
    // JSON has no text for NaN or the infinities, so they become null and the other values keep
    // their positions.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(read(d, le({nan, 1.0f, -inf, inf})), "[null,1.0,null,null]");
}

TEST(SampleDecoder, CarriesAnIncompleteValueToTheNextRead) {
    SampleDecoder d;
    std::vector<float> values;
    // Every i / 1024 here is exact in a float, so the values can be compared for equality after
    // the trip through JSON.
    for (int i = 0; i < 1026; ++i) values.push_back(static_cast<float>(i) / 1024.0f);
    const auto bytes = le(values);

    // 4101 bytes: 1025 whole values, one byte of value 1025 waits.
    const auto first = nlohmann::json::parse(read(d, bytes.data(), 4101));
    ASSERT_EQ(first.size(), 1025u);
    EXPECT_EQ(first.back().get<float>(), values[1024]);
    EXPECT_EQ(d.carried(), 1u);
    // The waiting byte takes its place out of the 8192-byte buffer.
    EXPECT_EQ(d.readSpace().size(), 8192u - 1);

    // 2 more bytes complete nothing yet; 1 more completes value 1025.
    EXPECT_EQ(read(d, bytes.data() + 4101, 2), "");
    const auto second = nlohmann::json::parse(read(d, bytes.data() + 4103, 1));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].get<float>(), values[1025]);
    EXPECT_EQ(d.carried(), 0u);

    // The stream stays aligned afterwards.
    EXPECT_EQ(read(d, le({0.5f})), "[0.5]");
}

TEST(SampleDecoder, ThreeBytesGiveNoPayload) {
    SampleDecoder d;
    const auto bytes = le({-0.25f, 0.5f});
    EXPECT_EQ(read(d, bytes.data(), 3), "");
    // 3 + 5 bytes make two whole values, and the first is joined across the two reads.
    EXPECT_EQ(read(d, bytes.data() + 3, 5), "[-0.25,0.5]");
}

TEST(SampleDecoder, NeverMoreThan2048ValuesPerPayload) {
    SampleDecoder d;
    std::vector<unsigned char> bytes(8192 + 3, 0);
    EXPECT_EQ(read(d, bytes.data(), 3), "");
    const auto space = d.readSpace();
    // The 3 carried bytes and 8189 new ones fill the buffer exactly: 8192 / 4 = 2048 values, with
    // nothing left over.
    ASSERT_EQ(space.size(), 8192u - 3);
    const auto arr = nlohmann::json::parse(read(d, bytes.data() + 3, space.size()));
    EXPECT_EQ(arr.size(), 2048u);
    EXPECT_EQ(d.carried(), 0u);
}

}  // namespace
}  // namespace tracelux
