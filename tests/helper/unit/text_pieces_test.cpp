// The helper's small text pieces: the command reader's line cap, uids as
// text, and the retry log.
#include <gtest/gtest.h>

#include "line_reader.hpp"
#include "retry_log.hpp"
#include "uid_text.hpp"

namespace sonvane {
namespace {

using namespace std::chrono_literals;

// Fed in pieces of every size, the lines come out whole, and a line over the
// limit is dropped (with its length) without holding up the next one.
TEST(LineReader, LinesOverTheLimitAreDroppedAsTheyStreamPast) {
    const std::string input = "LIST\n" + std::string(16, 'a') + "\n" + std::string(17, 'b') + "\nSYSTEM\r\n" +
                              std::string(40, 'c') + "\n\nINPUT x\n" + std::string(20, 'd');
    for (std::size_t piece : {1u, 3u, 7u, 16u, 17u, 1000u}) {
        SCOPED_TRACE(piece);
        LineReader reader(16);
        std::vector<std::string> lines;
        auto onLine = [&](std::string_view l) { lines.emplace_back(l); };
        auto onDropped = [&](std::size_t n) { lines.push_back("dropped " + std::to_string(n)); };
        for (std::size_t at = 0; at < input.size(); at += piece)
            reader.feed(std::string_view(input).substr(at, piece), onLine, onDropped);
        reader.finish(onLine, onDropped);
        EXPECT_EQ(lines, (std::vector<std::string>{"LIST", std::string(16, 'a'), "dropped 17", "SYSTEM\r", "dropped 40",
                                                   "", "INPUT x", "dropped 20"}));
    }
    // A short last line without a line feed still counts.
    LineReader reader(16);
    std::vector<std::string> lines;
    reader.feed(
        "LIST", [&](std::string_view l) { lines.emplace_back(l); }, [](std::size_t) {});
    reader.finish([&](std::string_view l) { lines.emplace_back(l); }, [](std::size_t) {});
    EXPECT_EQ(lines, std::vector<std::string>{"LIST"});
}

TEST(UidText, AnyByteStringRoundTripsAndPlainTextStaysAsItIs) {
    const struct {
        std::string uid, text;
    } cases[] = {
        {"alsa_input.usb-Focusrite-00.analog-stereo", "alsa_input.usb-Focusrite-00.analog-stereo"},
        {"Mikrofon – 麦克风", "Mikrofon – 麦克风"},
        {"inner space ok", "inner space ok"},
        {"mic\xFF", "uid-hex:6d6963ff"},
        {"\xC3\x28", "uid-hex:c328"},
        {" lead", "uid-hex:206c656164"},
        {"tail\t", "uid-hex:7461696c09"},
        {"line\nbreak", "uid-hex:6c696e650a627265616b"},
        {std::string("nul\0x", 5), "uid-hex:6e756c0078"},
        {"uid-hex:41", "uid-hex:7569642d6865783a3431"},  // the prefix itself is escaped
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(uidText(c.uid), c.text);
        EXPECT_EQ(uidFromText(c.text), c.uid);
    }
    EXPECT_EQ(uidFromText("uid-hex:4A4b"), "JK");
    for (const char* text : {"uid-hex:4", "uid-hex:zz", "uid-hex", "hex:41"}) EXPECT_EQ(uidFromText(text), text);
}

TEST(RetryLog, FirstFailureAtOnceThenAtMostOneLineAMinute) {
    RetryLog r("capture start");
    RetryLog::Clock::time_point t{};
    std::vector<std::string> lines;
    auto fail = [&](const std::string& why) {
        if (auto l = r.failed(why, t)) lines.push_back(*l);
        t += 1s;
    };
    for (int i = 0; i < 150; ++i) fail("no server");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "  x capture start failed: no server",
                         "  x capture start still failing: no server (60 more tries in 60 s, 61 in all)",
                         "  x capture start still failing: no server (60 more tries in 60 s, 121 in all)"}));
    lines.clear();
    fail("refused");  // a new cause is said at once
    fail("refused");
    EXPECT_EQ(lines, std::vector<std::string>{"  x capture start failed: refused"});
    EXPECT_EQ(r.succeeded(), "  > capture start works again after 152 failed tries");
    EXPECT_EQ(r.succeeded(), std::nullopt);
    fail("no server");
    r.reset();
    EXPECT_EQ(r.succeeded(), std::nullopt);
}

}  // namespace
}  // namespace sonvane
