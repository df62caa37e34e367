// sonvane against a real sound server: the private PulseAudio daemon of
// tests/support/pulse_session.sh or the private PipeWire session of
// tests/support/pipewire_session.sh (SOUND_SESSION=pipewire), both with sinks
// "out" (default), "surround" (5.1), "feed"; source "mic" that carries what is
// played into "feed". TRACELUX_SOUND_SESSION names the fixture script, for
// the tests that kill and restart the server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <map>
#include <random>

#include "helper_process.hpp"

namespace sonvane::testing {
namespace {

constexpr double kRate = 48000.0;

class PulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SESSION_TMP"), nullptr) << "run under tests/support/pulse_session.sh";
        dir_ = std::getenv("PULSE_SESSION_TMP");
        const char* session = std::getenv("TRACELUX_SOUND_SESSION");
        session_ = session ? session : TRACELUX_PULSE_SESSION;
        const char* kind = std::getenv("SOUND_SESSION");
        pipewire_ = kind && std::string(kind) == "pipewire";
        std::system("pactl set-default-sink out");
        p_ = std::make_unique<HelperProcess>(SONVANE_EXE, std::map<std::string, std::string>{});
        ASSERT_TRUE(p_->started());
    }
    void TearDown() override {
        if (!p_) return;
        if (HasFailure())
            for (const auto& l : p_->lines()) std::printf("helper: %s\n", l.c_str());
        kill(p_->pid(), SIGTERM);
        auto status = p_->waitExit(20s);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }

    // Plays interleaved frames (stereo unless a channel map is given) into
    // `sink` and returns once played. With `latencyMs` the player asks the
    // sink for that latency (see CutToTheInputLandsOnItsFirstFrame).
    void play(const std::vector<float>& frames, const std::string& sink, int channels = 2, const std::string& map = "",
              int latencyMs = 0) {
        const std::string path = dir_ + "/play-" + sink + ".raw";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(frames.data()), frames.size() * 4);
        const std::string cmd =
            "pacat -p --raw --format=float32le --rate=48000 --channels=" + std::to_string(channels) +
            (map.empty() ? "" : " --channel-map=" + map) +
            (latencyMs > 0 ? " --latency-msec=" + std::to_string(latencyMs) : "") + " -d " + sink + " " + path;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // A 997 Hz tone with one amplitude per channel.
    static std::vector<float> tone(double seconds, const std::vector<double>& amps) {
        const std::size_t n = static_cast<std::size_t>(seconds * kRate), ch = amps.size();
        std::vector<float> v(n * ch);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < ch; ++c)
                v[i * ch + c] =
                    static_cast<float>(amps[c] * std::sin(2 * M_PI * 997.0 * static_cast<double>(i) / kRate));
        return v;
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
    // Waits for the first cut line after line `before`; gives its "at".
    std::optional<std::uint64_t> nextCut(std::size_t before) {
        auto at = p_->waitLine([](const std::string& l) { return startsWith(l, "@FORMAT "); }, 20s, before);
        if (!at) return std::nullopt;
        return cutAt(p_->lines()[*at]);
    }
    // Waits until a player's stream plays into `sink` (so that its monitor,
    // and "mic" for "feed", carry what it plays).
    static bool waitPlayingInto(const std::string& sink, std::chrono::milliseconds timeout = 20s) {
        const std::string cmd = "s=$(pactl list short sinks | awk '$2 == \"" + sink +
                                "\" { print $1 }'); pactl list short sink-inputs | awk -v s=\"$s\" "
                                "'$2 == s { found = 1 } END { exit !found }'";
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::system(cmd.c_str()) != 0) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    bool waitState(const std::string& route, const std::string& state, const std::string& reason = "",
                   std::size_t from = 0) {
        return p_->waitLine([&](const std::string& l) { return isState(l, route, state, reason); }, 20s, from)
            .has_value();
    }

