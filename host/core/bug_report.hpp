// The bug-report and URL-opening commands.
#pragma once

#include "core/app_state.hpp"
#include "core/commands.hpp"

namespace tracelux {

// Adds `bug_report` and `open_url` to the table.
void registerBugReportCommands(CommandTable& table, AppState& app);

}  // namespace tracelux
