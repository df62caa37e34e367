/*
 * Renders a CaptureState as one line of compact JSON; bytes that are not UTF-8 become U+FFFD
 * instead of throwing.
 */
#include "capture_state.hpp"

#include <nlohmann/json.hpp>

namespace sonvane {

namespace {
constexpr std::string_view kPrefix = "@STATE ";

}  // namespace

std::string stateLine(const CaptureState& s) {
  nlohmann::json j{{"route", s.route}, {"state", s.state}, {"reason", s.reason}};
  return std::string(kPrefix) + j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace sonvane
