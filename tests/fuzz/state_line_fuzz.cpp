// The state lines: the host's parser on any text, and the helper's writer
// read back by it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "capture_state.hpp"
#include "core/supervision/capture_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto s = tracelux::parseCaptureState(text)) {
    auto again = tracelux::parseCaptureState(tracelux::captureStateJson(*s));
    if (!again || again->route != s->route || again->state != s->state) __builtin_trap();
  }
  // Three texts from the input, through the helper's writer.
  std::string parts[3];
  int k = 0;
  for (char c : text) {
    if (c == '|' && k < 2) ++k;
    else parts[k].push_back(c);
  }
  const std::string line = sonvane::stateLine({parts[0], parts[1], parts[2]});
  if (line.rfind("@STATE ", 0) != 0 || line.find('\n') != std::string::npos) __builtin_trap();
  auto back = tracelux::parseCaptureState(std::string_view(line).substr(7));
  const bool known = (parts[0] == "system" || parts[0] == "input") &&
                     (parts[1] == "running" || parts[1] == "lost" || parts[1] == "rebuilding" || parts[1] == "fallback");
  if (known != back.has_value()) __builtin_trap();
  return 0;
}
