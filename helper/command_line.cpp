#include "command_line.hpp"

#include <glib.h>

#include "common/utf8.hpp"

namespace sonvane {
namespace {

constexpr std::size_t kLongestWord = 64;

std::string trimBlanks(std::string_view text) {
  return std::string(tracelux::utf8::trim(text, tracelux::utf8::Space::Blanks));
}

}  // namespace

std::optional<CommandLine> parseCommandLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string text = tracelux::utf8::repair(line);

  CommandLine cmd;
  cmd.trimmed = trimBlanks(text);
  if (cmd.trimmed.empty()) return std::nullopt;

  std::string word = cmd.trimmed;
  auto space = cmd.trimmed.find(' ');
  if (space != std::string::npos) {
    word = cmd.trimmed.substr(0, space);
    cmd.argument = trimBlanks(std::string_view(cmd.trimmed).substr(space + 1));
  }
  // Command words are short: a long one is unknown as it stands, and case
  // mapping megabytes of it would only cost time. One holding a NUL byte is
  // unknown too (case mapping would stop there).
  if (word.size() > kLongestWord || word.find('\0') != std::string::npos) {
    cmd.word = std::move(word);
    return cmd;
  }
  gchar* upper = g_utf8_strup(word.data(), static_cast<gssize>(word.size()));
  cmd.word = upper;
  g_free(upper);
  return cmd;
}

}  // namespace sonvane
