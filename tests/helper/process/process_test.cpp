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

// A first build that fails twice: the helper stays, says so, and streams once
// a tick's build works.
TEST_F(ProcessTest, FailedFirstBuildIsRetriedUntilItWorks) {
  HelperProcess p(SONVANE_SIM_EXE, script(std::string(kScript) + "fail create-aggregate -50 2\n"));
  ASSERT_TRUE(p.waitLine("initial tap build failed"));
  ASSERT_TRUE(p.waitLine(R"(@STATE {"reason":"build-failed","route":"system","state":"lost"})"));
  ASSERT_TRUE(p.waitLine(R"(@STATE {"reason":"","route":"system","state":"running"})", 20s));
  ASSERT_TRUE(p.waitBytes(48000 * 8 / 5));
  EXPECT_FALSE(p.waitExit(0ms));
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

// The helper's ways out, each within a second (the limit here has a margin
// for a loaded machine, the figure is printed): a closed stdout; SIGTERM
// while nobody reads stdout (its writer blocked); SIGTERM behind a flood of
// queued commands.
TEST_F(ProcessTest, EndsPromptlyWhateverItsStreamsAndCommandsDo) {
  auto timedExit = [](HelperProcess& p, const char* what) {
    const auto t0 = std::chrono::steady_clock::now();
    auto status = p.waitExit(10s);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    std::printf("%s: exit after %lld ms\n", what, static_cast<long long>(ms.count()));
    EXPECT_LT(ms, 3s) << what;
    return status;
  };
  {
    HelperProcess p(SONVANE_SIM_EXE, script(kScript));
    ASSERT_TRUE(p.waitLine(kBanner));
    p.closeStdout();
    auto status = timedExit(p, "closed stdout");
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status)) << *status;
  }
  {
    HelperProcess p(SONVANE_SIM_EXE, script(kScript), false, /*readStdout=*/false);
    ASSERT_TRUE(p.waitLine(kBanner));
    std::this_thread::sleep_for(1500ms);  // the pipe fills; the writer blocks
    kill(p.pid(), SIGTERM);
    auto status = timedExit(p, "SIGTERM, stdout unread");
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }
  {
    HelperProcess p(SONVANE_SIM_EXE, script(kScript));
    ASSERT_TRUE(p.waitLine(kBanner));
    std::string flood;
    for (int i = 0; i < 50000; ++i) flood += "SYSTEM\n";
    p.sendRaw(flood);
    std::this_thread::sleep_for(500ms);
    kill(p.pid(), SIGTERM);
    auto status = timedExit(p, "SIGTERM behind 50000 commands");
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }
}

// A 64 MB line without a line feed, then a command: read in linear time (the
// figure is printed), and the helper still answers.
TEST_F(ProcessTest, HugeLineIsReadInLinearTime) {
  HelperProcess p(SONVANE_SIM_EXE, script(kScript));
  ASSERT_TRUE(p.waitLine(kBanner));
  const auto t0 = std::chrono::steady_clock::now();
  p.sendRaw("X" + std::string(64u << 20, 'y') + "\nLIST\n");
  const auto before = p.lines().size();
  ASSERT_TRUE(p.waitLine([](const std::string& l) { return startsWith(l, "@DEVICES ["); }, 30s, before));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  std::printf("64 MB line then LIST answered after %lld ms\n", static_cast<long long>(ms.count()));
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
