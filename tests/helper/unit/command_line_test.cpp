/*
 * Runs parseCommandLine over one table of raw lines and compares the command word, optional
 * argument and trimmed text with what each row expects. The rows fix the grammar: the word comes
 * back in upper case, a space ends it but a tab does not, and a blank line gives no command at
 * all.
 */
#include <gtest/gtest.h>

#include "command_line.hpp"

namespace sonvane {
namespace {

struct Case {
  const char* line;
  bool parsed;
  const char* word;
  // nullopt means no argument, which is also the result when only blanks follow the word, as in
  // "INPUT \t".
  std::optional<std::string> argument;
  const char* trimmed;
};

TEST(CommandLine, Grammar) {
  const Case cases[] = {
      {"LIST", true, "LIST", std::nullopt, "LIST"},
      {"list", true, "LIST", std::nullopt, "list"},
      {"  LiSt \t", true, "LIST", std::nullopt, "LiSt"},
      {"LIST extra words", true, "LIST", "extra words", "LIST extra words"},
      {"input    Dev-UID_1  ", true, "INPUT", "Dev-UID_1", "input    Dev-UID_1"},
      {"INPUT", true, "INPUT", std::nullopt, "INPUT"},
      {"INPUT   \t ", true, "INPUT", std::nullopt, "INPUT"},
      {"INPUT \t", true, "INPUT", std::nullopt, "INPUT"},
      {"INPUT\tX", true, "INPUT\tX", std::nullopt, "INPUT\tX"},
      {"INPUT a b", true, "INPUT", "a b", "INPUT a b"},
      {"SYSTEM\r", true, "SYSTEM", std::nullopt, "SYSTEM"},
      {"\xC2\xA0SYSTEM\xE3\x80\x80", true, "SYSTEM", std::nullopt, "SYSTEM"},  // U+00A0, U+3000
      {"INPUT \xE2\x80\x83uid\xE2\x80\x83", true, "INPUT", "uid", "INPUT \xE2\x80\x83uid"},  // U+2003
      {"", false, "", std::nullopt, ""},
      {"   \t  ", false, "", std::nullopt, ""},
      {"\r", false, "", std::nullopt, ""},
      {"foo", true, "FOO", std::nullopt, "foo"},
      {"\xFF" "ab", true, "\xEF\xBF\xBD" "AB", std::nullopt, "\xEF\xBF\xBD" "ab"},  // repaired
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("line: '") + c.line + "'");
    auto cmd = parseCommandLine(c.line);
    ASSERT_EQ(cmd.has_value(), c.parsed);
    // A row that expects no command has nothing more to compare, and the checks below would read
    // an empty optional.
    if (!cmd) continue;
    EXPECT_EQ(cmd->word, c.word);
    EXPECT_EQ(cmd->argument, c.argument);
    EXPECT_EQ(cmd->trimmed, c.trimmed);
  }
}

}  // namespace
}  // namespace sonvane
