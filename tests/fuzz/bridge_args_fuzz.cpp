// The bridge's messages from the page: any text as a message, answered
// through the command table's checking.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/bridge/page_bridge.hpp"

namespace {
const tracelux::CommandTable& table() {
    // Built on the first call and reused for every later input; it is never deleted, so no
    // destructor runs at exit.
    static tracelux::CommandTable* t = [] {
        auto* t = new tracelux::CommandTable;
        using tracelux::ArgType;
        auto ok = [](const tracelux::Json&) -> tracelux::CommandResult { return tracelux::Json(nullptr); };
        t->add({"helper_line", {{"line", ArgType::String}}, ok});
        t->add({"many",
                {{"n", ArgType::Number}, {"b", ArgType::Boolean}, {"o", ArgType::Object}, {"a", ArgType::Array}},
                ok});
        t->add({"none", {}, ok});
        tracelux::registerWindowCommands(*t, [](bool) { return true; });
        return t;
    }();
    return *t;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    const tracelux::BridgeReply reply = tracelux::answerMessage(table(), message);
    // With exceptions off, text that does not parse comes back as a discarded value, which traps
    // here. Replies that are not ok go unchecked.
    if (reply.ok && tracelux::Json::parse(reply.text, nullptr, false).is_discarded()) __builtin_trap();
    return 0;
}
