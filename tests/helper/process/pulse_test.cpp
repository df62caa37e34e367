// sonvane against a real sound server: the private PulseAudio daemon of
// tests/support/pulse_session.sh (sinks "out" (default), "surround" (6 ch),
// "feed"; source "mic" that carries what is played into "feed").
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

#include "helper_process.hpp"

namespace sonvane::testing {
namespace {

const std::string kBanner = "  > streaming (system). commands: SYSTEM | INPUT <uid> | LIST";
constexpr double kRate = 48000.0;

class PulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SESSION_TMP"), nullptr) << "run under tests/support/pulse_session.sh";
    dir_ = std::getenv("PULSE_SESSION_TMP");
    std::system("pactl set-default-sink out");
    p_ = std::make_unique<HelperProcess>(SONVANE_EXE, std::map<std::string, std::string>{});
    ASSERT_TRUE(p_->waitLine(kBanner));
  }
  void TearDown() override {
    if (!p_) return;
    kill(p_->pid(), SIGTERM);
    auto status = p_->waitExit(20s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }

  // Plays interleaved stereo frames into `sink` and returns once played.
  void play(const std::vector<float>& frames, const std::string& sink) {
    const std::string path = dir_ + "/play.raw";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(frames.data()), frames.size() * 4);
    const std::string cmd = "pacat -p --raw --format=float32le --rate=48000 --channels=2 -d " +
                            sink + " " + path;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  static std::vector<float> sine(double seconds, double left, double right, double freq = 997.0) {
    std::vector<float> v(static_cast<std::size_t>(seconds * kRate) * 2);
    for (std::size_t i = 0; i < v.size() / 2; ++i) {
      const double s = std::sin(2 * M_PI * freq * static_cast<double>(i) / kRate);
      v[2 * i] = static_cast<float>(left * s);
      v[2 * i + 1] = static_cast<float>(right * s);
    }
    return v;
  }
  // Stream bytes from here on, aligned to a frame.
  std::size_t mark() { return p_->sampleBytes() / 8 * 8; }

  struct Channel {
    double rmsDb = -999, peak = 0, freq = 0;
  };
  // Level and frequency of slot `slot` (0: first value of each frame) over
  // the part of `v` where any slot is above 0.1, less 100 ms at both ends.
  static Channel measure(const std::vector<float>& v, int slot) {
    std::size_t first = SIZE_MAX, last = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (std::fabs(v[i]) > 0.1f) first = std::min(first, i / 2), last = i / 2;
    Channel c;
    if (first == SIZE_MAX || last < first + 9600) return c;
    first += 4800;
    last -= 4800;
    double sum = 0, t0 = -1, t1 = -1;
    int crossings = 0;
    for (std::size_t f = first; f <= last; ++f) {
      const double x = v[2 * f + slot];
      sum += x * x;
      c.peak = std::max(c.peak, std::fabs(x));
      const double prev = v[2 * (f - 1) + slot];
      if (prev < 0 && x >= 0 && x != prev) {
        const double t = static_cast<double>(f - 1) + (-prev) / (x - prev);
        if (t0 < 0) t0 = t;
        t1 = t;
        ++crossings;
      }
    }
    const double rms = std::sqrt(sum / static_cast<double>(last - first + 1));
    c.rmsDb = 20 * std::log10(std::max(rms * std::sqrt(2.0), 1e-7));
    if (crossings > 1) c.freq = (crossings - 1) * kRate / (t1 - t0);
    return c;
  }

  std::string dir_;
  std::unique_ptr<HelperProcess> p_;
};

TEST_F(PulseTest, ListShowsTheSourceAndNoMonitor) {
  const auto before = p_->lines().size();
  p_->send("LIST");
  auto at = p_->waitLine([](const std::string& l) { return startsWith(l, "@DEVICES "); }, 20s, before);
  ASSERT_TRUE(at);
  auto json = nlohmann::json::parse(p_->lines()[*at].substr(9));
  EXPECT_EQ(json, nlohmann::json::parse(R"([{"uid":"mic","name":"Test \"Mic\"","ch":2,"default":true}])"));
}

