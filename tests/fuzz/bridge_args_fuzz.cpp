// The bridge's command checking: any command name and argument text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/commands.hpp"

namespace {
const tracelux::CommandTable& table() {
  static tracelux::CommandTable* t = [] {
    auto* t = new tracelux::CommandTable;
    using tracelux::ArgType;
    auto ok = [](const tracelux::Json&) -> tracelux::CommandResult { return tracelux::Json(nullptr); };
    t->add({"tap_cmd", {{"line", ArgType::String}}, ok});
    t->add({"many", {{"n", ArgType::Number}, {"b", ArgType::Boolean}, {"o", ArgType::Object},
                     {"a", ArgType::Array}}, ok});
    t->add({"none", {}, ok});
    return t;
  }();
  return *t;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto nl = text.find('\n');
  const std::string_view name = nl == std::string_view::npos ? std::string_view("tap_cmd") : text.substr(0, nl);
  const std::string_view args = nl == std::string_view::npos ? text : text.substr(nl + 1);
  (void)table().dispatchText(name, args);
  return 0;
}
