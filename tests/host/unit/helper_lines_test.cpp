#include "../fd_text.hpp"
#include "core/supervision/capture_state.hpp"
#include "core/supervision/helper_relay.hpp"
#include "core/supervision/line_splitter.hpp"

#include <mutex>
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

struct RecordingSink : EventSink {
    std::mutex m;
    std::vector<std::pair<std::string, std::string>> events;
    void emit(std::string_view event, std::string payload) override {
        std::lock_guard<std::mutex> g(m);
        events.emplace_back(std::string(event), std::move(payload));
    }
    std::vector<std::string> stream;  // "c<rate>" for a cut, "f<frames>" for frames
    void emitFrames(std::span<const unsigned char> frames) override {
        stream.push_back("f" + std::to_string(frames.size() / 8));
    }
    void emitCut(StreamFormat f) override { stream.push_back("c" + std::to_string(f.rate)); }
};

// The echo goes to an in-memory file so its bytes can be read back.
class LineRelayTest : public ::testing::Test {
protected:
    void SetUp() override { echoFd = memfd_create("echo", MFD_CLOEXEC); ASSERT_GE(echoFd, 0); }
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
    for (const auto& e : sink.events) EXPECT_EQ(e.first, "tap-devices");
    EXPECT_EQ(nlohmann::json::parse(sink.events[0].second), "[]");
    EXPECT_EQ(nlohmann::json::parse(sink.events[1].second), "");
    const std::string list = nlohmann::json::parse(sink.events[2].second);
    EXPECT_EQ(nlohmann::json::parse(list)[0]["name"], "A \"b\"");

    EXPECT_EQ(echoed(), "[tap]   > streaming\n[tap] @DEVICES\n[tap] \n[tap] last\n");
    EXPECT_EQ(log.newest(10), (std::vector<std::string>{"  > streaming", "@DEVICES", "", "last"}));
}

// Format lines cut the frames where they say; malformed ones are log lines
// like any other, and cut nothing.
TEST_F(LineRelayTest, FormatLinesCutTheFramesMalformedOnesAreLogged) {
    const std::vector<std::string> good = {
        R"({"rate":48000,"channels":2,"at":0})",
        R"( { "channels" : 2 , "rate" : 44100.0 , "extra" : true, "at": 3 } )",
        R"({"rate":192000,"channels":1,"at":7})",
    };
    const std::vector<std::string> bad = {
        R"({"rate":48000)", R"({"rate":48000})", R"({"channels":2})", R"({"rate":"48000","channels":2})",
        R"({"rate":44100.5,"channels":2})", R"({"rate":0,"channels":2})", R"({"rate":48000,"channels":0})",
        R"({"rate":48000,"channels":2,"at":-1})", R"({"rate":48000,"channels":2,"at":1.5})",
        R"({"rate":48000,"channels":2,"at":"4"})", R"([48000,2])", "", "null",
    };
    std::string input;
    for (const auto& g : good) input += "@FORMAT " + g + "\n";
    for (const auto& b : bad) input += "@FORMAT " + b + "\n";
    relay(input, 10);
    EXPECT_TRUE(sink.events.empty());
    // Reads may split the frames anywhere; the cuts stand where they said.
    std::vector<std::string> joined;
    for (const auto& e : sink.stream) {
        if (e[0] == 'f' && !joined.empty() && joined.back()[0] == 'f')
            joined.back() = "f" + std::to_string(std::stoi(joined.back().substr(1)) + std::stoi(e.substr(1)));
        else
            joined.push_back(e);
    }
    EXPECT_EQ(joined, (std::vector<std::string>{"c48000", "f3", "c44100", "f4", "c192000", "f3"}));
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
    EXPECT_EQ(sink.events[0].first, "tap-state");
    EXPECT_EQ(nlohmann::json::parse(sink.events[0].second)["reason"], "no-server");
    EXPECT_EQ(log.newest(10).size(), 2u);
}

TEST(CaptureStateLines, OnlyWellFormedHelperStatesBecomeEvents) {
    const auto good = parseCaptureState(R"({"route":"input","state":"fallback","reason":"input-gone","x":1})");
    ASSERT_TRUE(good);
    EXPECT_EQ(captureStateJson(*good), R"({"reason":"input-gone","route":"input","state":"fallback"})");
    for (const char* bad : {"", "[]", "{}", R"({"route":"system","state":"running"})",
                            R"({"route":"tv","state":"running","reason":""})",
                            R"({"route":"system","state":"restarting","reason":""})",
                            R"({"route":"system","state":1,"reason":""})"})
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