    struct Channel {
        double rmsDb = -999, peak = 0, freq = 0;
    };
    // Level and frequency of slot `slot` (0: first value of each frame) over
    // the part of `v` where any slot is above 0.1, less 100 ms at both ends.
    // On PipeWire the headless graph now and then drops frames or leaves
    // silent frames (both slots exactly 0) when the player is late: those are
    // left out of the level, and the frequency is taken from the median
    // distance between rising zero crossings rather than from their count.
    Channel measure(const std::vector<float>& v, int slot) const {
        std::size_t first = SIZE_MAX, last = 0;
        for (std::size_t i = 0; i < v.size(); ++i)
            if (std::fabs(v[i]) > 0.1f) first = std::min(first, i / 2), last = i / 2;
        Channel c;
        if (first == SIZE_MAX || last < first + 9600) return c;
        first += 4800;
        last -= 4800;
        double sum = 0, t0 = -1, t1 = -1, prevT = -1;
        std::size_t counted = 0;
        int crossings = 0;
        std::vector<double> periods;
        for (std::size_t f = first; f <= last; ++f) {
            const double x = v[2 * f + slot];
            if (pipewire_ && v[2 * f] == 0.0f && v[2 * f + 1] == 0.0f) continue;
            sum += x * x;
            ++counted;
            c.peak = std::max(c.peak, std::fabs(x));
            const double prev = v[2 * (f - 1) + slot];
            if (prev < 0 && x >= 0 && x != prev) {
                const double t = static_cast<double>(f - 1) + (-prev) / (x - prev);
                if (t0 < 0) t0 = t;
                if (prevT >= 0) periods.push_back(t - prevT);
                prevT = t1 = t;
                ++crossings;
            }
        }
        const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(counted, 1)));
        c.rmsDb = 20 * std::log10(std::max(rms * std::sqrt(2.0), 1e-7));
        if (pipewire_ && !periods.empty()) {
            std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
            c.freq = kRate / periods[periods.size() / 2];
        } else if (crossings > 1) {
            c.freq = (crossings - 1) * kRate / (t1 - t0);
        }
        return c;
    }

    std::string dir_, session_;
    bool pipewire_ = false;
    std::unique_ptr<HelperProcess> p_;
};

TEST_F(PulseTest, ListShowsTheSourceAndNoMonitor) {
    const auto before = p_->lines().size();
    p_->send("LIST");
    auto at = p_->waitLine([](const std::string& l) { return startsWith(l, "@DEVICES "); }, 20s, before);
    ASSERT_TRUE(at);
    auto json = nlohmann::json::parse(p_->lines()[*at].substr(9));
    // PipeWire's pulse server cuts a description given with escaped quotes at
    // the first quote when the source is made: the name is the server's own.
    nlohmann::json want = nlohmann::json::parse(
        R"([{"uid":"mic","name":"Test \"Mic\"","ch":2,"default":true,"chnames":["front-left","front-right"]}])");
    if (pipewire_) want[0]["name"] = "Test";
    EXPECT_EQ(json, want);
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

