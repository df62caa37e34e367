#include <gtest/gtest.h>

#include "helper_app.hpp"
#include "sim_fixture.hpp"

namespace sonvane {
namespace {

using testing::Block;
using testing::SimTest;

class HelperTest : public SimTest {
 protected:
  std::vector<int> exits;
  pid_t parent = 4242;  // declared before `helper`, which reads it when constructed
  Helper helper{{[this](int status) { exits.push_back(status); }, [this] { return parent; }}};

  void command(const std::string& line) { helper.handleCommand(*parseCommandLine(line)); }
  // Feeds the running tap `values` zero values in blocks of at most 2304000.
  void feedZeros(std::int64_t values) {
    static std::vector<float> zeros(2304000, 0.0f);
    while (values > 0) {
      auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(values, zeros.size()));
      audio::Buffer b{2, n * 4, zeros.data()};
      ASSERT_EQ(sim::deliver(helper.tap.aggregateDevice(), audio::BufferList(&b, 1)), 1);
      values -= n;
    }
  }
};

TEST_F(HelperTest, StartWritesBuildThenDevicesThenBanner) {
  ASSERT_TRUE(helper.start());
  auto lines = rec.text();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 2].rfind("@DEVICES [", 0), 0u);
  EXPECT_EQ(lines.back(), "  > streaming (system). commands: SYSTEM | INPUT <uid> | LIST");
  EXPECT_EQ(lines.front(), "  output device channels: 2, level correction x1.0");
}

// A failed first build leaves the helper running; each tick tries again,
// and the state line names the cause.
TEST_F(HelperTest, FailedFirstBuildIsRetriedAtEveryTick) {
  sim::fail(sim::Op::Server, -6);
  sim::fail(sim::Op::DefaultOutput, -6);
  EXPECT_FALSE(helper.start());
  EXPECT_TRUE(hasLine("initial tap build failed"));
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(rec.states(), std::vector<std::string>{"system lost no-server"});

  // The server answers, but the tap still cannot be made.
  sim::clearFailures();
  sim::fail(sim::Op::CreateAggregate, -9);
  helper.watchdogTick();
  EXPECT_TRUE(hasLine("  x create aggregate failed: -9"));
  EXPECT_EQ(rec.states().back(), "system lost build-failed");

  sim::clearFailures();
  rec.clear();
  helper.watchdogTick();
  EXPECT_TRUE(helper.tap.running());
  EXPECT_EQ(rec.text().back(), "  > tap rebuilt");
  EXPECT_EQ(rec.states(), std::vector<std::string>{"system running"});
}

// The input route is watched like the system route: a lost stream is started
// again; a device gone for good falls back to System until it returns.
TEST_F(HelperTest, LostInputIsRestartedOrFallsBackAndReturns) {
  ASSERT_TRUE(helper.start());
  command("INPUT mic2");
  rec.clear();
  // The server goes away for a tick: the input waits for it.
  sim::loseDevice(20);
  sim::fail(sim::Op::Server, -6, 1);
  sim::fail(sim::Op::AllDevices, -6, 1);
  helper.watchdogTick();
  EXPECT_EQ(helper.route(), Route::Input);
  EXPECT_EQ(rec.states(), (std::vector<std::string>{"input rebuilding input-lost", "input lost no-server"}));

  // Back: capture restarts on the same device.
  sim::reset();
  sim::addDevice({.id = 10, .uid = "spk", .name = "Speakers", .output = {2}});
  sim::addDevice({.id = 20, .uid = "mic2", .name = "Stereo Mic", .input = {2}});
  sim::setDefault(audio::Scope::Output, 10);
  helper.watchdogTick();
  EXPECT_EQ(rec.states().back(), "input running");
  Block b{{0.5f, -0.5f}};
  EXPECT_EQ(sim::deliver(20, b.list()), 1);

  // The device is gone for good: System stands in and says why.
  sim::reset();
  sim::addDevice({.id = 10, .uid = "spk", .name = "Speakers", .output = {2}});
  sim::setDefault(audio::Scope::Output, 10);
  sim::loseDevice(20);
  helper.watchdogTick();
  EXPECT_EQ(helper.route(), Route::System);
  EXPECT_TRUE(helper.tap.running());
  EXPECT_EQ(rec.states().back(), "system fallback input-gone");

  // It comes back: the input route resumes by itself.
  sim::addDevice({.id = 20, .uid = "mic2", .name = "Stereo Mic", .input = {2}});
  helper.watchdogTick();
  EXPECT_EQ(helper.route(), Route::Input);
  EXPECT_EQ(rec.states().back(), "input running");

  // An unknown UID falls back too, and "SYSTEM" ends the wait for it.
  command("INPUT nope");
  EXPECT_EQ(rec.states().back(), "system fallback input-not-found");
  command("SYSTEM");
  EXPECT_EQ(rec.states().back(), "system running");
}

