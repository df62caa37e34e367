/*
 * Checks the JSON text written for 32-bit floats, against fixed strings and by reading it back.
 * fmt() makes the text and readBack() parses it again. The round trip compares bits, because -0.0
 * equals 0.0 and a lost sign would go unseen.
 */
#include "core/float_format.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tracelux {
namespace {

std::string fmt(float v) {
    char buf[kFloatJsonMaxChars];
    // The length comes from the writer's return value, so the buffer needs no null at its end.
    return std::string(buf, writeFloatJson(buf, v));
}

float readBack(const std::string& s) {
    float v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Parsing must use up the whole text, or trailing characters would go unnoticed.
    EXPECT_EQ(r.ptr, s.data() + s.size()) << s;
    return v;
}

TEST(FloatFormat, WritesTheExpectedText) {
    struct Case {
        float value;
        const char* text;
    };
    // 1e-6 and 1e12 are still written out, 1e-7 and 1e13 get an exponent. JSON has no NaN or
    // infinity, hence null.
    const Case cases[] = {
        {0.5f, "0.5"},
        {-0.25f, "-0.25"},
        {1.0f, "1.0"},
        {-2.0f, "-2.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1e-7f, "1e-7"},
        {1e-6f, "0.000001"},
        {0.1f, "0.1"},
        {123.456f, "123.456"},
        {48000.0f, "48000.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},
        {3.4028235e38f, "3.4028235e38"},
        {-3.4028235e38f, "-3.4028235e38"},
        {1.17549435e-38f, "1.1754944e-38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(fmt(c.value), c.text) << c.text;
}

// Every finite value must read back as the very same bits, and be valid JSON.
TEST(FloatFormat, ReadsBackBitExact) {
    const float edge[] = {0.5f, -0.25f, 1.0f, 1e-7f, 3.4028235e38f, -0.0f, 0.0f,
                          std::numeric_limits<float>::denorm_min(), 5.877472e-39f /* denormal */,
                          std::nextafter(1.0f, 2.0f), std::nextafter(1e-6f, 0.0f), 0.99999994f};
    for (float v : edge) {
        const std::string s = fmt(v);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(readBack(s)), std::bit_cast<std::uint32_t>(v)) << s;
        EXPECT_FALSE(nlohmann::json::parse(s, nullptr, false).is_discarded()) << s;
    }
    // A sweep over the whole bit range, every exponent and many mantissas.
    for (std::uint64_t bits = 0; bits < 0x7F800000u; bits += 0x1F3Du) {
        // The sweep runs from +0 up to just below infinity, so negative values are left to the
        // lists above. The odd step keeps changing the lowest mantissa bits.
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        const std::string s = fmt(v);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(readBack(s)), bits) << s;
        // The page reads numbers as doubles and stores them as 32-bit floats.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(std::strtod(s.c_str(), nullptr))), bits) << s;
        ASSERT_FALSE(nlohmann::json::parse(s, nullptr, false).is_discarded()) << s;
    }
}

}  // namespace
}  // namespace tracelux
