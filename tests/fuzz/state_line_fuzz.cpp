// The state lines: the protocol's reader on any text, and its writer read
// back by it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/helper_protocol.hpp"

using namespace tracelux::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto s = parseState(text)) {
        // The fields are compared, not the text, so key order and spacing in the input may differ
        // from what the writer gives.
        auto again = parseState(stateJson(*s));
        if (!again || again->route != s->route || again->state != s->state || again->reason != s->reason)
            __builtin_trap();
    }
    // Three texts from the input, through the writer.
    std::string parts[3];
    int k = 0;
    for (char c : text) {
        // Only the first two bars split: "a|b|c|d" gives "a", "b" and "c|d". With fewer bars the
        // later parts stay empty.
        if (c == '|' && k < 2)
            ++k;
        else
            parts[k].push_back(c);
    }
    const std::string line = stateLine({parts[0], parts[1], parts[2]});
    const Line read = classifyLine(line);
    if (read.kind != LineKind::State || line.find('\n') != std::string::npos) __builtin_trap();
    auto back = parseState(read.payload);
    // The reader must accept exactly these routes and states, whatever bytes the reason holds:
    // "input|lost|x" has to read back, "input|paused|x" has to be refused.
    const bool known = (parts[0] == "system" || parts[0] == "input" || parts[0] == "none") &&
                       (parts[1] == "running" || parts[1] == "lost" || parts[1] == "rebuilding" ||
                        parts[1] == "fallback" || parts[1] == "idle");
    if (known != back.has_value()) __builtin_trap();
    return 0;
}
