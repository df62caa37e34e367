// "Show in folder": the file manager shows a saved file (a bug report, an
// exported log) when the user asks for it, never on its own.
#pragma once

#include <string>

#include "core/bridge/commands.hpp"

namespace tracelux {

// Adds `show_in_folder` (argument `path`) to the table.
void registerShowInFolderCommand(CommandTable& table);

namespace report {

// Asks the desktop's file manager to show the file selected (waiting up to a
// few seconds for its answer), or failing that starts the opener on the
// folder that holds it. Returns the empty text, or why nothing could be shown.
std::string showInFolder(const std::string& path);

}  // namespace report
}  // namespace tracelux
