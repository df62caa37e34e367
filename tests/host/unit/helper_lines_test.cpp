#include "../fd_text.hpp"
#include "../recording_sink.hpp"
#include "core/supervision/capture_state.hpp"
#include "core/supervision/helper_relay.hpp"
#include "core/supervision/line_splitter.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tracelux {
namespace {

std::vector<std::string> split(const std::vector<std::string>& chunks) {
    LineSplitter s;
    std::vector<std::string> lines;
    auto collect = [&](std::string_view l) {
        lines.emplace_back(l);
        return true;
    };
    for (const auto& c : chunks) s.feed(c, collect);
    s.finish(collect);
    return lines;
}

TEST(LineSplitter, SplitsOnLineFeedsAcrossChunks) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split({"a\nb\n"}), (V{"a", "b"}));
    EXPECT_EQ(split({"one\r\n", "\n", "two\r\r\n"}), (V{"one", "", "two\r"}));
    EXPECT_EQ(split({"sp", "lit", " line\nrest"}), (V{"split line", "rest"}));
    EXPECT_EQ(split({"a\r", "\nb"}), (V{"a", "b"}));
    EXPECT_EQ(split({"\n\n"}), (V{"", ""}));
    EXPECT_EQ(split({}), V{});
}

TEST(LineSplitter, StopsWhenTheHandlerSaysSo) {
    LineSplitter s;
    std::vector<std::string> seen;
    bool more = s.feed("a\nstop\nb\n", [&](std::string_view l) {
        seen.emplace_back(l);
        return l != "stop";
    });
    EXPECT_FALSE(more);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "stop"}));
}

// Lines over the limit are never held whole: each is dropped, reported by its
// length, and the lines around it come through.
TEST(LineSplitter, LinesOverTheLimitAreDroppedAndReported) {
    LineSplitter s(8);
    std::vector<std::string> seen;
    auto onLine = [&](std::string_view l) {
        seen.emplace_back(l);
        return true;
    };
    auto onDropped = [&](std::size_t n) { seen.push_back("<" + std::to_string(n) + ">"); };
    for (const char* chunk : {"12345678\n123456789\nab", "cdefghij", "klm\nok\n", "0123456789"})
        s.feed(chunk, onLine, onDropped);
    s.finish(onLine, onDropped);
    EXPECT_EQ(seen, (std::vector<std::string>{"12345678", "<9>", "<13>", "ok", "<10>"}));
}

// The echo goes to an in-memory file so its bytes can be read back.
class LineRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        echoFd = memfd_create("echo", MFD_CLOEXEC);
        ASSERT_GE(echoFd, 0);
    }
    void TearDown() override { ::close(echoFd); }
    std::string echoed() { return fdText(echoFd); }
    // Feeds `bytes` as the helper's standard error through a pipe, then
    // `frames` zero frames as its standard output.
    void relay(const std::string& bytes, std::size_t frames = 0) {
        int err[2], out[2];
        ASSERT_EQ(::pipe(err), 0);
        ASSERT_EQ(::pipe(out), 0);
        std::thread writer([&] {
            auto put = [](int fd, const char* data, std::size_t len) {
                std::size_t at = 0;
                while (at < len) {
                    ssize_t n = ::write(fd, data + at, len - at);
                    if (n <= 0) break;  // the relay stopped reading
                    at += static_cast<std::size_t>(n);
                }
            };
            put(err[1], bytes.data(), bytes.size());
            const std::string zeros(frames * 8, '\0');
            put(out[1], zeros.data(), zeros.size());
            ::close(err[1]);
            ::close(out[1]);
        });
        helperRelay(out[0], err[0], -1, sink, log, echoFd);
        writer.join();
    }
    int echoFd = -1;
    RecordingSink sink;
    HelperLog log;
};

TEST_F(LineRelayTest, DeviceListsBecomeEventsOtherLinesAreEchoedAndKept) {
    relay("  > streaming\r\n@DEVICES []\n@DEVICES \n@DEVICES\n\n@DEVICES [{\"name\":\"A \\\"b\\\"\"}]\nlast");
    ASSERT_EQ(sink.events.size(), 3u);
    for (const auto& e : sink.events) EXPECT_EQ(e.first, "helper-devices");
    EXPECT_EQ(nlohmann::json::parse(sink.events[0].second), "[]");
    EXPECT_EQ(nlohmann::json::parse(sink.events[1].second), "");
    const std::string list = nlohmann::json::parse(sink.events[2].second);
    EXPECT_EQ(nlohmann::json::parse(list)[0]["name"], "A \"b\"");

    EXPECT_EQ(echoed(), "[helper]   > streaming\n[helper] @DEVICES\n[helper] \n[helper] last\n");
    EXPECT_EQ(log.newest(10), (std::vector<std::string>{"  > streaming", "@DEVICES", "", "last"}));
}