TEST_F(HelperTest, CommandsAndTheirLines) {
  ASSERT_TRUE(helper.start());
  const struct {
    const char* line;
    std::vector<std::string> expected;  // exact lines; "@DEVICES" stands for any device-list line
  } cases[] = {
      {"LIST", {"@DEVICES"}},
      {"  list  ", {"@DEVICES"}},
      {"LiSt some thing", {"@DEVICES"}},
      {"INPUT", {"  x INPUT needs a device uid"}},
      {"input   \t", {"  x INPUT needs a device uid"}},
      {"INPUT\tmic1", {"unknown cmd: INPUT\tmic1"}},
      {"  Hello World ", {"unknown cmd: Hello World"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    rec.clear();
    command(c.line);
    auto lines = rec.text();
    ASSERT_EQ(lines.size(), c.expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (c.expected[i] == "@DEVICES") EXPECT_EQ(lines[i].rfind("@DEVICES [", 0), 0u);
      else EXPECT_EQ(lines[i], c.expected[i]);
    }
    EXPECT_EQ(helper.route(), Route::System);
    EXPECT_TRUE(helper.tap.running());
  }
}

TEST_F(HelperTest, SystemRebuildsTheTapEvenWhenRunning) {
  ASSERT_TRUE(helper.start());
  const auto first = helper.tap.aggregateDevice();
  rec.clear();
  command("system now");
  EXPECT_EQ(rec.text().back(), "  > system tap started");
  EXPECT_NE(helper.tap.aggregateDevice(), first);
  EXPECT_EQ(sim::liveAggregates().size(), 1u);

  sim::fail(sim::Op::CreateTap, -2);
  rec.clear();
  command("SYSTEM");
  EXPECT_TRUE(hasLine("  x create tap failed: -2"));
  EXPECT_EQ(rec.text().back(), "  x system tap build failed");
  EXPECT_FALSE(helper.tap.running());
  EXPECT_EQ(helper.route(), Route::System);
}

TEST_F(HelperTest, InputRouteStartsStreamsAndRestoresSystemOnFailure) {
  ASSERT_TRUE(helper.start());
  rec.clear();
  command("input   mic2  ");
  EXPECT_TRUE(hasLine("  input device 'Stereo Mic' channels: 2"));
  EXPECT_TRUE(hasLine("@FORMAT {\"rate\":48000,\"channels\":2}"));
  EXPECT_TRUE(hasLine("  > input capture started: mic2"));
  EXPECT_EQ(helper.route(), Route::Input);
  EXPECT_TRUE(sim::liveAggregates().empty());
  EXPECT_TRUE(sim::liveTaps().empty());
  Block b{{0.5f, -0.5f}};
  EXPECT_EQ(sim::deliver(20, b.list()), 1);
  EXPECT_EQ(rec.samples(), (std::vector<float>{-0.5f, 0.5f}));

  // The same UID again: the first capture is replaced, not doubled.
  command("INPUT mic2");
  EXPECT_EQ(sim::ioProcCount(), 1u);
  EXPECT_EQ(sim::deliver(20, b.list()), 1);

  // A UID nobody has: back to the system route, without "system tap started".
  rec.clear();
  command("INPUT Nope");
  auto lines = rec.text();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "  x input device not found: Nope");
  EXPECT_EQ(lines[1], "  x input start failed; restoring system");
  EXPECT_FALSE(hasLine("  > system tap started"));
  EXPECT_EQ(helper.route(), Route::System);
  EXPECT_TRUE(helper.tap.running());
  EXPECT_EQ(sim::deliver(20, b.list()), 0);

  // A device that cannot start; its name cannot be read either.
  sim::addDevice({.id = 22, .uid = "odd", .nameStatus = 77, .input = {1}});
  sim::fail(sim::Op::StartDevice, -8, 1);
  rec.clear();
  command("INPUT odd");
  lines = rec.text();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "  x n failed: 77");
  EXPECT_EQ(lines[1], "  input device 'odd' channels: 1");
  EXPECT_EQ(lines[2], "@FORMAT {\"rate\":48000,\"channels\":2}");
  EXPECT_EQ(lines[3], "  x start input failed: -8");
  EXPECT_EQ(lines[4], "  x input start failed; restoring system");
  EXPECT_EQ(helper.input.device(), 0u);
  EXPECT_EQ(helper.route(), Route::System);
  EXPECT_EQ(sim::ioProcCount(), 1u);  // the tap's only

  // Input start and restore both failing: nothing runs; System is retried
  // at each tick and the state says it is lost.
  command("INPUT mic1");
  ASSERT_EQ(helper.route(), Route::Input);
  sim::fail(sim::Op::CreateIoProc, -1);
  rec.clear();
  command("INPUT mic2");
  EXPECT_EQ(helper.route(), Route::System);
  EXPECT_EQ(rec.states().back(), "system lost build-failed");
  EXPECT_EQ(sim::ioProcCount(), 0u);
  EXPECT_TRUE(hasLine("  x create input IOProc failed: -1"));
  EXPECT_TRUE(hasLine("  x create IOProc failed: -1"));
}