// Whatever the default sink's layout, front left and front right come back
// exactly: nothing of one reaches the other, nothing else is mixed in.
TEST_F(PulseTest, SurroundAndMonoDefaultSinksReadExactFrontLevels) {
    auto before = p_->lines().size();
    ASSERT_EQ(std::system("pactl set-default-sink surround"), 0);
    // Followed without a command, with a cut where the new output begins.
    ASSERT_TRUE(nextCut(before));
    const std::string surround = "front-left,front-right,rear-left,rear-right,front-center,lfe";
    const struct {
        const char* name;
        std::vector<double> amps;  // per played channel
        std::string map;           // empty: stereo
        double left, right;        // expected amplitudes
    } cases[] = {
        {"stereo, left only", {0.5, 0.0}, "", 0.5, 0.0},
        {"stereo, right only", {0.0, 0.5}, "", 0.0, 0.5},
        {"stereo, both", {0.5, 0.25}, "", 0.5, 0.25},
        {"5.1, front left only", {0.5, 0, 0, 0, 0, 0}, surround, 0.5, 0.0},
        {"5.1, front right only", {0, 0.5, 0, 0, 0, 0}, surround, 0.0, 0.5},
        {"5.1, centre, LFE and rear only", {0, 0, 0.5, 0.5, 0.5, 0.5}, surround, 0.0, 0.0},
    };
    auto expectLevels = [&](const std::vector<float>& v, double left, double right) {
        for (auto [slot, played] : {std::pair{1, left}, std::pair{0, right}}) {
            SCOPED_TRACE(slot == 1 ? "left" : "right");
            const Channel c = measure(v, slot);
            if (played > 0) {
                EXPECT_NEAR(c.rmsDb, 20 * std::log10(played), 0.05);
                EXPECT_NEAR(c.freq, 997.0, 0.1);
            } else {
                double peak = 0;
                for (std::size_t i = slot; i < v.size(); i += 2) peak = std::max(peak, std::fabs(double{v[i]}));
                EXPECT_LT(peak, 1e-4);
            }
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto from = mark();
        play(tone(1.0, c.amps), "surround", static_cast<int>(c.amps.size()), c.map);
        ASSERT_TRUE(p_->waitBytes(p_->sampleBytes() + 48000 * 8 / 10));
        expectLevels(p_->samples(from), c.left, c.right);
    }

    // "SYSTEM" starts on the default sink as well.
    before = p_->lines().size();
    p_->send("SYSTEM");
    const auto restart = nextCut(before);
    ASSERT_TRUE(restart);
    {
        play(tone(1.0, {0, 0.5, 0, 0, 0, 0}), "surround", 6, surround);
        ASSERT_TRUE(p_->waitBytes(p_->sampleBytes() + 48000 * 8 / 10));
        expectLevels(p_->samples(*restart * 8), 0.0, 0.5);
    }

    // A mono sink: its one channel on both sides.
    ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=single format=float32le rate=48000 "
                          "channels=1 channel_map=mono > /dev/null"),
              0);
    before = p_->lines().size();
    ASSERT_EQ(std::system("pactl set-default-sink single"), 0);
    const auto cut = nextCut(before);
    ASSERT_TRUE(cut);
    const auto from = std::max<std::size_t>(mark(), *cut * 8);
    play(tone(1.0, {0.5}), "single", 1, "mono");
    ASSERT_TRUE(p_->waitBytes(p_->sampleBytes() + 48000 * 8 / 10));
    expectLevels(p_->samples(from), 0.5, 0.5);
}

TEST_F(PulseTest, InputRouteIsBitExactAndUnknownUidRestoresSystem) {
    p_->send("INPUT mic");
    ASSERT_TRUE(waitState("input", "running"));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.9f, 0.9f);
    std::vector<float> played(48000 * 2);
    for (auto& x : played) x = dist(rng);
    const auto from = mark();
    play(played, "feed");
    ASSERT_TRUE(p_->waitBytes(p_->sampleBytes() + 48000 * 8 / 5));
    const auto v = p_->samples(from);

    if (pipewire_) {
        // Drops and late frames aside, the played frames arrive unchanged, in
        // order, as (channel 1, channel 0).
        std::map<std::pair<float, float>, std::size_t> index;
        for (std::size_t i = 0; i < played.size() / 2; ++i) index[{played[2 * i + 1], played[2 * i]}] = i;
        std::size_t found = 0, backwards = 0, last = 0;
        for (std::size_t f = 0; f < v.size() / 2; ++f) {
            auto it = index.find({v[2 * f], v[2 * f + 1]});
            if (it == index.end()) continue;
            backwards += found > 0 && it->second <= last;
            last = it->second;
            ++found;
        }
        EXPECT_GT(found, played.size() / 2 * 9 / 10);
        EXPECT_EQ(backwards, 0u);
    } else {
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
            mismatches +=
                v[2 * (at + i)] != played[2 * (anchor + i) + 1] || v[2 * (at + i) + 1] != played[2 * (anchor + i)];
        EXPECT_EQ(mismatches, 0u);
    }

    const auto before = p_->lines().size();
    p_->send("INPUT no-such-source");
    ASSERT_TRUE(waitState("system", "fallback", "input-not-found", before));
    const auto afterRestore = mark();
    play(sine(0.6, 0.5, 0.0), "out");
    ASSERT_TRUE(p_->waitBytes(p_->sampleBytes() + 48000 * 8 / 10));
    EXPECT_NEAR(measure(p_->samples(afterRestore), 1).rmsDb, 20 * std::log10(0.5), 0.1);
}

