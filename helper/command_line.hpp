// Parsing of one command line read from standard input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sonvane {

struct CommandLine {
  std::string word;                    // upper-cased command word
  std::optional<std::string> argument; // after the first space, trimmed; can be empty
  std::string trimmed;                 // the whole line, trimmed, as it arrived
};

// Removes tabs and Unicode space separators (U+0020, U+00A0, U+1680,
// U+2000..U+200A, U+202F, U+205F, U+3000) from both ends of UTF-8 text.
std::string trimBlanks(std::string_view text);

// `line` is one line without its line feed (a carriage return before the
// line feed is removed here). Invalid UTF-8 is repaired with U+FFFD. Gives
// nothing for an empty or all-blank line.
std::optional<CommandLine> parseCommandLine(std::string_view line);

}  // namespace sonvane
