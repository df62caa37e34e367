// The machine-readable route state line on standard error:
//   @STATE {"reason":"...","route":R,"state":S}   (members in any order)
// route: "system", "input" or "none" (no route chosen: STOP, or --idle)
// state: "running", "lost" (not capturing; tried again every second),
//        "rebuilding" (capture was lost; starting it again), "fallback" (the
//        system route stands in for an input that is not there), "idle"
// reason: "" (running, idle), "no-server", "start-failed", "capture-lost",
//        "input-gone", "input-not-found", "input-failed".
#pragma once

#include <string>

namespace sonvane {

struct CaptureState {
  std::string route, state, reason;
};

// The line without its line feed.
std::string stateLine(const CaptureState& s);

}  // namespace sonvane
