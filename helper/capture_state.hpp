// The machine-readable route state line on standard error:
//   @STATE {"route":"system"|"input","state":"running"|"lost"|"rebuilding"|"fallback","reason":"..."}
// Reasons: "" (running), "no-server", "no-output", "tap-lost", "output-changed",
// "silent", "build-failed", "input-gone", "input-not-found", "input-failed".
#pragma once

#include <string>

namespace sonvane {

struct CaptureState {
  std::string route, state, reason;
};

// The line without its line feed.
std::string stateLine(const CaptureState& s);

}  // namespace sonvane
