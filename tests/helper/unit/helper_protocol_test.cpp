// The helper's protocol as both programs speak it: commands and "@" lines,
// built and read back, and what a hostile peer may send.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/helper_protocol.hpp"

namespace tracelux::protocol {
namespace {

// One input line and the whole command parseCommand should make of it. The defaults let a row that
// expects no command stop after the verb.
struct Case {
    const char* line;
    std::optional<Verb> verb;  // none: no command at all
    const char* device = "";
    // Rows with {} expect the default pair, also for verbs that have no use for channels.
    Channels channels = {};
    // Stays nullopt for a PING sent without a token, which differs from an empty string.
    std::optional<std::string> token = std::nullopt;
    // The line with its outer blanks removed and bad bytes replaced, but in the letter case it was
    // sent in.
    const char* text = "";
};

// A pair needs two plain numbers from 1 to 64 and a device after them: 0, 65, "+1" or a missing
// part spoils it. Such a line is still Verb::Input, with an empty device and the default channels,
// so a caller has to check the device and not just the verb.
TEST(HelperProtocol, CommandGrammar) {
    const Case cases[] = {
        {"LIST", Verb::List, "", {}, std::nullopt, "LIST"},
        {"  LiSt \t", Verb::List, "", {}, std::nullopt, "LiSt"},
        {"list extra words", Verb::List, "", {}, std::nullopt, "list extra words"},
        {"SYSTEM\r", Verb::System, "", {}, std::nullopt, "SYSTEM"},
        {"\xC2\xA0system\xE3\x80\x80", Verb::System, "", {}, std::nullopt, "system"},  // U+00A0, U+3000
        {"stop", Verb::Stop, "", {}, std::nullopt, "stop"},
        // The plain INPUT of older hosts still means channels 1 and 2.
        {"input    Dev-UID_1  ", Verb::Input, "Dev-UID_1", {1, 2}, std::nullopt, "input    Dev-UID_1"},
        {"INPUT a b", Verb::Input, "a b", {}, std::nullopt, "INPUT a b"},
        {"INPUT \xE2\x80\x83uid\xE2\x80\x83", Verb::Input, "uid", {}, std::nullopt, "INPUT \xE2\x80\x83uid"},
        {"INPUT", Verb::Input, "", {}, std::nullopt, "INPUT"},
        {"INPUT \t", Verb::Input, "", {}, std::nullopt, "INPUT"},
        {"input-pair 3 4 mic one", Verb::Input, "mic one", {3, 4}, std::nullopt, "input-pair 3 4 mic one"},
        {"INPUT-PAIR 2 1  x", Verb::Input, "x", {2, 1}, std::nullopt, "INPUT-PAIR 2 1  x"},
        // A pair that is not one names no device: the helper says what INPUT needs.
        {"INPUT-PAIR 0 2 mic", Verb::Input, "", {}, std::nullopt, "INPUT-PAIR 0 2 mic"},
        {"INPUT-PAIR 1 65 mic", Verb::Input, "", {}, std::nullopt, "INPUT-PAIR 1 65 mic"},
        {"INPUT-PAIR +1 2 mic", Verb::Input, "", {}, std::nullopt, "INPUT-PAIR +1 2 mic"},
        {"INPUT-PAIR 3 mic", Verb::Input, "", {}, std::nullopt, "INPUT-PAIR 3 mic"},
        {"INPUT-PAIR 1 2", Verb::Input, "", {}, std::nullopt, "INPUT-PAIR 1 2"},
        {"ping 17-a", Verb::Ping, "", {}, "17-a", "ping 17-a"},
        {"PING", Verb::Ping, "", {}, std::nullopt, "PING"},
        {"INPUT\tX", Verb::Unknown, "", {}, std::nullopt, "INPUT\tX"},  // a tab does not end the word
        {"INPUTS x", Verb::Unknown, "", {}, std::nullopt, "INPUTS x"},
        {"foo", Verb::Unknown, "", {}, std::nullopt, "foo"},
        {"\xFF"
         "ab",
         Verb::Unknown,
         "",
         {},
         std::nullopt,
         "\xEF\xBF\xBD"
         "ab"},  // repaired
        {"", std::nullopt},
        {"   \t  ", std::nullopt},
        {"\r", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("line: '") + c.line + "'");
        const auto cmd = parseCommand(c.line);
        ASSERT_EQ(cmd.has_value(), c.verb.has_value());
        // The assertion above has matched both sides, so past this point c.verb is set as well and
        // can be read.
        if (!cmd) continue;
        EXPECT_EQ(cmd->verb, *c.verb);
        EXPECT_EQ(cmd->device, c.device);
        EXPECT_EQ(cmd->channels, c.channels);
        EXPECT_EQ(cmd->token, c.token);
        EXPECT_EQ(cmd->text, c.text);
    }
}

// commandLine and parseCommand must undo each other, so commandLine refuses what would not read
// back the same. A line break in a device would end the command early, blanks at its ends would be
// trimmed away, and channels 0 and 65 lie outside the range the parser takes. An empty string is
// the sign of refusal.
TEST(HelperProtocol, CommandsReadBackAsBuilt) {
    const Command sent[] = {
        command(Verb::System),
        command(Verb::Stop),
        command(Verb::List),
        pingCommand("42"),
        inputCommand("alsa_input.usb-Mic 2"),
        inputCommand("uid-hex:6d6963ff", {3, 4}),
        inputCommand("x\xE2\x80\x83 inside \xC3\xA9", {64, 1}),
    };
    for (const Command& c : sent) {
        const std::string line = commandLine(c);
        SCOPED_TRACE(line);
        // Checked before parsing, because an empty line would only show up as a missing command.
        ASSERT_FALSE(line.empty());
        const auto back = parseCommand(line);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->verb, c.verb);
        EXPECT_EQ(back->device, c.device);
        EXPECT_EQ(back->channels, c.channels);
        EXPECT_EQ(back->token, c.token);
    }
    EXPECT_EQ(commandLine(inputCommand("mic")), "INPUT mic");  // what an older helper reads
    // Any pair other than the default needs the longer form, and the order is kept: 2 1 is not 1
    // 2.
    EXPECT_EQ(commandLine(inputCommand("mic", {2, 1})), "INPUT-PAIR 2 1 mic");
    // What cannot be sent gives nothing to send.
    for (const Command& c : {command(Verb::Unknown), command(Verb::Input), inputCommand("a\nSTOP"), inputCommand("a\r"),
                             inputCommand(" mic"), inputCommand("mic\xE2\x80\x83"), inputCommand("mic", {0, 2}),
                             inputCommand("mic", {1, 65})})
        EXPECT_EQ(commandLine(c), "");
}

TEST(HelperProtocol, HostileCommandLines) {
    // A megabyte-long word, a NUL in the word, a long device, bad UTF-8 in the device.
    const std::string huge(1 << 20, 'S');
    EXPECT_EQ(parseCommand(huge)->verb, Verb::Unknown);
    // The explicit length keeps the NUL in the string; without it the constructor would stop there
    // and pass just "SYS". In the next check that would leave a valid "LIST".
    EXPECT_EQ(parseCommand(std::string("SYS\0TEM", 7))->verb, Verb::Unknown);
    EXPECT_EQ(parseCommand(std::string("LIST\0", 5))->verb, Verb::Unknown);
    const auto longDevice = parseCommand("INPUT " + huge);
    ASSERT_TRUE(longDevice);
    // The device is passed on at its full 1048576 characters, not cut to some limit.
    EXPECT_EQ(longDevice->device.size(), huge.size());
    const auto bad = parseCommand("INPUT mic\xC3\x28\xFF");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->device, "mic\xEF\xBF\xBD(\xEF\xBF\xBD");
}

