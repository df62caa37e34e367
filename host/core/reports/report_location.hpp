// Where a bug report is saved: the desktop folder that the user's XDG
// user-dirs settings name, else a private folder under the XDG state home.
#pragma once

#include <string>
#include <string_view>

namespace tracelux::report {

// The folder named by `key` (XDG_DESKTOP_DIR, XDG_DOCUMENTS_DIR ...) in the
// text of a user-dirs.dirs file ("$HOME/..." or an absolute path,
// double-quoted, backslash escapes undone, trailing slashes removed; the last
// well-formed line counts). Empty when there is no such line, or when it names
// the home folder itself (the folder turned off).
std::string userDirFromText(std::string_view text, std::string_view key, std::string_view home);

// A small file's whole text; empty when it cannot be read.
std::string readSmallFile(const std::string& path);

// The text of the user's user-dirs.dirs ($XDG_CONFIG_HOME, else
// home + "/.config"); empty when there is none.
std::string userDirsText(const std::string& home);

// The desktop folder: userDirFromText with XDG_DESKTOP_DIR.
std::string desktopFromUserDirs(std::string_view text, std::string_view home);

// The folder the program keeps reports in when there is no desktop folder:
// $XDG_STATE_HOME/tracelux/reports, or ~/.local/state/tracelux/reports when
// XDG_STATE_HOME is unset, empty or not absolute.
std::string fallbackReportFolder(std::string_view home, const char* xdgStateHome);

struct ReportFolder {
    std::string path;  // the folder, without a trailing slash; empty on failure
    int error = 0;     // errno when the fallback folder could not be made
};

// Reads $XDG_CONFIG_HOME/user-dirs.dirs (or ~/.config/user-dirs.dirs); uses
// the desktop folder it names when that is an existing folder. Otherwise
// creates the fallback folder (missing parts with mode 0700) and makes sure
// it is rwx------.
ReportFolder chooseReportFolder(const std::string& home);

}  // namespace tracelux::report
