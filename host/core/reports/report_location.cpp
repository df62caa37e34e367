/*
 * Finds the folder for a bug report and reads folder entries out of user-dirs.dirs text.
 * chooseReportFolder loads that text, takes the desktop folder it names if that exists, and
 * otherwise creates a private fallback folder. A settings file that cannot be read gives empty
 * text, which parses to no folder, so it leads to the fallback and not to an error.
 */
#include "core/reports/report_location.hpp"

#include "core/reports/report_text.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tracelux::report {

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined counts as none.
bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A lone "/" is kept, because empty text would mean that there is no folder.
std::string withoutTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Creates `path` and its missing parents with mode 0700. Returns 0 or errno.
int makeFolders(const std::string& path) {
    // Searching from pos + 1 steps over the leading slash: "/a/b" makes "/a" first, then "/a/b"
    // when no further slash is found and substr takes the whole path.
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (part.empty()) continue;
        // EEXIST is also what mkdir reports for a plain file of that name, hence the check for a
        // folder after the loop.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return isDirectory(path) ? 0 : ENOTDIR;
}

}  // namespace

std::string userDirFromText(std::string_view text, std::string_view key, std::string_view home) {
    std::string found;
    forEachLine(text, [&](std::string_view line) {
        std::size_t i = line.find_first_not_of(" \t");
        if (i == std::string_view::npos || line.substr(i, key.size()) != key) return true;
        // Only blanks may stand between the key and '=', so a longer name that merely begins with
        // `key` is passed over.
        i = line.find_first_not_of(" \t", i + key.size());
        if (i == std::string_view::npos || line[i] != '=') return true;
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string_view::npos || line[i] != '"') return true;
        ++i;
        std::string value;
        // "$HOME" has to end at a slash, the closing quote or the line's end; "$HOMEWORK/x" is not
        // taken for the home folder and its line is skipped.
        if (line.substr(i, 5) == "$HOME" && (i + 5 >= line.size() || line[i + 5] == '/' || line[i + 5] == '"')) {
            value = std::string(home);
            i += 5;
        } else if (i >= line.size() || line[i] != '/') {
            return true;  // neither relative to $HOME nor absolute
        }
        bool closed = false;
        for (; i < line.size(); ++i) {
            char c = line[i];
            if (c == '"') {
                closed = true;
                break;
            }
            // The character after a backslash is taken as it is, so an escaped quote does not
            // close the value.
            if (c == '\\' && i + 1 < line.size()) c = line[++i];
            value += c;
        }
        if (closed) found = value;  // the last valid line counts
        return true;
    });
    if (found.empty()) return {};
    found = withoutTrailingSlashes(found);
    // Both sides lose their trailing slashes before they are compared, so "$HOME/" is recognized
    // as the home folder too.
    if (found == withoutTrailingSlashes(std::string(home))) return {};
    return found;
}

std::string desktopFromUserDirs(std::string_view text, std::string_view home) {
    return userDirFromText(text, "XDG_DESKTOP_DIR", home);
}

std::string fallbackReportFolder(std::string_view home, const char* xdgStateHome) {
    std::string base;
    if (xdgStateHome && xdgStateHome[0] == '/')
        base = withoutTrailingSlashes(xdgStateHome);
    else
        base = withoutTrailingSlashes(std::string(home)) + "/.local/state";
    // With a base of "/" the result would begin with two slashes.
    if (base == "/") base.clear();
    return base + "/tracelux/reports";
}

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string userDirsText(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return readSmallFile(((config && config[0] == '/') ? std::string(config) : home + "/.config") + "/user-dirs.dirs");
}

ReportFolder chooseReportFolder(const std::string& home) {
    std::string desktop = desktopFromUserDirs(userDirsText(home), home);
    if (!desktop.empty() && isDirectory(desktop)) return {desktop, 0};
    std::string folder = fallbackReportFolder(home, std::getenv("XDG_STATE_HOME"));
    // makeFolders leaves the mode of an existing folder alone, which is why chmod has to follow.
    if (int err = makeFolders(folder)) return {{}, err};
    // The folder holds the helper's log lines: private to the user.
    if (::chmod(folder.c_str(), 0700) != 0) return {{}, errno};
    return {folder, 0};
}

}  // namespace tracelux::report
