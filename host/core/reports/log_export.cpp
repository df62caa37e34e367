#include "core/reports/log_export.hpp"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "common/utf8.hpp"
#include "core/reports/bug_report.hpp"
#include "core/os_error.hpp"
#include "core/reports/report_location.hpp"
#include "core/reports/report_text.hpp"

namespace tracelux {

namespace logexport {

std::string documentsDir(std::string_view home, std::string_view userDirs) {
    std::string dir = report::userDirFromText(userDirs, "XDG_DOCUMENTS_DIR", home);
    // None, or the home folder itself (a desktop's way of saying "none"):
    // keep the log out of the home folder's top.
    return dir.empty() ? std::string(home) + "/Documents" : dir;
}

std::string logPath(std::string_view folder, std::string_view stamp, std::string_view kind) {
    return std::string(folder) + "/TRACELUX-" + std::string(kind) + "-" + std::string(stamp) + ".csv";
}

int makeFolders(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        // New folders are the user's alone (they hold the logs); existing ones keep their modes.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

namespace {

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

CommandResult exportCsv(const std::string& csv, std::string_view kind) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0' || !utf8::isValid(home)) return CommandError{"no HOME"};
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    std::string cfgDir = cfg != nullptr && cfg[0] == '/' ? cfg : std::string(home) + "/.config";
    std::string folder = documentsDir(home, readSmallFile(cfgDir + "/user-dirs.dirs"));
    if (int err = makeFolders(folder)) return CommandError{systemErrorText(err)};
    std::string path;
    if (int err = report::writeReportFile(
            logPath(folder, report::localTimeText(report::currentTime(), report::kStampFormat), kind), csv, path))
        return CommandError{systemErrorText(err)};
    Json result = Json::object();
    result["path"] = path;
    return result;
}

}  // namespace
}  // namespace logexport

void registerLogExportCommands(CommandTable& table) {
    table.add(Command{
        "export_log",
        {{"csv", ArgType::String}},
        [](const Json& a) { return logexport::exportCsv(a["csv"].get<std::string>(), "log"); },
    });
    table.add(Command{
        "export_spectrum",
        {{"csv", ArgType::String}},
        [](const Json& a) { return logexport::exportCsv(a["csv"].get<std::string>(), "spectrum"); },
    });
}

}  // namespace tracelux