TEST_F(PulseTest, SystemRouteLevelFrequencyAndChannelOrder) {
  const struct {
    const char* name;
    double left, right;
  } cases[] = {{"both", 1.0, 1.0}, {"left only", 1.0, 0.0}, {"right only", 0.0, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto from = mark();
    play(sine(1.0, c.left, c.right), "out");
    ASSERT_TRUE(p_->waitBytes(p_->sampleBytes() + 48000 * 8 / 10));  // what was still in flight
    const auto v = p_->samples(from);
    const Channel right = measure(v, 0), left = measure(v, 1);
    for (auto [ch, played] : {std::pair{left, c.left}, std::pair{right, c.right}}) {
      if (played > 0) {
        EXPECT_NEAR(ch.rmsDb, 0.0, 0.1);
        EXPECT_NEAR(ch.freq, 997.0, 0.1);
      } else {
        EXPECT_LT(ch.peak, 1e-4);
      }
    }
  }
}

TEST_F(PulseTest, SixChannelDefaultSinkIsFollowedAtThePlayedLevel) {
  ASSERT_EQ(std::system("pactl set-default-sink surround"), 0);
  // Followed without a command at the next tick.
  ASSERT_TRUE(p_->waitLine("  ! default output changed - rebuilding"));
  ASSERT_TRUE(p_->waitLine("  output device channels: 6, level correction x1.0"));
  ASSERT_TRUE(p_->waitLine("  > tap rebuilt"));
  const auto from = mark();
  // The server up-mixes the stereo tone to 5.1 and mixes the monitor back
  // down to stereo: the same tone on both channels comes back at its level.
  // (A tone on one channel only comes back about 1.5 dB lower, with cross-talk:
  // no single correction factor can undo that.)
  play(sine(1.0, 1.0, 1.0), "surround");
  ASSERT_TRUE(p_->waitBytes(p_->sampleBytes() + 48000 * 8 / 10));
  const auto v = p_->samples(from);
  for (int slot : {0, 1}) {
    EXPECT_NEAR(measure(v, slot).rmsDb, 0.0, 0.1);
    EXPECT_NEAR(measure(v, slot).freq, 997.0, 0.1);
  }

  // And "SYSTEM" builds on the default sink as well.
  const auto before = p_->lines().size();
  p_->send("SYSTEM");
  ASSERT_TRUE(p_->waitLine("  > system tap started", 20s, before));
  EXPECT_TRUE(p_->waitLine("  output device channels: 6, level correction x1.0", 1s, before));
}

TEST_F(PulseTest, InputRouteIsBitExactAndUnknownUidRestoresSystem) {
  p_->send("INPUT mic");
  ASSERT_TRUE(p_->waitLine("  > input capture started: mic"));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-0.9f, 0.9f);
  std::vector<float> played(48000 * 2);
  for (auto& x : played) x = dist(rng);
  const auto from = mark();
  play(played, "feed");
  ASSERT_TRUE(p_->waitBytes(p_->sampleBytes() + 48000 * 8 / 5));
  const auto v = p_->samples(from);

  // Find the played frame 960 (20 ms in) as (channel 1, channel 0).
  const std::size_t anchor = 960;
  std::size_t at = SIZE_MAX;
  for (std::size_t f = 0; f + 1 < v.size() / 2; ++f)
    if (v[2 * f] == played[2 * anchor + 1] && v[2 * f + 1] == played[2 * anchor]) {
      at = f;
      break;
    }
  ASSERT_NE(at, SIZE_MAX) << "played frames not found in the stream";
  const std::size_t n = std::min<std::size_t>(played.size() / 2 - anchor - 960, v.size() / 2 - at);
  ASSERT_GT(n, 40000u);
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < n; ++i)
    mismatches += v[2 * (at + i)] != played[2 * (anchor + i) + 1] || v[2 * (at + i) + 1] != played[2 * (anchor + i)];
  EXPECT_EQ(mismatches, 0u);

  const auto before = p_->lines().size();
  p_->send("INPUT no-such-source");
  ASSERT_TRUE(p_->waitLine("  x input start failed; restoring system", 20s, before));
  EXPECT_TRUE(p_->waitLine("  x input device not found: no-such-source", 0ms, before));
  const auto afterRestore = mark();
  play(sine(0.6, 0.5, 0.0), "out");
  ASSERT_TRUE(p_->waitBytes(p_->sampleBytes() + 48000 * 8 / 10));
  EXPECT_NEAR(measure(p_->samples(afterRestore), 1).rmsDb, 20 * std::log10(0.5), 0.1);
}

