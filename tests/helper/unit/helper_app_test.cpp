// The helper's main-thread logic against the simulated sound server, read as
// the host reads it: "@STATE", "@FORMAT", "@DEVICES" and "@PONG" lines and
// the samples.
#include <gtest/gtest.h>

#include "helper_app.hpp"
#include "sim_fixture.hpp"

namespace sonvane {
namespace {

using testing::Cut;
using testing::SimTest;
using namespace std::chrono_literals;

class HelperTest : public SimTest {
protected:
    std::vector<int> exits;
    RetryLog::Clock::time_point clock{};
    Helper helper{{[this](int status) { exits.push_back(status); }, {}, [this] { return clock; }}};

    void command(const std::string& line) { helper.handleCommand(*tracelux::protocol::parseCommand(line)); }
    // A second of ticks.
    void tick() {
        clock += 1s;
        helper.tick();
    }
    // (right, left) of stream frame `i`.
    std::pair<float, float> frame(std::size_t i) {
        auto s = rec.samples();
        return {s.at(2 * i), s.at(2 * i + 1)};
    }
};

TEST_F(HelperTest, StartsOnTheSystemRouteOrIdle) {
    helper.start(false);
    EXPECT_EQ(rec.states(), std::vector<std::string>{"system running"});
    ASSERT_EQ(rec.cuts().size(), 1u);
    EXPECT_EQ(rec.cuts()[0].rate, 48000u);
    EXPECT_EQ(rec.cuts()[0].channels, 2);
    EXPECT_EQ(rec.cuts()[0].at, 0u);
    ASSERT_EQ(rec.deviceLists().size(), 1u);
    EXPECT_EQ(rec.deviceLists()[0], nlohmann::json::parse(R"([
    {"uid":"mic2","name":"Stereo Mic","ch":2,"default":true},
    {"uid":"mic1","name":"Mono Mic","ch":1,"default":false}])"));
    // The system route's (left 0.5, right 0.25) tone comes out as (right, left).
    sim::setTone(1000, 0.5, 0.25);
    EXPECT_EQ(sim::run(480), 480u);
    float first = 0, second = 0;
    for (std::size_t i = 0; i < 480; ++i) {
        first = std::max(first, std::fabs(frame(i).first));
        second = std::max(second, std::fabs(frame(i).second));
    }
    EXPECT_NEAR(first, 0.25f, 1e-3);
    EXPECT_NEAR(second, 0.5f, 1e-3);
}

TEST_F(HelperTest, IdleCapturesNothingUntilARouteAndAfterStop) {
    helper.start(true);
    EXPECT_EQ(rec.states(), std::vector<std::string>{"none idle"});
    EXPECT_EQ(rec.deviceLists().size(), 1u);
    EXPECT_EQ(sim::run(480), 0u);
    tick();
    EXPECT_EQ(sim::openSource(), "");
    EXPECT_TRUE(rec.cuts().empty());

    command("input mic2");
    EXPECT_EQ(rec.state(), "input running");
    EXPECT_EQ(sim::run(480), 480u);
    command("STOP");
    EXPECT_EQ(rec.state(), "none idle");
    EXPECT_EQ(sim::run(480), 0u);
    tick();  // nothing is retried while idle
    EXPECT_EQ(sim::openSource(), "");
    EXPECT_EQ(rec.frames(), 480u);
    command("SYSTEM");
    EXPECT_EQ(rec.state(), "system running");
    ASSERT_EQ(rec.cuts().size(), 2u);
    EXPECT_EQ(rec.cuts()[1].at, 480u);
}

// Every start, restart and format change is announced with the exact frame
// where it begins: with the ramp, a segment's first frame is (tag, 0) in the
// stream's (right, left) order and the frame before it is not.
TEST_F(HelperTest, EveryCutNamesTheFirstFrameOfItsSegment) {
    sim::setRamp();
    sim::addDevice({.uid = "hdmi", .name = "HDMI", .outputs = 2, .rate = 44100, .tag = 0.125});
    helper.start(false);
    struct Step {
        const char* what;
        std::function<void()> act;
        float tag;
        std::uint32_t rate;
    };
    const Step steps[] = {
        {"input", [&] { command("INPUT mic2"); }, 0.5f, 48000},
        {"system again", [&] { command("SYSTEM"); }, 0.25f, 48000},
        {"SYSTEM while running restarts", [&] { command("SYSTEM"); }, 0.25f, 48000},
        {"mono input at 16 kHz", [&] { command("INPUT mic1"); }, 0.75f, 16000},
        {"the input's rate changes",
         [&] {
             sim::setRate("mic1", 32000);
             helper.poll();
         },
         0.75f, 32000},
        {"system", [&] { command("SYSTEM"); }, 0.25f, 48000},
        {"the default output moves",
         [&] {
             sim::setDefaultOutput("hdmi");
             helper.poll();
         },
         0.125f, 44100},
        {"its rate changes",
         [&] {
             sim::setRate("hdmi", 96000);
             helper.poll();
         },
         0.125f, 96000},
        {"stopped and started",
         [&] {
             command("STOP");
             command("SYSTEM");
         },
         0.125f, 96000},
    };
    sim::run(300);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const auto before = rec.cuts().size();
        const auto framesBefore = rec.frames();
        s.act();
        sim::run(200);
        sim::run(300);
        auto cuts = rec.cuts();
        ASSERT_EQ(cuts.size(), before + 1);
        const Cut& c = cuts.back();
        EXPECT_EQ(c.at, framesBefore);
        EXPECT_EQ(c.rate, s.rate);
        EXPECT_EQ(c.bytesBefore, c.at * 8);  // the line went out before its first frame
        EXPECT_EQ(frame(c.at), std::make_pair(s.tag, 0.0f));
        EXPECT_EQ(frame(c.at + 499), std::make_pair(s.tag, 499.0f / 16777216.0f));
        EXPECT_NE(frame(c.at - 1).second, 0.0f);
    }
    EXPECT_EQ(rec.state(), "system running");  // restarts by the server are not state changes
}

// An input's channel pair: channel c of a sim input holds the tone at
// 0.5 / c, so each side's level says which channel it came from. A pair the
// device does not have fails like any input that cannot start.
TEST_F(HelperTest, AnInputPairPicksItsTwoChannels) {
    sim::addDevice({.uid = "quad", .name = "Four In", .inputs = 4});
    sim::setTone(1000, 0.5, 0.5);
    helper.start(true);
    const struct {
        const char* line;
        float right, left;  // peak levels as the stream carries them
    } cases[] = {
        {"INPUT quad", 0.25f, 0.5f},
        {"INPUT-PAIR 4 3 quad", 0.5f / 3, 0.125f},
        {"INPUT-PAIR 2 2 quad", 0.25f, 0.25f},
        {"INPUT mic1", 0.5f, 0.5f},  // mono: the first pair takes the one channel twice
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        command(c.line);
        EXPECT_EQ(rec.state(), "input running");
        const std::size_t from = rec.frames();
        sim::run(480);
        float right = 0, left = 0;
        for (std::size_t i = from; i < from + 480; ++i) {
            right = std::max(right, std::fabs(frame(i).first));
            left = std::max(left, std::fabs(frame(i).second));
        }
        EXPECT_NEAR(right, c.right, 1e-3);
        EXPECT_NEAR(left, c.left, 1e-3);
    }
    command("INPUT-PAIR 5 1 quad");
    EXPECT_EQ(rec.state(), "system fallback input-failed");
}

TEST_F(HelperTest, CommandsThatChangeNothing) {
    helper.start(false);
    const struct {
        const char* line;
        int deviceLists;  // "@DEVICES" lines it writes
    } cases[] = {
        {"LIST", 1},           {"  list  ", 1},   {"LiSt some thing", 1},
        {"INPUT", 0},          {"input   \t", 0}, {"INPUT\tmic1", 0},  // a tab does not end the command word
        {"  Hello World ", 0}, {"PING", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        rec.clearLines();
        command(c.line);
        EXPECT_EQ(rec.deviceLists().size(), static_cast<std::size_t>(c.deviceLists));
        EXPECT_TRUE(rec.states().empty());
        EXPECT_TRUE(rec.cuts().empty());
        EXPECT_TRUE(rec.tagged("@PONG").empty());
        EXPECT_EQ(sim::openSource(), "out");
    }
}

TEST_F(HelperTest, PingIsAnsweredWithItsToken) {
    const struct {
        std::optional<std::string> token;
        std::optional<std::string> line;
    } cases[] = {
        {"abc", "@PONG abc"},        {std::string(64, 'z'), "@PONG " + std::string(64, 'z')},
        {"!~{}", "@PONG !~{}"},      {std::string(65, 'z'), std::nullopt},
        {"two words", std::nullopt}, {"caf\xC3\xA9", std::nullopt},
        {"", std::nullopt},          {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token.value_or("(none)"));
        EXPECT_EQ(tracelux::protocol::pongLine(c.token.value_or("")), c.line);
    }
    command("ping 17-a");
    EXPECT_EQ(rec.tagged("@PONG "), std::vector<std::string>{"17-a"});
}

// An input that is not there: the system route stands in, says why, and the
// input comes back by itself when it is listed again.
TEST_F(HelperTest, MissingInputFallsBackAndReturns) {
    helper.start(false);
    command("INPUT usb");
    EXPECT_EQ(rec.state(), "system fallback input-not-found");
    EXPECT_EQ(sim::openSource(), "out");
    sim::addDevice({.uid = "usb", .name = "USB", .inputs = 2});
    helper.poll();
    EXPECT_EQ(rec.state(), "input running");
    EXPECT_EQ(sim::openSource(), "usb");
    EXPECT_NE(rec.deviceLists().back().dump().find("\"usb\""), std::string::npos);

    // Removed while captured.
    sim::removeDevice("usb");
    helper.poll();
    EXPECT_EQ(rec.state(), "system fallback input-gone");
    EXPECT_EQ(rec.deviceLists().back().dump().find("\"usb\""), std::string::npos);
    sim::addDevice({.uid = "usb", .name = "USB", .inputs = 2});
    helper.poll();
    EXPECT_EQ(rec.state(), "input running");

    // One that cannot start: the system route stands in until the devices change.
    sim::fail(sim::Op::OpenInput, 1);
    command("INPUT mic2");
    EXPECT_EQ(rec.state(), "system fallback input-failed");
    tick();
    EXPECT_EQ(sim::openSource(), "out");
    // "SYSTEM" ends the wait.
    command("SYSTEM");
    EXPECT_EQ(rec.state(), "system running");
    sim::addDevice({.uid = "new", .inputs = 1});
    helper.poll();
    EXPECT_EQ(sim::openSource(), "out");
}

// A server that goes away: the state says so at once, the retries are not a
// log flood, and capture comes back with a new cut and a fresh device list.
TEST_F(HelperTest, ServerOutageIsReportedOnceAndRecovered) {
    helper.start(false);
    sim::run(100);
    const auto linesBefore = rec.logLines();
    sim::setServer(false);
    helper.poll();
    EXPECT_EQ(rec.state(), "system lost no-server");
    EXPECT_EQ(rec.deviceLists().back(), nlohmann::json::array());
    const auto firstLines = rec.logLines() - linesBefore;
    for (int s = 0; s < 600; ++s) tick();  // ten minutes
    const auto outageLines = rec.logLines() - linesBefore;
    EXPECT_LE(outageLines, firstLines + 2 + 10);  // at most one line a minute after the first ones
    EXPECT_GE(outageLines, firstLines + 1 + 9);
    EXPECT_EQ(rec.states().size(), 2u);

    sim::setServer(true);
    tick();
    EXPECT_EQ(rec.state(), "system running");
    EXPECT_EQ(rec.deviceLists().back().size(), 2u);
    EXPECT_EQ(rec.cuts().back().at, 100u);

    // The same for an input: it waits for its server, not for System.
    command("INPUT mic2");
    sim::setServer(false);
    helper.poll();
    EXPECT_EQ(rec.state(), "input lost no-server");
    tick();
    sim::setServer(true);
    tick();
    EXPECT_EQ(rec.state(), "input running");
    EXPECT_EQ(sim::openSource(), "mic2");
}

TEST_F(HelperTest, FailedStartsAndBrokenCaptureAreRetried) {
    sim::fail(sim::Op::OpenSystem, 2);
    helper.start(false);
    EXPECT_EQ(rec.state(), "system lost start-failed");
    tick();
    EXPECT_EQ(sim::openSource(), "");
    tick();
    EXPECT_EQ(rec.state(), "system running");
    EXPECT_EQ(rec.cuts().size(), 1u);

    sim::run(50);
    sim::breakCapture();
    helper.poll();
    EXPECT_EQ(rec.states().back(), "system running");
    EXPECT_EQ(rec.states().end()[-2], "system rebuilding capture-lost");
    ASSERT_EQ(rec.cuts().size(), 2u);
    EXPECT_EQ(rec.cuts().back().at, 50u);
}

// A uid that is not text round-trips through the device list and INPUT.
TEST_F(HelperTest, AnyUidCanBeChosen) {
    const std::string uid = "mic\xFF\xFE\x01";
    sim::addDevice({.uid = uid, .name = "Odd", .inputs = 2});
    helper.start(true);
    std::string text;
    const auto list = rec.deviceLists().back();
    for (auto& d : list)
        if (d["name"] == "Odd") text = d["uid"];
    ASSERT_EQ(text, "uid-hex:6d6963fffe01");
    command("INPUT " + text);
    EXPECT_EQ(rec.state(), "input running");
    EXPECT_EQ(sim::openSource(), uid);
}

// (A parent that has gone is the process's own watch: process_test.cpp.)
TEST_F(HelperTest, ShutdownEndsCaptureAndExitsZero) {
    helper.start(false);
    tick();
    EXPECT_TRUE(exits.empty());
    command("INPUT mic2");
    helper.shutdown();
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(sim::openSource(), "");
}

}  // namespace
}  // namespace sonvane
