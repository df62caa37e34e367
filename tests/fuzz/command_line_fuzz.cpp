// The helper's command reader and parser: any bytes, cut anywhere.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <glib.h>

#include "command_line.hpp"
#include "line_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sonvane::LineReader reader;
  std::size_t lines = 0;
  auto onLine = [&](std::string_view line) {
    ++lines;
    if (auto cmd = sonvane::parseCommandLine(line)) {
      // What comes out is valid UTF-8 and trimmed.
      if (!g_utf8_validate(cmd->trimmed.data(), static_cast<gssize>(cmd->trimmed.size()), nullptr)) __builtin_trap();
      if (cmd->trimmed.empty() || cmd->word.empty()) __builtin_trap();
      if (cmd->argument && sonvane::trimBlanks(*cmd->argument) != *cmd->argument) __builtin_trap();
    }
  };
  // Fed in two parts cut at a point taken from the data.
  const std::size_t cut = size ? data[0] % (size + 1) : 0;
  reader.feed(bytes.substr(0, cut), onLine);
  reader.feed(bytes.substr(cut), onLine);
  reader.finish(onLine);
  return 0;
}
