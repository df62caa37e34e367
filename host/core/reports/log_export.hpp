// The measurement-log export command.
//
//   export_log {csv} -> {path}
//       Writes the page's CSV text to TRACELUX-log-<local time>.csv (never over
//       an existing file: see report::writeReportFile) in the
//       user's documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs, else
//       ~/Documents; created when missing), shows it in the file manager (not
//       waited for) and answers the path.
//   export_spectrum {csv} -> {path}
//       The same for the spectrum's CSV, as TRACELUX-spectrum-<local time>.csv.
//   export_png {name, png} -> {path}
//       Writes a picture of the page (png: a "data:image/png;base64," address,
//       as a canvas gives it) to TRACELUX-<name>-<local time>.png in the same
//       folder, the same way; name is 1 to 24 of a-z and '-'. Anything that is
//       not a PNG in that form is refused with a sentence, nothing written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/bridge/commands.hpp"

namespace tracelux {

// Adds `export_log`, `export_spectrum` and `export_png` to the table.
void registerLogExportCommands(CommandTable& table);

namespace logexport {

// The documents folder from the text of a user-dirs.dirs file: the value of
// XDG_DOCUMENTS_DIR ("$HOME/..." or an absolute path, shell-quoted); home +
// "/Documents" when the text has none or an unusable one.
std::string documentsDir(std::string_view home, std::string_view userDirs);

// folder + "/TRACELUX-" + kind + "-" + stamp + ".csv"
std::string logPath(std::string_view folder, std::string_view stamp, std::string_view kind = "log");

// The bytes of a PNG from its data address ("data:image/png;base64,..."):
// strict base64 (padding as the encoder writes it, no blanks), and the bytes
// must begin with the PNG signature; nullopt otherwise.
std::optional<std::string> pngFromDataUrl(std::string_view url);

// Creates `path` and any missing parents (rwx------). Returns 0 or the errno.
int makeFolders(const std::string& path);

}  // namespace logexport
}  // namespace tracelux