// A switch from System to the input while both carry sound: the cut names
// the input's first frame. The played frames come back bit-exact, so the
// first sound from the cut on is one of them (a new recording may begin with
// the server's silence) and the frame before the cut is not.
TEST_F(PulseTest, CutToTheInputLandsOnItsFirstFrame) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(0.2f, 0.9f);  // never silence
    std::vector<float> played(48000 * 3 * 2);
    for (auto& x : played) x = dist(rng);
    std::map<std::pair<float, float>, std::size_t> index;  // as (channel 1, channel 0)
    for (std::size_t i = 0; i < played.size() / 2; ++i) index[{played[2 * i + 1], played[2 * i]}] = i;
    // The feed is played with a short latency. A null sink renders as far
    // ahead as its players allow (up to 2 s by default) and hands that to its
    // monitor at once: while nothing records "mic", the PulseAudio daemon's
    // "feed" would have passed the rest of the played frames on before the
    // switch, and the input would then carry only silence.
    std::thread feed([&] { play(played, "feed", 2, "", 20); });
    std::thread out([&] { play(sine(3.0, 0.1, 0.1), "out"); });
    // System has delivered frames (a busy machine starts the players late).
    const bool systemFlowed = p_->waitBytes(48000 * 8 / 5, 20s);
    const bool feeding = waitPlayingInto("feed");  // and the input carries the feed
    const auto before = p_->lines().size();
    p_->send("INPUT mic");
    const auto at = nextCut(before);
    feed.join();
    out.join();
    ASSERT_TRUE(systemFlowed);
    ASSERT_TRUE(feeding);
    ASSERT_TRUE(at);
    ASSERT_TRUE(p_->waitBytes((*at + 4800) * 8));
    const auto v = p_->samples();
    ASSERT_GT(*at, 0u);
    // A new recording may begin with the server's silence: from the cut on,
    // only zeros and then the input's frames; before it, none of the input's.
    std::size_t first = *at;
    while (2 * first + 1 < v.size() && v[2 * first] == 0.0f && v[2 * first + 1] == 0.0f) ++first;
    ASSERT_LT(2 * first + 1, v.size()) << "the input brought only silence";
    EXPECT_EQ(index.count({v[2 * first], v[2 * first + 1]}), 1u) << "the first sound after the cut is not the input's";
    EXPECT_EQ(index.count({v[2 * *at - 2], v[2 * *at - 1]}), 0u) << "the frame before the cut is the input's";
    EXPECT_LE(std::fabs(v[2 * *at - 1]), 0.1f + 1e-6f);  // the output's tone
}

TEST_F(PulseTest, RestartedServerResumesCaptureWithoutACommand) {
    ASSERT_TRUE(p_->waitBytes(48000 * 8 / 10, 20s));
    const std::string& session = session_;
    const auto before = p_->lines().size();
    ASSERT_EQ(std::system((session + " kill").c_str()), 0);
    ASSERT_TRUE(waitState("system", "lost", "no-server", before));
    ASSERT_TRUE(p_->waitLine([](const std::string& l) { return startsWith(l, "@DEVICES []"); }, 20s, before));
    // The server stays away for a few of the helper's retries (this paces the
    // outage; what is checked is what the retries cost in lines).
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(std::system((session + " start").c_str()), 0);
    ASSERT_TRUE(waitState("system", "running", "", before));
    ASSERT_TRUE(nextCut(before));
    // A few tries cost a few lines, not one or two a second.
    const auto all = p_->lines();
    EXPECT_LE(all.size() - before, 30u);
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
    ASSERT_TRUE(waitState("input", "running"));
    const std::string& session = session_;
    const auto before = p_->lines().size();
    ASSERT_EQ(std::system((session + " kill").c_str()), 0);
    ASSERT_TRUE(p_->waitLine(R"(@STATE {"reason":"no-server","route":"input","state":"lost"})", 20s, before));

    HelperProcess late(SONVANE_EXE, {});
    ASSERT_TRUE(late.waitLine(R"(@STATE {"reason":"no-server","route":"system","state":"lost"})", 20s));

    ASSERT_EQ(std::system((session + " start").c_str()), 0);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(late.waitLine(R"(@STATE {"reason":"","route":"system","state":"running"})", 20s));
    // Its device list, empty while the server was away, is written again.
    EXPECT_TRUE(late.waitLine(
        [](const std::string& l) {
            return startsWith(l, "@DEVICES [") && l.find(R"("uid":"mic")") != std::string::npos;
        },
        20s));
    std::printf(
        "serverless start: running %lld ms after the server\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count()));
    // PipeWire's pulse server answers before its devices are back: the helper
    // then shows System until the input returns, and starts it again.
    ASSERT_TRUE(waitState("input", "running", "", before));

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
