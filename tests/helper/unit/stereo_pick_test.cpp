// Which channels of a recorded layout become left and right.
#include <gtest/gtest.h>

#include <vector>

#include "audio/stereo_pick.hpp"

namespace sonvane {
namespace {

using S = Speaker;

TEST(StereoPick, LayoutsPickTheirFrontsOrADocumentedStandIn) {
    const struct {
        const char* name;
        std::vector<Speaker> layout;
        StereoPick want;
    } cases[] = {
        {"stereo", {S::FrontLeft, S::FrontRight}, {0, 1}},
        {"5.1", {S::FrontLeft, S::FrontRight, S::LeftSide, S::RightSide, S::Other, S::Other}, {0, 1}},
        {"fronts late in the order", {S::Other, S::Other, S::FrontRight, S::FrontLeft}, {3, 2}},
        {"one channel", {S::Other}, {0, 0}},
        {"mono", {S::Mono}, {0, 0}},
        {"rears only", {S::Other, S::LeftSide, S::RightSide}, {1, 2}},
        {"no positions at all", {S::Other, S::Other, S::Other}, {0, 1}},
        {"front left, no right side", {S::Other, S::FrontLeft, S::Other}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pickStereo(c.layout), c.want);
    }
}

TEST(StereoPick, ExtractKeepsTheTwoChannelsBitExact) {
    // Three frames of 6 channels: value = 10 * frame + channel.
    std::vector<float> in(18);
    for (int i = 0; i < 18; ++i) in[i] = static_cast<float>(10 * (i / 6) + i % 6) + 0.125f;
    std::vector<float> out(6, -1.0f);
    // Written in the stream's order: right, then left.
    extractStereo(in.data(), 3, 6, {4, 1}, out.data());
    EXPECT_EQ(out, (std::vector<float>{1.125f, 4.125f, 11.125f, 14.125f, 21.125f, 24.125f}));
    // Stereo comes out swapped; mono goes to both sides.
    extractStereo(in.data(), 3, 2, {0, 1}, out.data());
    EXPECT_EQ(out, (std::vector<float>{in[1], in[0], in[3], in[2], in[5], in[4]}));
    extractStereo(in.data(), 2, 1, {0, 0}, out.data());
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{in[0], in[0], in[1], in[1]}));
}

}  // namespace
}  // namespace sonvane
