// Finding, starting and talking to the capture helper.
#pragma once

#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "core/events.hpp"

namespace tracelux {

// Adds `tap_cmd` to the table.
void registerHelperCommands(CommandTable& table, AppState& app);

// Locates and starts the helper and its two relays. Never fails start-up: a
// missing or unstartable helper is reported on standard error.
void startCaptureHelper(AppState& app, EventSink& events);

}  // namespace tracelux
