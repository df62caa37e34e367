// The bug report's text rules and layout, without processes or files.
#include "core/reports/report_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tracelux::report;

// A note counts as blank only if every character is white space, Unicode spaces included. Any
// other note comes back unchanged, with its outer spaces and line breaks.
TEST(ReportText, NoteBlankOnlyWhenEmptyOrWhiteSpace) {
    const std::string blank = "(tester left this blank)";
    struct Case {
        std::string note, expected;
    } cases[] = {
        {"", blank},
        {"   ", blank},
        {"\t\n\r\n \v\f", blank},
        {"\xC2\xA0\xE3\x80\x80\xE2\x80\xA8", blank},  // U+00A0, U+3000, U+2028
        {"  a  ", "  a  "},
        {"line one\n\nline three\n", "line one\n\nline three\n"},
        {"\xE2\x80\x8B", "\xE2\x80\x8B"},  // U+200B is not white space
    };
    for (const auto& c : cases) EXPECT_EQ(noteText(c.note), c.expected) << '"' << c.note << '"';
}

TEST(ReportText, WholeReportLayout) {
    // Filled by position: time for the reader, stamp for the file name, system, kernel, model,
    // sound server. The stamp does not appear in the report's text.
    SystemFacts f{"2024-03-05 14:07:09 CET", "20240305-140709", "Debian GNU/Linux 12 (bookworm)",
                  "6.1.0-18-amd64",          "Standard PC",     "PulseAudio (on PipeWire 0.3.65) 15.0.0"};
    // The log is turned into text first, because buildReportText takes it as a finished string and
    // places it last.
    std::string log = helperLogText({"  > tap ready", "  x start failed: -1"});
    EXPECT_EQ(buildReportText("0.1.0", f, "  it hissed\nthen stopped ", "View: scope\nSource: gen", log),
              "TRACELUX bug report\n"
              "Generated: 2024-03-05 14:07:09 CET\n"
              "\n"
              "App version: 0.1.0\n"
              "Linux: Debian GNU/Linux 12 (bookworm) (6.1.0-18-amd64)\n"
              "Model: Standard PC\n"
              "Sound server: PulseAudio (on PipeWire 0.3.65) 15.0.0\n"
              "\n"
              "--- What the tester saw ---\n"
              "  it hissed\nthen stopped \n"
              "\n"
              "--- App state ---\n"
              "View: scope\nSource: gen\n"
              "\n"
              "--- Helper log (recent) ---\n"
              "  > tap ready\n  x start failed: -1\n");
    // Facts that could not be read leave their places empty.
    std::string empty = buildReportText("0.1.0", SystemFacts{}, "", "", helperLogText({}));
    // The label and its trailing space stay even when the value is missing, unlike the model line,
    // which goes away altogether.
    EXPECT_NE(empty.find("Generated: \n"), std::string::npos);
    // No empty "Model:" line; a server that does not answer is said.
    EXPECT_NE(empty.find("Linux:  ()\nSound server: none answering\n\n--- What"), std::string::npos);
    // An empty note passes through the same blank rule as noteText, so the section is never left
    // bare.
    EXPECT_NE(empty.find("saw ---\n(tester left this blank)\n"), std::string::npos);
    // An empty state still takes up its own line, which gives three line breaks in a row before
    // the next heading.
    EXPECT_NE(empty.find("--- App state ---\n\n\n--- Helper"), std::string::npos);
    EXPECT_TRUE(empty.ends_with("---\n(no helper output captured this session)\n"));
}

TEST(ReportText, HelperLinesNewestHundredTwentyOldestFirst) {
    // Numbered lines show by their text which ones were kept and in what order.
    auto make = [](int n) {
        std::vector<std::string> v;
        for (int i = 0; i < n; ++i) v.push_back("line " + std::to_string(i));
        return v;
    };
    EXPECT_EQ(helperLogText(make(5)), "line 0\nline 1\nline 2\nline 3\nline 4");
    std::string all = helperLogText(make(400));
    EXPECT_TRUE(all.starts_with("line 280\nline 281\n"));
    EXPECT_TRUE(all.ends_with("\nline 399"));
    // Line breaks stand only between lines, so 120 lines hold 119 of them and the text does not
    // end in one.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 119);
    EXPECT_EQ(helperLogText(make(120)).substr(0, 7), "line 0\n");
    EXPECT_EQ(helperLogText({}), "(no helper output captured this session)");
    // One empty helper line is still a line.
    EXPECT_EQ(helperLogText({""}), "");
    // A line that is not UTF-8 cannot spoil the JSON answer.
    EXPECT_EQ(helperLogText({"bad \xFF"}), "bad \xEF\xBF\xBD");
}

TEST(ReportText, PathAndFileUri) {
    EXPECT_EQ(reportPath("/home/ann/Desktop", "20240305-140709"), "/home/ann/Desktop/TRACELUX-bug-20240305-140709.txt");
    // An empty stamp still gives a path; the name keeps its dash and extension.
    EXPECT_EQ(reportPath("/home/ann/Desktop", ""), "/home/ann/Desktop/TRACELUX-bug-.txt");
    // Escaping works byte by byte: the two UTF-8 bytes of the accented letter become %C3%A9.
    // Slashes stay as they are, or the path would lose its parts.
    EXPECT_EQ(fileUri("/home/a b/it's,\xC3\xA9.txt"), "file:///home/a%20b/it%27s%2C%C3%A9.txt");
}

// The key must begin its line, so MY_PRETTY_NAME does not match. Either kind of quote is removed,
// a carriage return before the line end is dropped, and backslash escapes are resolved inside
// double quotes.
TEST(ReportText, PrettyNameFromOsRelease) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Arch Linux'\n", "Arch Linux"},
        {"PRETTY_NAME=Plain\r\n", "Plain"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$x\"", "Say \"hi\" $x"},
        {"NAME=Only\nMY_PRETTY_NAME=no\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(prettyNameFromOsRelease(c.text), c.expected) << c.text;
}

// The scheme is compared without regard to case and must stand at the very start with its colon,
// so a leading space or a bare "https" is refused. Option-like texts and plain paths have no
// scheme and are refused too.
TEST(ReportText, OnlyWebAndMailUrlsAreOpenable) {
    struct Case {
        std::string url;
        bool ok;
    } cases[] = {
        {"https://example.org/board", true},
        {"HTTP://example.org", true},
        {"mailto:a@b.c?subject=x&body=y%0A", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://host/share", false},
        {"--help", false},
        {"/usr/bin/xterm", false},
        {"", false},
        {"https", false},
        {" https://example.org", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isOpenableUrl(c.url), c.ok) << c.url;
    // The message names the scheme when the text has one, without the colon or the rest of the
    // URL.
    EXPECT_EQ(refusedUrlText("file:///x"),
              "refused to open a URL with the scheme \"file\": only http, https and mailto are opened");
    // With no scheme to quote, a different message is given, and it leaves out the refused text.
    EXPECT_EQ(refusedUrlText("--help"), "refused to open a URL without an http, https or mailto scheme");
}
