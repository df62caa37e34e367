// The bug-report and URL-opening commands.
//
//   bug_report {note, context} -> {path, text} or {path: "", text, saveError}
//       Builds the report (system facts, the note, the page's context block,
//       the newest helper lines), writes it to the user's desktop folder (or
//       the private fallback folder, see report_location.hpp), shows it in the
//       file manager (its D-Bus ShowItems, else xdg-open on the folder; not
//       waited for) and answers the path and the text written. When it cannot
//       be saved, the answer has an empty path, the text and the reason
//       (saveError).
//   open_url {url} -> null
//       Hands an http, https or mailto URL to xdg-open, not waited for.
#pragma once

#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/bridge/commands.hpp"
#include "core/reports/report_text.hpp"

namespace tracelux {

// Adds `bug_report` and `open_url` to the table.
void registerBugReportCommands(CommandTable& table, AppState& app);

namespace report {

// Runs the system commands and reads the system files, one after another.
SystemFacts gatherSystemFacts();

// Writes `text` (rw-------) to `path`, or where a file of that name exists
// already to the first free one of numberedPath(path, 2, 3 ...): an existing
// file is never replaced. Through a temporary file in the same folder moved
// into place once complete, so the new file holds the whole text or is not
// there. Returns 0 and the name written in `written`, or the errno of the
// failure (nothing left behind).
int writeReportFile(const std::string& path, const std::string& text, std::string& written);

}  // namespace report
}  // namespace tracelux
