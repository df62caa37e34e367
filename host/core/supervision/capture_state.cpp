/*
 * Converts capture states between JSON text and CaptureState: input that does not fit the expected
 * shape gives nothing, while output is produced even from text with broken encoding.
 */
#include "core/supervision/capture_state.hpp"

#include <initializer_list>

#include <nlohmann/json.hpp>

namespace tracelux {

namespace {
bool oneOf(const std::string& v, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed)
        if (v == a) return true;
    return false;
}
}  // namespace

std::optional<CaptureState> parseCaptureState(std::string_view json) {
    // The false turns a syntax error into a discarded value instead of an exception.
    auto j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto route = text("route"), state = text("state"), reason = text("reason");
    // All three are required: an object with only route "input" and state "lost" gives nothing,
    // while an empty reason passes.
    if (!route || !state || !reason) return std::nullopt;
    // "none"/"idle": the helper captures nothing (started idle, or stopped).
    if (!oneOf(*route, {"system", "input", "none"})) return std::nullopt;
    if (!oneOf(*state, {"running", "lost", "rebuilding", "fallback", "idle"})) return std::nullopt;
    return CaptureState{*route, *state, *reason};
}

std::string captureStateJson(const CaptureState& s) {
    nlohmann::json j{{"route", s.route}, {"state", s.state}, {"reason", s.reason}};
    // Invalid UTF-8 becomes the replacement character; the default handler would throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tracelux