TEST_F(PulseTest, RestartedServerResumesCaptureWithoutACommand) {
  ASSERT_TRUE(p_->waitBytes(48000 * 8 / 10, 20s));
  const std::string session = TRACELUX_PULSE_SESSION;
  const auto before = p_->lines().size();
  ASSERT_EQ(std::system((session + " kill").c_str()), 0);
  ASSERT_TRUE(p_->waitLine([](const std::string& l) { return startsWith(l, "  x tap lost: "); }, 20s, before));
  // With the server gone every tick tries again, and fails.
  ASSERT_TRUE(p_->waitLine("  x rebuild failed; retrying next tick", 20s, before));
  ASSERT_EQ(std::system((session + " start").c_str()), 0);
  ASSERT_TRUE(p_->waitLine("  > tap rebuilt", 20s, before));
  const auto from = mark();
  play(sine(0.6, 1.0, 1.0), "out");
  ASSERT_TRUE(p_->waitBytes(p_->sampleBytes() + 48000 * 8 / 10));
  EXPECT_NEAR(measure(p_->samples(from), 0).rmsDb, 0.0, 0.1);
  EXPECT_FALSE(p_->waitExit(0ms));
}

// A server restart during INPUT: the input comes back on its own; a helper
// started while no server runs says why and streams once one starts.
TEST_F(PulseTest, InputAndAServerlessStartRecoverWhenTheServerReturns) {
  p_->send("INPUT mic");
  ASSERT_TRUE(p_->waitLine("  > input capture started: mic"));
  const std::string session = TRACELUX_PULSE_SESSION;
  const auto before = p_->lines().size();
  ASSERT_EQ(std::system((session + " kill").c_str()), 0);
  ASSERT_TRUE(p_->waitLine(R"(@STATE {"reason":"no-server","route":"input","state":"lost"})", 20s, before));

  HelperProcess late(SONVANE_EXE, {});
  ASSERT_TRUE(late.waitLine(R"(@STATE {"reason":"no-server","route":"system","state":"lost"})", 20s));

  ASSERT_EQ(std::system((session + " start").c_str()), 0);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(late.waitLine(R"(@STATE {"reason":"","route":"system","state":"running"})", 20s));
  std::printf("serverless start: running %lld ms after the server\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - t0).count()));
  ASSERT_TRUE(p_->waitLine(R"(@STATE {"reason":"","route":"input","state":"running"})", 20s, before));
  ASSERT_TRUE(p_->waitLine("  > input capture resumed: mic", 20s, before));

  const auto from = mark();
  play(sine(0.6, 0.5, 0.25), "feed");
  ASSERT_TRUE(p_->waitBytes(p_->sampleBytes() + 48000 * 8 / 10));
  const auto v = p_->samples(from);
  EXPECT_NEAR(measure(v, 1).rmsDb, 20 * std::log10(0.5), 0.1);   // channel 0 second
  EXPECT_NEAR(measure(v, 0).rmsDb, 20 * std::log10(0.25), 0.1);  // channel 1 first
  kill(late.pid(), SIGTERM);
  auto status = late.waitExit(10s);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
}  // namespace sonvane::testing