TEST_F(HelperTest, WatchdogRebuildsOnlyAboveTheLimit) {
  ASSERT_TRUE(helper.start());
  ASSERT_EQ(Helper::kSilenceLimitValues, 23040000);
  feedZeros(23040000);
  rec.clear();
  helper.watchdogTick();
  EXPECT_TRUE(rec.text().empty());

  feedZeros(2);
  const auto oldAgg = helper.tap.aggregateDevice();
  helper.watchdogTick();
  auto lines = rec.text();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "  ! tap went silent (23040002 zero-frames) - rebuilding");
  EXPECT_EQ(lines.back(), "  > tap rebuilt");
  EXPECT_NE(helper.tap.aggregateDevice(), oldAgg);
  EXPECT_EQ(helper.tap.counters().valuesSinceBuild, 0);

  // A failed rebuild is tried again at every tick until it works.
  feedZeros(23040001);
  sim::fail(sim::Op::CreateTap, -4);
  rec.clear();
  helper.watchdogTick();
  EXPECT_EQ(rec.text().front(), "  ! tap went silent (23040001 zero-frames) - rebuilding");
  EXPECT_EQ(rec.text().back(), "  x rebuild failed; retrying next tick");
  for (int tick = 0; tick < 2; ++tick) {
    rec.clear();
    helper.watchdogTick();
    EXPECT_EQ(rec.text().back(), "  x rebuild failed; retrying next tick");
  }
  sim::clearFailures();
  rec.clear();
  helper.watchdogTick();
  EXPECT_EQ(rec.text().back(), "  > tap rebuilt");
  rec.clear();
  helper.watchdogTick();
  EXPECT_TRUE(rec.text().empty());
}

TEST_F(HelperTest, WatchdogLeavesTheInputRouteAlone) {
  ASSERT_TRUE(helper.start());
  feedZeros(23040001);
  command("INPUT mic1");
  rec.clear();
  helper.watchdogTick();
  EXPECT_TRUE(rec.text().empty());
  EXPECT_EQ(helper.route(), Route::Input);
}

TEST_F(HelperTest, LostTapIsRebuiltEveryTickUntilItWorks) {
  ASSERT_TRUE(helper.start());
  sim::loseDevice(helper.tap.aggregateDevice());
  sim::fail(sim::Op::DefaultOutput, -6);
  rec.clear();
  helper.watchdogTick();
  EXPECT_EQ(rec.text().front(), "  x tap lost: 560947818 - rebuilding");
  EXPECT_EQ(rec.text().back(), "  x rebuild failed; retrying next tick");
  rec.clear();
  helper.watchdogTick();
  EXPECT_EQ(rec.text(), (std::vector<std::string>{"  x get default output failed: -6",
                                                  "  x rebuild failed; retrying next tick"}));
  sim::clearFailures();
  rec.clear();
  helper.watchdogTick();
  EXPECT_EQ(rec.text().back(), "  > tap rebuilt");
  EXPECT_TRUE(helper.tap.running());
  rec.clear();
  helper.watchdogTick();
  EXPECT_TRUE(rec.text().empty());
}

TEST_F(HelperTest, DefaultOutputChangeIsFollowed) {
  ASSERT_TRUE(helper.start());
  sim::addDevice({.id = 11, .uid = "hdmi", .name = "HDMI", .output = {2}});
  sim::setDefault(audio::Scope::Output, 11);
  rec.clear();
  helper.watchdogTick();
  EXPECT_EQ(rec.text().front(), "  ! default output changed - rebuilding");
  EXPECT_EQ(rec.text().back(), "  > tap rebuilt");
  EXPECT_EQ(sim::aggregateDescription(helper.tap.aggregateDevice())->mainSubDeviceUid, "hdmi");
}

TEST_F(HelperTest, LostParentAndShutdownTearDownAndExitZero) {
  ASSERT_TRUE(helper.start());
  helper.watchdogTick();
  EXPECT_TRUE(exits.empty());
  parent = 1;  // re-parented: to init or to a sub-reaper, it is not the starter
  helper.watchdogTick();
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_TRUE(sim::liveAggregates().empty());
  EXPECT_TRUE(sim::liveTaps().empty());

  exits.clear();
  command("INPUT mic2");
  helper.shutdown();
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_EQ(sim::ioProcCount(), 0u);
}

}  // namespace
}  // namespace sonvane
