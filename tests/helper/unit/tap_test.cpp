/*
 * Drives a Tap against the simulated sound server and checks the log lines, samples, counters and
 * leftover objects that result. In most tests build() creates a tap and an aggregate device,
 * sim::deliver() then plays the part of the audio callback, and the recorder shows what came out.
 * The simulated devices, injected failures and recorder are shared state, so loops clear the
 * recorder before each round and set up their device or failure before calling build(). Text is
 * compared exactly, so a change of wording in the Tap's log breaks these tests.
 */
#include <gtest/gtest.h>

#include <tracelux/build_config.h>

#include <cmath>
#include <regex>

#include "sim_fixture.hpp"
#include "tap.hpp"

namespace sonvane {
namespace {

using testing::Block;
using testing::SimTest;

class TapTest : public SimTest {};

TEST(FormatLine, CompactJsonWithTheRateInWholeHertz) {
  EXPECT_EQ(formatLine(48000.0, 2), "@FORMAT {\"rate\":48000,\"channels\":2}");
  EXPECT_EQ(formatLine(44100.0, 2), "@FORMAT {\"rate\":44100,\"channels\":2}");
  // The rate is rounded, not truncated: 95999.7 has to give 96000, where a plain cast would
  // announce 95999.
  EXPECT_EQ(formatLine(95999.7, 2), "@FORMAT {\"rate\":96000,\"channels\":2}");
  EXPECT_EQ(formatLine(0.0, 2), "");  // a rate that could not be read: nothing to announce
  // NaN compares false with everything, so a test like rate <= 0 would not catch it on its own.
  EXPECT_EQ(formatLine(std::nan(""), 2), "");
}

TEST_F(TapTest, BuildWritesItsLinesAndStreamsSwappedFrames) {
  Tap tap;
  ASSERT_TRUE(tap.build());
  EXPECT_TRUE(hasLine("  output device channels: 2, level correction x1.0"));
  EXPECT_TRUE(hasLine("@FORMAT {\"rate\":48000,\"channels\":2}"));
  EXPECT_TRUE(rec.samples().empty());  // the format line comes before the first samples
  ASSERT_EQ(sim::liveAggregates().size(), 1u);
  const auto desc = *sim::aggregateDescription(tap.aggregateDevice());
  EXPECT_EQ(desc.name, "TRACELUX Tap");
  // The UID is the app id, ".agg." and an uppercase UUID in 8-4-4-4-12 form. Lowercase hex digits
  // would fail the match.
  EXPECT_TRUE(std::regex_match(desc.uid, std::regex(std::string(TRACELUX_APP_ID) +
                                                      R"(\.agg\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})")))
      << desc.uid;
  EXPECT_EQ(desc.mainSubDeviceUid, "out");
  EXPECT_TRUE(sim::isRunning(tap.aggregateDevice()));

  rec.clear();
  Block left{{0.5f, -0.25f, 0.125f, 1.5f}};  // (left, right) frames from the tap
  ASSERT_EQ(sim::deliver(tap.aggregateDevice(), left.list()), 1);
  // Four floats make 16 bytes, and at 2 channels of 4 bytes each that is 2 frames.
  EXPECT_TRUE(hasLine("  IOProc#1: abl.count=1 buf0.ch=2 bytes=16 frames=2"));
  EXPECT_EQ(rec.samples(), (std::vector<float>{-0.25f, 0.5f, 1.5f, 0.125f}));  // (right, left), bit for bit
  ASSERT_EQ(rec.writes.size(), 1u);

  // A second build: new tap, new aggregate with a new UID, no second diagnostic.
  const auto firstUid = desc.uid;
  // Teardown has to remove the aggregate, the tap and the IOProc, or the second build would add to
  // leftovers and the counts below would not be zero.
  tap.teardown();
  EXPECT_TRUE(sim::liveAggregates().empty());
  EXPECT_TRUE(sim::liveTaps().empty());
  EXPECT_EQ(sim::ioProcCount(), 0u);
  ASSERT_TRUE(tap.build());
  EXPECT_NE(sim::aggregateDescription(tap.aggregateDevice())->uid, firstUid);
  rec.clear();
  sim::deliver(tap.aggregateDevice(), left.list());
  // The first-call diagnostic is tied to the Tap object, not to the build: the same Tap stays
  // quiet on its first block after a rebuild.
  EXPECT_EQ(countPrefix("  IOProc#1"), 0);
  EXPECT_EQ(rec.samples().size(), 4u);
}

// The factor is half the channel total over all output streams, but never below 1: streams {2, 6}
// give 8 channels and x4.0, while 0 or 1 channel stays at x1.0.
TEST_F(TapTest, LevelCorrectionFollowsOutputChannels) {
  const struct {
    std::vector<std::uint32_t> streams;
    const char* line;
    float scale;
  } cases[] = {
      {{}, "  output device channels: 0, level correction x1.0", 1.0f},
      {{1}, "  output device channels: 1, level correction x1.0", 1.0f},
      {{2}, "  output device channels: 2, level correction x1.0", 1.0f},
      {{6}, "  output device channels: 6, level correction x3.0", 3.0f},
      {{2, 6}, "  output device channels: 8, level correction x4.0", 4.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    sim::addDevice({.id = 10, .uid = "out", .name = "Speakers", .output = c.streams});
    rec.clear();
    Tap tap;
    ASSERT_TRUE(tap.build());
    // The channel line must be the first one build() writes, not merely present.
    EXPECT_EQ(rec.text().front(), c.line);
    Block b{{0.25f, -0.125f}};
    sim::deliver(tap.aggregateDevice(), b.list());
    // Exact comparison works because these products have exact float values: at x3.0 the pair
    // (0.25, -0.125) comes out as (-0.375, 0.75).
    EXPECT_EQ(rec.samples(), (std::vector<float>{-0.125f * c.scale, 0.25f * c.scale}));
  }
}

TEST_F(TapTest, FailuresLeaveExactlyTheObjectsTheyShould) {
  const struct {
    sim::Op op;
    const char* line;  // nullptr: no line
    std::size_t taps;
  } cases[] = {
      {sim::Op::DefaultOutput, "  x get default output failed: -11", 0},
      {sim::Op::DeviceUid, "  x output UID failed: -11", 0},
      {sim::Op::CreateTap, "  x create tap failed: -11", 0},
      {sim::Op::TapUid, "  x tap UID failed: -11", 1},  // the tap waits for teardown
      {sim::Op::CreateAggregate, "  x create aggregate failed: -11", 0},
      {sim::Op::CreateIoProc, "  x create IOProc failed: -11", 0},
      {sim::Op::StartDevice, "  x start failed: -11", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    rec.clear();
    // Clears the failure of the previous round, so that exactly one operation fails in each case.
    sim::clearFailures();
    sim::fail(c.op, -11);
    Tap tap;
    EXPECT_FALSE(tap.build());
    EXPECT_TRUE(hasLine(c.line));
    // The failure line is also the last one: undoing the partial build must not log anything after
    // it.
    EXPECT_EQ(rec.text().back(), c.line);
    EXPECT_EQ(sim::liveTaps().size(), c.taps);
    EXPECT_TRUE(sim::liveAggregates().empty());
    EXPECT_EQ(sim::ioProcCount(), 0u);
    EXPECT_FALSE(tap.running());
    // Teardown must also work after a failed build, both when a tap is still waiting (the TapUid
    // case) and when nothing is left.
    tap.teardown();
    EXPECT_TRUE(sim::liveTaps().empty());
  }

  // No default output device at all: nothing is created, nothing is said.
  sim::clearFailures();
  // Here the lookup itself succeeds but yields device 0, unlike the DefaultOutput failure above,
  // which does log a line.
  sim::setDefault(audio::Scope::Output, 0);
  rec.clear();
  Tap tap;
  EXPECT_FALSE(tap.build());
  EXPECT_TRUE(rec.text().empty());
  EXPECT_TRUE(sim::liveTaps().empty());
}

TEST_F(TapTest, RateAlignmentCountsTriesUpToTheCap) {
  sim::addDevice({.id = 10, .uid = "out", .name = "Speakers", .output = {2}, .rate = 44100.0});
  // 39 and 40 sit on either side of the cap: a rate that settles on the 40th try still counts as
  // reached.
  for (int settle : {0, 3, 39, 40}) {
    SCOPED_TRACE(settle);
    sim::setAggregateRate(48000.0, settle);
    rec.clear();
    Tap tap;
    ASSERT_TRUE(tap.build());
    EXPECT_TRUE(hasLine("  aggregate rate set -> 44100.0 (wanted 44100.0, tries " + std::to_string(settle) + ")"));
    EXPECT_TRUE(hasLine("  rates: output=44100.0 aggregate=44100.0"));
  }
  // Never settles: 40 sleeps, then the build goes on.
  sim::setAggregateRate(48000.0, -1);
  rec.clear();
  Tap tap;
  ASSERT_TRUE(tap.build());
  // The try count is 40 here as well as for a rate that settles at the last moment, so only the
  // rate in the line tells the two apart. A mismatch does not fail the build.
  EXPECT_TRUE(hasLine("  aggregate rate set -> 48000.0 (wanted 44100.0, tries 40)"));
  EXPECT_TRUE(hasLine("  rates: output=44100.0 aggregate=48000.0"));
  EXPECT_TRUE(tap.running());
}

TEST_F(TapTest, UnreadableRatesAndFormatAreLeftOut) {
  sim::addDevice({.id = 10, .uid = "out", .name = "Speakers", .output = {2}, .rateStatus = -3});
  sim::fail(sim::Op::TapFormat, -4);
  Tap tap;
  ASSERT_TRUE(tap.build());
  // With no output rate to aim for, the aggregate is left at its own 48000 and the unread rate is
  // printed as 0.0.
  EXPECT_EQ(sim::setRateCalls(), 0);
  EXPECT_EQ(countPrefix("  aggregate rate set -> "), 0);
  EXPECT_EQ(countPrefix("  tap format:"), 0);
  EXPECT_TRUE(hasLine("  rates: output=0.0 aggregate=48000.0"));
}

TEST_F(TapTest, SilenceCounters) {
  Tap tap;
  ASSERT_TRUE(tap.build());
  Block zeros{std::vector<float>(1024, 0.0f)};
  sim::deliver(tap.aggregateDevice(), zeros.list());
  // Counts are in single float values, not frames.
  EXPECT_EQ(tap.counters().silentValues, 1024);
  EXPECT_EQ(tap.counters().valuesSinceBuild, 1024);

  Block negZeros{std::vector<float>(8, -0.0f)};
  sim::deliver(tap.aggregateDevice(), negZeros.list());
  // Negative zero equals zero, so it extends the silent run: 1024 + 8 = 1032.
  EXPECT_EQ(tap.counters().silentValues, 1032);

  std::vector<float> oneSound(8, 0.0f);
  oneSound[5] = 1e-20f;
  Block sound{oneSound};
  sim::deliver(tap.aggregateDevice(), sound.list());
  // One nonzero value, however small, resets the run for its whole block: the two zeros after
  // index 5 are not counted. The total still grows, 1032 + 8 = 1040.
  EXPECT_EQ(tap.counters().silentValues, 0);
  EXPECT_EQ(tap.counters().valuesSinceBuild, 1040);

  std::vector<float> withNan(4, 0.0f);
  withNan[1] = std::numeric_limits<float>::quiet_NaN();
  Block nan{withNan};
  sim::deliver(tap.aggregateDevice(), zeros.list());
  sim::deliver(tap.aggregateDevice(), nan.list());
  // NaN is not equal to zero and so counts as sound. The block of zeros before it makes the run
  // nonzero first, so the reset can be seen.
  EXPECT_EQ(tap.counters().silentValues, 0);

  // An empty buffer or a null one counts and writes nothing.
  rec.clear();
  // A valid pointer with zero bytes, then a byte count with no data: each must be caught by its
  // own check. The third delivery has no buffer at all.
  audio::Buffer empty{2, 0, zeros.values.data()};
  audio::Buffer null{2, 16, nullptr};
  sim::deliver(tap.aggregateDevice(), audio::BufferList(&empty, 1));
  sim::deliver(tap.aggregateDevice(), audio::BufferList(&null, 1));
  sim::deliver(tap.aggregateDevice(), audio::BufferList());
  EXPECT_EQ(tap.counters().valuesSinceBuild, 1040 + 1024 + 4);
  EXPECT_TRUE(rec.writes.empty());

  // A successful build starts both counters again; a teardown does not.
  tap.teardown();
  // The totals stay readable after teardown; the next successful build is what clears them.
  EXPECT_EQ(tap.counters().valuesSinceBuild, 1040 + 1024 + 4);
  ASSERT_TRUE(tap.build());
  EXPECT_EQ(tap.counters().valuesSinceBuild, 0);
}

TEST_F(TapTest, FirstCallDiagnosticListsEveryBuffer) {
  Tap tap;
  ASSERT_TRUE(tap.build());
  rec.clear();
  std::vector<float> a(6, 0.1f), b(3, 0.2f);
  audio::Buffer list[] = {{2, 24, a.data()}, {1, 12, b.data()}, {0, 0, nullptr}};
  sim::deliver(tap.aggregateDevice(), audio::BufferList(list));
  // The frame count comes from the first buffer alone: 24 bytes / (2 channels * 4 bytes) = 3
  // frames. The buffer with 0 channels is still listed.
  EXPECT_EQ(rec.text(), (std::vector<std::string>{"  IOProc#1: abl.count=3 buf0.ch=2 bytes=24 frames=3",
                                                  "    buf[0] ch=2 bytes=24", "    buf[1] ch=1 bytes=12",
                                                  "    buf[2] ch=0 bytes=0"}));
  EXPECT_EQ(rec.samples().size(), 6u);  // only the first buffer is streamed
}

}  // namespace
}  // namespace sonvane