// The server the helper names is kept for bug reports, the last one said;
// a server line that is no JSON string is a log line like any other.
TEST_F(LineRelayTest, ServerLinesNameTheSoundServer) {
    relay("@SERVER \"pulseaudio 16.1\"\n@SERVER 42\n@SERVER \"PulseAudio (on PipeWire 1.0.5) 15.0.0\"\n");
    EXPECT_EQ(log.server(), "PulseAudio (on PipeWire 1.0.5) 15.0.0");
    EXPECT_EQ(log.newest(10), (std::vector<std::string>{"@SERVER 42"}));
    relay("@SERVER \"\"\n");
    EXPECT_EQ(log.server(), "");
    EXPECT_TRUE(sink.events.empty());
}

// Format lines cut the frames where they say; malformed ones are log lines
// like any other, and cut nothing.
TEST_F(LineRelayTest, FormatLinesCutTheFramesMalformedOnesAreLogged) {
    const std::vector<std::string> good = {
        R"({"rate":48000,"channels":2,"at":0})",
        R"( { "channels" : 2 , "rate" : 44100.0 , "extra" : true, "at": 3 } )",
        R"({"rate":192000,"channels":1,"pick":[3,3],"at":7})",
    };
    const std::vector<std::string> bad = {
        R"({"rate":48000)",
        R"({"rate":48000})",
        R"({"channels":2})",
        R"({"rate":"48000","channels":2})",
        R"({"rate":44100.5,"channels":2})",
        R"({"rate":0,"channels":2})",
        R"({"rate":48000,"channels":0})",
        R"({"rate":48000,"channels":2,"at":-1})",
        R"({"rate":48000,"channels":2,"at":1.5})",
        R"({"rate":48000,"channels":2,"at":"4"})",
        R"([48000,2])",
        "",
        "null",
    };
    std::string input;
    for (const auto& g : good) input += "@FORMAT " + g + "\n";
    for (const auto& b : bad) input += "@FORMAT " + b + "\n";
    relay(input, 10);
    // Each good line also tells the page what its frames hold.
    EXPECT_EQ(sink.events, (std::vector<std::pair<std::string, std::string>>{
                               {"helper-format", R"({"rate":48000,"channels":2})"},
                               {"helper-format", R"({"rate":44100,"channels":2})"},
                               {"helper-format", R"({"rate":192000,"channels":1,"pick":[3,3]})"}}));
    // Reads may split the frames anywhere; the cuts stand where they said.
    EXPECT_EQ(sink.streamShape(), (std::vector<std::string>{"c48000", "f3", "c44100", "f4", "c192000", "f3"}));
    const auto kept = log.newest(100);
    ASSERT_EQ(kept.size(), bad.size());
    for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_EQ(kept[i], "@FORMAT " + bad[i]);
}

TEST_F(LineRelayTest, AMegabyteLineArrivesWhole) {
    const std::string big(1 << 20, 'x');
    const std::string devices = "[{\"uid\":\"" + std::string(1 << 20, 'u') + "\"}]";
    relay(big + "\n@DEVICES " + devices + "\nafter\n");
    // The log keeps a bounded copy of the long line; the device list is whole.
    const auto kept = log.newest(10);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], std::string(HELPER_LOG_LINE_BYTES, 'x') + " [\u2026" +
                           std::to_string((1 << 20) - HELPER_LOG_LINE_BYTES) + " bytes cut]");
    EXPECT_EQ(kept[1], "after");
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(sink.events[0].second).get<std::string>(), devices);
}

// Long lines cost bounded memory: a log line over 1 MB, or any line over
// 4 MB, is dropped and a log line gives its length.
TEST_F(LineRelayTest, LinesOverTheCapsAreDroppedAndSaidSo) {
    const std::size_t mb = 1 << 20;
    const std::vector<std::string> lines = {
        std::string(mb + 1, 'x'),
        std::string(5 * mb, 'y'),
        "@DEVICES [\"" + std::string(2 * mb, 'd') + "\"]",  // a long device list is whole
        "@DEVICES [\"" + std::string(5 * mb, 'e') + "\"]",
    };
    std::string input;
    for (const std::string& l : lines) input += l + "\nnext\n";
    relay(input);
    const auto kept = log.newest(100);
    EXPECT_EQ(kept, (std::vector<std::string>{droppedLineNote(mb + 1), "next", droppedLineNote(5 * mb), "next", "next",
                                              droppedLineNote(5 * mb + 13), "next"}));
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(sink.events[0].second).get<std::string>().size(), 2 * mb + 4);
    EXPECT_NE(echoed().find("[helper]   ! a line of 5242880 bytes was dropped: log lines are kept to 1 MB\n"),
              std::string::npos);
}

