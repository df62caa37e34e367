// The helper's command reader and parser, and uids as text: any bytes, cut
// anywhere.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "command_line.hpp"
#include "common/utf8.hpp"
#include "line_reader.hpp"
#include "uid_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Any byte string round-trips as a uid, and its text is valid UTF-8.
  const std::string text = sonvane::uidText(bytes);
  if (sonvane::uidFromText(text) != bytes) __builtin_trap();
  if (!tracelux::utf8::isValid(text)) __builtin_trap();

  // A small limit, so that dropped lines are reached as well.
  sonvane::LineReader reader(size ? 1 + data[size - 1] % 64 : 16);
  std::size_t kept = 0, dropped = 0;
  auto onLine = [&](std::string_view line) {
    kept += line.size() + 1;
    if (auto cmd = sonvane::parseCommandLine(line)) {
      // What comes out is valid UTF-8 and trimmed.
      if (!tracelux::utf8::isValid(cmd->trimmed)) __builtin_trap();
      if (cmd->trimmed.empty() || cmd->word.empty()) __builtin_trap();
      using tracelux::utf8::Space;
      if (tracelux::utf8::trim(cmd->trimmed, Space::Blanks) != cmd->trimmed) __builtin_trap();
      if (cmd->argument && tracelux::utf8::trim(*cmd->argument, Space::Blanks) != *cmd->argument) __builtin_trap();
    }
  };
  auto onDropped = [&](std::size_t length) { dropped += length + 1; };
  // Fed in two parts cut at a point taken from the data.
  const std::size_t cut = size ? data[0] % (size + 1) : 0;
  reader.feed(bytes.substr(0, cut), onLine, onDropped);
  reader.feed(bytes.substr(cut), onLine, onDropped);
  reader.finish(onLine, onDropped);
  // Every byte is in a line kept or dropped (a last line has no line feed).
  if (kept + dropped != size + 1 && kept + dropped != size) __builtin_trap();
  return 0;
}
