// The sample stream: blocks go on as the pick wrote them, with their cuts.
#include <gtest/gtest.h>

#include "sample_writer.hpp"
#include "sim_fixture.hpp"

namespace sonvane {
namespace {

using testing::SimTest;

class SampleWriterTest : public SimTest {};

TEST_F(SampleWriterTest, BlocksGoOnBitForBitWithACutBeforeEachSegment) {
    SampleWriter w;
    const std::vector<float> a{-0.25f, 0.5f, 1.5f, 0.125f};  // frames in the stream's order
    const std::vector<float> b{7.0f, -0.0f};
    w.write({a.data(), 2, {48000}, 1});
    w.write({a.data(), 2, {48000}, 1});
    w.begin(1, {48000});  // already announced by its first block
    w.begin(2, {44100});  // announced before any block of it
    w.write({b.data(), 1, {44100}, 2});
    w.write({b.data(), 1, {96000}, 3});
    EXPECT_EQ(rec.samples(),
              (std::vector<float>{-0.25f, 0.5f, 1.5f, 0.125f, -0.25f, 0.5f, 1.5f, 0.125f, 7.0f, -0.0f, 7.0f, -0.0f}));
    EXPECT_TRUE(std::signbit(rec.samples()[9]));
    EXPECT_EQ(rec.tagged("@FORMAT "), (std::vector<std::string>{R"({"rate":48000,"channels":2,"pick":[1,2],"at":0})",
                                                                R"({"rate":44100,"channels":2,"pick":[1,2],"at":4})",
                                                                R"({"rate":96000,"channels":2,"pick":[1,2],"at":5})"}));
    EXPECT_EQ(rec.cutBytes, (std::vector<std::size_t>{0, 32, 40}));
    EXPECT_EQ(w.framesWritten(), 6u);
}

// Frames that never reach standard output are not counted: the next cut
// still names the frame that follows what was written.
TEST_F(SampleWriterTest, DroppedBlocksAreNotCounted) {
    SampleWriter w;
    const std::vector<float> a(20, 0.5f);
    w.write({a.data(), 10, {48000}, 1});
    rec.refuse = true;
    w.write({a.data(), 10, {48000}, 1});
    w.write({a.data(), 10, {48000}, 2});
    rec.refuse = false;
    w.write({a.data(), 10, {48000}, 2});
    w.write({a.data(), 0, {48000}, 3});  // an empty block starts nothing
    w.write({nullptr, 10, {48000}, 3});
    EXPECT_EQ(w.framesWritten(), 20u);
    ASSERT_EQ(rec.cuts().size(), 2u);
    EXPECT_EQ(rec.cuts()[1].at, 10u);
}

// Log lines stay bounded whatever they quote; protocol lines are never cut.
TEST_F(SampleWriterTest, LongLogLinesAreCutButProtocolLinesAreNot) {
    log("unknown cmd: " + std::string(5000, 'x'));
    log("  x " + std::string(1019, 'y') + "\xC3\xA9\xC3\xA9");  // the cut falls inside a character
    const std::string devices = "@DEVICES [\"" + std::string(200000, 'z') + "\"]";
    log(devices);
    ASSERT_EQ(rec.lines.size(), 3u);
    EXPECT_EQ(rec.lines[0], "unknown cmd: " + std::string(kLongestLogLine - 13, 'x') + "... (5013 bytes)");
    EXPECT_EQ(rec.lines[1], "  x " + std::string(1019, 'y') + "... (1027 bytes)");
    EXPECT_EQ(rec.lines[2], devices);
}

}  // namespace
}  // namespace sonvane
