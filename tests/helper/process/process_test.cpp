// sonvane-sim as a process: start-up, commands, and every way it ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <sys/prctl.h>

#include "helper_process.hpp"

namespace sonvane::testing {
namespace {

const std::string kBanner = "  > streaming (system). commands: SYSTEM | INPUT <uid> | LIST";

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/sonvane-process-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::map<std::string, std::string> script(const std::string& text) {
    const std::string path = dir_ + "/sim.script";
    std::ofstream(path) << text;
    return {{"SONVANE_SIM_SCRIPT", path}};
  }
  // Peak of the first and of the second value of each frame.
  static std::pair<float, float> peaks(const std::vector<float>& v) {
    float a = 0, b = 0;
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
      a = std::max(a, std::fabs(v[i]));
      b = std::max(b, std::fabs(v[i + 1]));
    }
    return {a, b};
  }

  std::string dir_;
};

const char* kScript =
    "device id=10 uid=spk name=Speakers out=2 rate=48000\n"
    "device id=20 uid=mic name=Mic%20%22One%22%5C%0Anext in=2 rate=48000\n"
    "device id=21 uid=cam name=Cam in=1 rate=16000\n"
    "default-output 10\ndefault-input 20\n"
    "tone 997 0.5 0.25\n";

TEST_F(ProcessTest, StartsStreamsAndAnswersCommands) {
  HelperProcess p(SONVANE_SIM_EXE, script(kScript));
  auto banner = p.waitLine(kBanner);
  ASSERT_TRUE(banner);
  auto lines = p.lines();
  ASSERT_GE(*banner, 1u);
  EXPECT_TRUE(startsWith(lines[*banner - 1], "@DEVICES "));
  EXPECT_EQ(lines[*banner - 1], R"(@DEVICES [{"ch":2,"default":true,"name":"Mic \"One\"\\\nnext","uid":"mic"},)"
                                R"({"ch":1,"default":false,"name":"Cam","uid":"cam"}])");
  EXPECT_EQ(lines[0], "  output device channels: 2, level correction x1.0");

  // System route: the tap's (left 0.5, right 0.25) arrives as (right, left).
  ASSERT_TRUE(p.waitBytes(48000 * 8 / 5));
  auto [first, second] = peaks(p.samples());
  EXPECT_NEAR(first, 0.25f, 0.01f);
  EXPECT_NEAR(second, 0.5f, 0.01f);

  // "LIST" in any case, with blanks and an argument: one line each.
  for (const char* cmd : {"list", "  LiSt  ", "LIST please"}) {
    const auto before = p.lines().size();
    p.send(cmd);
    auto at = p.waitLine([](const std::string& l) { return startsWith(l, "@DEVICES ["); }, 20s, before);
    ASSERT_TRUE(at) << cmd;
  }
  p.send("bogus");
  ASSERT_TRUE(p.waitLine("unknown cmd: bogus"));
  auto all = p.lines();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& l) { return startsWith(l, "@DEVICES "); }), 4);

  // Input route: the mic's channel 1 (half level) comes first.
  p.send("INPUT mic");
  ASSERT_TRUE(p.waitLine("  > input capture started: mic"));
  const auto from = p.sampleBytes() + 48000 * 8 / 10;  // skip what was in flight
  ASSERT_TRUE(p.waitBytes(from + 48000 * 8 / 5));
  auto [in1, in0] = peaks(p.samples(from - from % 8));
  EXPECT_NEAR(in1, 0.25f, 0.01f);
  EXPECT_NEAR(in0, 0.5f, 0.01f);

  kill(p.pid(), SIGTERM);
  auto status = p.waitExit(20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST_F(ProcessTest, FailedFirstBuildExitsOneWithoutDeviceList) {
  HelperProcess p(SONVANE_SIM_EXE, script(std::string(kScript) + "fail create-aggregate -50\n"));
  auto status = p.waitExit(20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  ASSERT_TRUE(p.waitErrClosed(10s));
  auto lines = p.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "  x create aggregate failed: -50");
  EXPECT_EQ(lines.back(), "initial tap build failed");
  for (auto& l : lines) EXPECT_FALSE(startsWith(l, "@DEVICES"));
  EXPECT_EQ(p.sampleBytes(), 0u);
}

TEST_F(ProcessTest, EndOfStdinKeepsItRunningUntilSigint) {
  HelperProcess p(SONVANE_SIM_EXE, script(kScript));
  ASSERT_TRUE(p.waitLine(kBanner));
  p.send("LIST");
  p.closeStdin();
  ASSERT_TRUE(p.waitLine([](const std::string& l) { return startsWith(l, "@DEVICES ["); }, 20s, 6));
  // A further second of samples arrives after the end of input.
  const auto now = p.sampleBytes();
  ASSERT_TRUE(p.waitBytes(now + 384000, 30s));
  EXPECT_FALSE(p.waitExit(0ms));
  kill(p.pid(), SIGINT);
  auto status = p.waitExit(20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

TEST_F(ProcessTest, ClosedStdoutEndsItAtTheNextWrite) {
  HelperProcess p(SONVANE_SIM_EXE, script(kScript));
  ASSERT_TRUE(p.waitLine(kBanner));
  p.closeStdout();
  auto status = p.waitExit(20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGPIPE) << *status;
}

TEST_F(ProcessTest, VanishedParentEndsItAtTheNextTick) {
  // As a sub-reaper this test inherits the orphan, so its parent id changes
  // to ours instead of to 1.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  HelperProcess p(SONVANE_SIM_EXE, script(kScript), /*viaMiddle=*/true);
  ASSERT_TRUE(p.waitLine(kBanner));
  p.endMiddle();
  // One tick is 2 s; the margin is for a loaded machine.
  auto status = p.waitExit(15s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

}  // namespace
}  // namespace sonvane::testing
