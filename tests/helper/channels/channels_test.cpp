// sonvane capturing any channel pair, or one channel as mono, of a 4- and an
// 8-channel input on a private PulseAudio daemon (channels.pa): every channel
// of a device plays a tone of its own, so each side of the stream says which
// channel it came from. Run under tests/support/pulse_session.sh --pa.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <thread>

#include "helper_process.hpp"

namespace sonvane::testing {
namespace {

constexpr double kRate = 48000.0;
constexpr double kAmp = 0.5;  // every tone; -6.02 dBFS
// Channel c (from 1) of every device plays 300 c + 100 Hz.
double toneOf(int channel) { return 300.0 * channel + 100.0; }

std::string auxMap(int channels) {
    std::string map;
    for (int c = 0; c < channels; ++c) map += (c ? ",aux" : "aux") + std::to_string(c);
    return map;
}

// Plays each channel's tone into a sink until destroyed, paced by the sink
// (with a long latency: a loaded machine must not make it underrun).
class Player {
public:
    Player(const std::string& sink, int channels) : channels_(channels) {
        const std::string cmd =
            "pacat -p --raw --format=float32le --rate=48000 --channels=" + std::to_string(channels) +
            " --channel-map=" + auxMap(channels) + " --latency-msec=300 -d " + sink;
        pipe_ = popen(cmd.c_str(), "w");
        if (pipe_) thread_ = std::thread([this] { run(); });
    }
    ~Player() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (pipe_) pclose(pipe_);
    }
    bool ok() const { return pipe_ != nullptr; }

private:
    void run() {
        std::vector<float> block(480 * static_cast<std::size_t>(channels_));
        for (std::uint64_t i = 0; !stop_;) {
            for (std::size_t f = 0; f < 480; ++f, ++i)
                for (int c = 0; c < channels_; ++c)
                    block[f * channels_ + c] =
                        static_cast<float>(kAmp * std::sin(2 * M_PI * toneOf(c + 1) * static_cast<double>(i) / kRate));
            if (std::fwrite(block.data(), 4, block.size(), pipe_) != block.size()) return;
        }
    }
    int channels_;
    FILE* pipe_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Side {
    double freq = 0, peak = 0;
};

// Frequency (the median distance between rising zero crossings, so that a
// gap left by a player the loaded machine made late does not count) and
// peak of slot `slot` of `frames` stream frames from frame `from`.
Side measure(const std::vector<float>& v, std::size_t from, std::size_t frames, int slot) {
    Side s;
    std::vector<double> periods;
    double prevT = -1;
    for (std::size_t f = from + 1; f < from + frames; ++f) {
        const double x = v[2 * f + slot], prev = v[2 * (f - 1) + slot];
        s.peak = std::max(s.peak, std::fabs(x));
        if (prev < 0 && x >= 0) {
            const double t = static_cast<double>(f - 1) + (-prev) / (x - prev);
            if (prevT >= 0) periods.push_back(t - prevT);
            prevT = t;
        }
    }
    if (!periods.empty()) {
        std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
        s.freq = kRate / periods[periods.size() / 2];
    }
    return s;
}

class Channels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SESSION_TMP"), nullptr) << "run under tests/support/pulse_session.sh";
        quad_ = std::make_unique<Player>("quad", 4);
        octo_ = std::make_unique<Player>("octo", 8);
        ASSERT_TRUE(quad_->ok() && octo_->ok());
        p_ = std::make_unique<HelperProcess>(SONVANE_EXE, std::map<std::string, std::string>{}, false, true,
                                             std::vector<std::string>{"--idle"});
        ASSERT_TRUE(p_->waitLine([](const std::string& l) { return startsWith(l, "  > ready."); }));
    }
    void TearDown() override {
        if (p_ && HasFailure())
            for (const auto& l : p_->lines()) std::printf("helper: %s\n", l.c_str());
        if (p_) {
            kill(p_->pid(), SIGTERM);
            p_->waitExit(20s);
        }
        p_.reset();
        quad_.reset();
        octo_.reset();
    }

    // Sends `command` and waits for the format line that follows it.
    std::optional<nlohmann::json> choose(const std::string& command) {
        const auto before = p_->lines().size();
        p_->send(command);
        auto at = p_->waitLine([](const std::string& l) { return startsWith(l, "@FORMAT "); }, 20s, before);
        if (!at) return std::nullopt;
        return nlohmann::json::parse(p_->lines()[*at].substr(8));
    }