// The prefix counts only with its exact letter case and its trailing space, so a bare "@DEVICES"
// is a log line; "@PONG" alone is the exception and gives an empty payload. A log line keeps its
// whole text as payload.
TEST(HelperProtocol, LinesAreKnownByTheirPrefix) {
    const struct {
        const char* line;
        LineKind kind;
        const char* payload;
    } cases[] = {
        {"@STATE {}", LineKind::State, "{}"},
        {"@DEVICES []", LineKind::Devices, "[]"},
        {"@DEVICES ", LineKind::Devices, ""},
        {"@DEVICES", LineKind::Log, "@DEVICES"},
        {"@FORMAT {\"rate\":1}", LineKind::Format, "{\"rate\":1}"},
        {"@PONG 7", LineKind::Pong, "7"},
        {"@PONG", LineKind::Pong, ""},
        {"@SERVER \"x\"", LineKind::Server, "\"x\""},
        {"@state {}", LineKind::Log, "@state {}"},
        {"  > started", LineKind::Log, "  > started"},
        {"", LineKind::Log, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Line l = classifyLine(c.line);
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(l.payload, c.payload);
    }
}

TEST(HelperProtocol, LinesReadBackAsBuilt) {
    const State state{"input", "fallback", "input-gone"};
    const std::string line = stateLine(state);
    // Compared as exact text, so the key order matters: alphabetical here, but rate, channels, at
    // in the format line.
    EXPECT_EQ(line, R"(@STATE {"reason":"input-gone","route":"input","state":"fallback"})");
    const auto read = parseState(classifyLine(line).payload);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->route, "input");
    EXPECT_EQ(read->state, "fallback");
    EXPECT_EQ(read->reason, "input-gone");
    // Unknown members are ignored, so a peer may add some without breaking this reader.
    EXPECT_TRUE(parseState(R"({"route":"none","state":"idle","reason":"","extra":1})"));
    // All three members must be present as strings, and route and state must be known words. The
    // last rows are no JSON object, or no JSON at all, and must give nullopt rather than throw.
    for (const char* bad :
         {R"({"route":"tv","state":"running","reason":""})", R"({"route":"system","state":"odd","reason":""})",
          R"({"route":"system","state":"running"})", R"({"route":"system","state":"running","reason":1})", "[]", "",
          "{", "null"})
        EXPECT_FALSE(parseState(bad)) << bad;

    EXPECT_EQ(formatLine({48000, 2, 0}), R"(@FORMAT {"rate":48000,"channels":2,"at":0})");
    // A frame position has to survive beyond 32 bits: at 192000 frames a second, 2^32 frames pass
    // in a little over six hours.
    const auto format = parseFormat(classifyLine(formatLine({192000, 2, 1ull << 40})).payload);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->rate, 192000);
    EXPECT_EQ(format->channels, 2);
    EXPECT_EQ(format->at, 1ull << 40);
    // A rate written as 44100.0 is accepted because it is whole, while 44100.5 below is not. A
    // missing "at" reads as nullopt, which keeps it apart from position 0.
    EXPECT_EQ(parseFormat(R"({"rate":44100.0,"channels":1})")->at, std::nullopt);
    // A wrong value rejects the whole line, even when the other members are good.
    for (const char* bad : {R"({"rate":48000})", R"({"rate":999,"channels":2})", R"({"rate":44100.5,"channels":2})",
                            R"({"rate":48000,"channels":65})", R"({"rate":48000,"channels":2,"at":-1})",
                            R"({"rate":"48000","channels":2})", "[48000,2]", "nonsense"})
        EXPECT_FALSE(parseFormat(bad)) << bad;

    // Any bytes in a server's name travel as a JSON string and read back repaired.
    const std::string name = "PulseAudio \"15\" \xFF\n";
    // The line break in the name is escaped inside the JSON string, so the line stays whole and
    // the break comes back on reading.
    EXPECT_EQ(parseServer(classifyLine(serverLine(name)).payload), "PulseAudio \"15\" \xEF\xBF\xBD\n");
    EXPECT_EQ(serverLine(""), "@SERVER \"\"");
    EXPECT_EQ(parseServer("42"), std::nullopt);

    EXPECT_EQ(pongLine("17-a"), "@PONG 17-a");
    // A token is 1 to 64 printable ASCII characters without a space; 65 is the first length
    // refused.
    for (const std::string& bad :
         {std::string(), std::string(65, 'z'), std::string("two words"), std::string("caf\xC3\xA9")})
        EXPECT_EQ(pongLine(bad), std::nullopt) << bad;
    EXPECT_EQ(pongLine(std::string(64, 'z')), "@PONG " + std::string(64, 'z'));
}

