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

// `line` is one line without its line feed (a carriage return before the
// line feed is removed here). Invalid UTF-8 is repaired with U+FFFD. Blanks
// are tabs and the Unicode space separators. Gives nothing for an empty or
// all-blank line.
std::optional<CommandLine> parseCommandLine(std::string_view line);

}  // namespace sonvane