    // Checks the quarter second from 0.1 s after the cut at frame `at`: each
    // side carries the tone of its channel at its level.
    void expectTones(std::uint64_t at, int left, int right) {
        const std::size_t from = static_cast<std::size_t>(at) + 4800, frames = 12000;
        ASSERT_TRUE(p_->waitBytes((from + frames) * 8)) << "no samples";
        const auto v = p_->samples();
        for (auto [slot, channel, side] : {std::tuple{1, left, "left"}, std::tuple{0, right, "right"}}) {
            SCOPED_TRACE(side);
            const Side s = measure(v, from, frames, slot);
            EXPECT_NEAR(s.freq, toneOf(channel), 2.0) << "channel " << channel;
            EXPECT_NEAR(s.peak, kAmp, 0.005);
        }
    }

    std::unique_ptr<Player> quad_, octo_;
    std::unique_ptr<HelperProcess> p_;
};

TEST_F(Channels, EveryPairAndChannelCarriesItsOwnTone) {
    // The device list names both inputs' channels.
    p_->send("LIST");
    auto listed = p_->waitLine([](const std::string& l) { return startsWith(l, "@DEVICES "); });
    ASSERT_TRUE(listed);
    std::map<std::string, nlohmann::json> devices;
    for (const auto& d : nlohmann::json::parse(p_->lines()[*listed].substr(9))) devices[d["uid"]] = d;
    ASSERT_TRUE(devices.count("quadin") && devices.count("octoin"));
    EXPECT_EQ(devices["quadin"]["ch"], 4);
    EXPECT_EQ(devices["quadin"]["chnames"], nlohmann::json::parse(R"(["aux0","aux1","aux2","aux3"])"));
    EXPECT_EQ(devices["octoin"]["ch"], 8);
    EXPECT_EQ(devices["octoin"]["chnames"].size(), 8u);

    for (const auto& [uid, count] : {std::pair{std::string("quadin"), 4}, std::pair{std::string("octoin"), 8}}) {
        struct Case {
            std::string command;
            int left, right;
        };
        // The plain INPUT of an older host is channels 1/2; then every adjacent
        // pair, both ways round once, and every channel alone.
        std::vector<Case> cases = {{"INPUT " + uid, 1, 2}, {"INPUT-PAIR 2 1 " + uid, 2, 1}};
        for (int c = 2; c < count; ++c)
            cases.push_back({"INPUT-PAIR " + std::to_string(c) + " " + std::to_string(c + 1) + " " + uid, c, c + 1});
        for (int c = 1; c <= count; ++c)
            cases.push_back({"INPUT-PAIR " + std::to_string(c) + " " + std::to_string(c) + " " + uid, c, c});
        for (const auto& c : cases) {
            SCOPED_TRACE(c.command);
            const auto format = choose(c.command);
            ASSERT_TRUE(format);
            EXPECT_EQ((*format)["pick"], nlohmann::json::array({c.left, c.right}));
            EXPECT_EQ((*format)["channels"], c.left == c.right ? 1 : 2);
            expectTones((*format)["at"].get<std::uint64_t>(), c.left, c.right);
        }
    }
}

// The helper keeps the chosen pair while its device is away (the system
// route stands in) and captures the same pair when it is back.
TEST_F(Channels, AChoiceSurvivesTheDeviceUnpluggedAndBack) {
    auto format = choose("INPUT-PAIR 4 3 quadin");
    ASSERT_TRUE(format);
    expectTones((*format)["at"].get<std::uint64_t>(), 4, 3);

    const std::string remap =
        "module-remap-source source_name=quadin master=quad.monitor channels=4 channel_map=" + auxMap(4) +
        " master_channel_map=" + auxMap(4);
    auto before = p_->lines().size();
    ASSERT_EQ(std::system("pactl unload-module $(pactl list short modules | awk '/source_name=quadin/ {print $1}')"),
              0);
    ASSERT_TRUE(
        p_->waitLine([](const std::string& l) { return isState(l, "system", "fallback", "input-gone"); }, 20s, before));
    before = p_->lines().size();
    ASSERT_EQ(std::system(("pactl load-module " + remap + " > /dev/null").c_str()), 0);
    ASSERT_TRUE(p_->waitLine([](const std::string& l) { return isState(l, "input", "running"); }, 20s, before));
    auto back = p_->waitLine(
        [](const std::string& l) { return startsWith(l, "@FORMAT ") && l.find("\"pick\":[4,3]") != std::string::npos; },
        20s, before);
    ASSERT_TRUE(back);
    expectTones(cutAt(p_->lines()[*back]), 4, 3);
}

}  // namespace
}  // namespace sonvane::testing