// Builds the list line and reads it back with a plain JSON parser, so the checks do not depend on
// how the text is escaped, apart from the line having to stay single and compact.
TEST(HelperProtocol, DeviceListIsOneCompactLineThatParsesBack) {
    const std::vector<Device> devices = {
        {"a", "Quote \" and \\ backslash", 2, true},
        {"b", "Line\nbreak\r\ttab / slash \x01", 8, false},
        {"uid-hex:63ff", "Mic \xC3\x28 \xFF", 1, false},
    };
    const std::string line = devicesLine(devices);
    const Line l = classifyLine(line);
    ASSERT_EQ(l.kind, LineKind::Devices);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find("\": "), std::string::npos);
    const auto json = nlohmann::json::parse(l.payload);
    ASSERT_EQ(json.size(), 3u);
    // The object is compared whole, so a device without channel names must not carry a "chnames"
    // member.
    EXPECT_EQ(json[0],
              nlohmann::json::parse(R"({"uid":"a","name":"Quote \" and \\ backslash","ch":2,"default":true})"));
    // Control characters are valid text and return unchanged; only the bytes of the third name
    // that are not UTF-8 are replaced.
    EXPECT_EQ(json[1]["name"], devices[1].name);
    EXPECT_EQ(json[1]["ch"], 8);
    EXPECT_EQ(json[2]["uid"], "uid-hex:63ff");
    EXPECT_EQ(json[2]["name"], "Mic \uFFFD( \uFFFD");
    EXPECT_EQ(devicesLine({}), "@DEVICES []");
}

}  // namespace
}  // namespace tracelux::protocol
