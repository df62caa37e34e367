#include "command_line.hpp"

#include <glib.h>

namespace sonvane {
namespace {

constexpr std::size_t kLongestWord = 64;

bool isBlank(gunichar c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string trimBlanks(std::string_view text) {
  // `text` is valid UTF-8 here.
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && isBlank(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev) prev = begin;
    if (!isBlank(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::optional<CommandLine> parseCommandLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  gchar* valid = g_utf8_make_valid(line.data(), static_cast<gssize>(line.size()));
  std::string text(valid);
  g_free(valid);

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
  // mapping megabytes of it would only cost time.
  if (word.size() > kLongestWord) {
    cmd.word = std::move(word);
    return cmd;
  }
  gchar* upper = g_utf8_strup(word.data(), static_cast<gssize>(word.size()));
  cmd.word = upper;
  g_free(upper);
  return cmd;
}

}  // namespace sonvane