// A retry loop costs two lines a minute; progress and state lines always pass.
TEST(HelperLog, RepeatsWithinAMinuteAreHeldBackAndCounted) {
    HelperLog log;
    const std::string fail = "  x get default output failed: -1006";
    struct Step {
        std::int64_t at;
        std::string line;
        std::optional<std::string> passed;
    } steps[] = {
        {0, "  > capture running", "  > capture running"},
        {1000, fail, fail},
        {2000, fail, std::nullopt},
        {2500, "@STATE {\"state\":\"lost\"}", "@STATE {\"state\":\"lost\"}"},
        {3000, "@STATE {\"state\":\"lost\"}", "@STATE {\"state\":\"lost\"}"},
        {59999, fail, std::nullopt},
        {61000, fail, fail + " [2 times more in the last minute]"},
        {62000, fail, std::nullopt},
        {122000, fail, fail + " [1 time more in the last minute]"},
        {123000, "  > capture running", "  > capture running"},
        {123500, "unknown cmd: X", "unknown cmd: X"},
        {124000, "unknown cmd: X", "unknown cmd: X"},
        {124500, "  ! device list changed", "  ! device list changed"},
        {125000, "  ! device list changed", std::nullopt},
    };
    for (const Step& s : steps) EXPECT_EQ(log.admit(s.line, s.at), s.passed) << s.at;
    // Many different lines: each passes once; memory stays bounded.
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(log.admit("  x line " + std::to_string(i), 200000 + i));
    EXPECT_FALSE(log.admit("  x line 999", 201500));
}

// A helper flooding its log with no sound server: the report's 120 newest
// lines still hold the moment the outage began.
TEST_F(LineRelayTest, AFloodKeepsTheStartOfTheOutageInReach) {
    std::string input =
        "  > capture running\n@STATE {\"route\":\"system\",\"state\":\"lost\",\"reason\":\"no-server\"}\n";
    for (int i = 0; i < 180; ++i)
        input += "  x get default output failed: -1006\n  x rebuild failed; retrying next tick\n";
    relay(input);
    const auto report = log.newest(120);
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0], "  > capture running");
    EXPECT_TRUE(report[1].starts_with("@STATE"));
    EXPECT_EQ(echoed().size(), std::string("[helper]   > capture running\n").size() +
                                   ("[helper] " + report[1] + "\n").size() +
                                   std::string("[helper]   x get default output failed: -1006\n").size() +
                                   std::string("[helper]   x rebuild failed; retrying next tick\n").size());
}

// One odd byte must not end the relay: it is replaced and reading goes on.
TEST_F(LineRelayTest, InvalidUtf8IsRepairedAndReadingGoesOn) {
    relay("good\nbad \xFF\xFE line\n@DEVICES [{\"name\":\"M\xC3\"}]\ncut \xE2\x82\nafter\n");
    EXPECT_EQ(log.newest(10), (std::vector<std::string>{"good", "bad \uFFFD\uFFFD line", "cut \uFFFD", "after"}));
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(sink.events[0].second).get<std::string>(), "[{\"name\":\"M\uFFFD\"}]");
}

TEST_F(LineRelayTest, StateLinesBecomeEventsAndStayInTheLog) {
    relay("@STATE {\"route\":\"system\",\"state\":\"lost\",\"reason\":\"no-server\"}\n@STATE nonsense\n");
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].first, "helper-state");
    EXPECT_EQ(nlohmann::json::parse(sink.events[0].second)["reason"], "no-server");
    EXPECT_EQ(log.newest(10).size(), 2u);
}

TEST(CaptureStateLines, OnlyWellFormedHelperStatesBecomeEvents) {
    const auto good = parseCaptureState(R"({"route":"input","state":"fallback","reason":"input-gone","x":1})");
    ASSERT_TRUE(good);
    EXPECT_EQ(captureStateJson(*good), R"({"reason":"input-gone","route":"input","state":"fallback"})");
    for (const char* bad :
         {"", "[]", "{}", R"({"route":"system","state":"running"})", R"({"route":"tv","state":"running","reason":""})",
          R"({"route":"system","state":"restarting","reason":""})", R"({"route":"system","state":1,"reason":""})"})
        EXPECT_FALSE(parseCaptureState(bad)) << bad;
}

TEST(HelperLog, KeepsTheNewest400InOrder) {
    HelperLog log;
    for (int i = 1; i <= 401; ++i) log.append("line " + std::to_string(i));
    const auto all = log.newest(1000);
    ASSERT_EQ(all.size(), 400u);
    EXPECT_EQ(all.front(), "line 2");
    EXPECT_EQ(all.back(), "line 401");
    EXPECT_EQ(log.newest(2), (std::vector<std::string>{"line 400", "line 401"}));
    EXPECT_TRUE(HelperLog().newest(120).empty());
}

}  // namespace
}  // namespace tracelux
