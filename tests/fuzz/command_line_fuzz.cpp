// The helper's command reader and parser: any bytes, cut anywhere.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "command_line.hpp"
#include "common/utf8.hpp"
#include "line_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sonvane::LineReader reader;
  std::size_t lines = 0;
  auto onLine = [&](std::string_view line) {
    ++lines;
    if (auto cmd = sonvane::parseCommandLine(line)) {
      // What comes out is valid UTF-8 and trimmed.
      if (!tracelux::utf8::isValid(cmd->trimmed)) __builtin_trap();
      if (cmd->trimmed.empty() || cmd->word.empty()) __builtin_trap();
      using tracelux::utf8::Space;
      if (tracelux::utf8::trim(cmd->trimmed, Space::Blanks) != cmd->trimmed) __builtin_trap();
      if (cmd->argument && tracelux::utf8::trim(*cmd->argument, Space::Blanks) != *cmd->argument) __builtin_trap();
    }
  };
  // Fed in two parts cut at a point taken from the data.
  const std::size_t cut = size ? data[0] % (size + 1) : 0;
  reader.feed(bytes.substr(0, cut), onLine);
  reader.feed(bytes.substr(cut), onLine);
  reader.finish(onLine);
  return 0;
}
