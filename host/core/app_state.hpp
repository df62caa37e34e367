// The host's shared states, created empty at start-up and owned for the whole
// run. Each has its own lock; no code holds both.
#pragma once

#include "core/supervision/capture_state.hpp"
#include "core/supervision/helper_io.hpp"
#include "core/supervision/helper_log.hpp"

namespace tracelux {

struct AppState {
    HelperIo helperIo;
    HelperLog helperLog;
    StateMemory captureState;
};

}  // namespace tracelux
