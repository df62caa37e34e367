/*
 * Defines a registration call that leaves the table and state unchanged.
 */
#include "core/bug_report.hpp"

namespace tracelux {

void registerBugReportCommands(CommandTable&, AppState&) {}

}  // namespace tracelux
