/*
 * Saves CSV texts and PNG pictures sent by the page as time-stamped files in the user's documents
 * folder. All three commands end in exportFile, which finds the folder, creates it if needed, and
 * leaves the writing and the choice of a free name to report::writeReportFile. Pictures are
 * checked and decoded before that, so a refused one creates neither folder nor file. Failures come
 * back as command errors; success answers the path really written, which can differ from the one
 * asked for.
 */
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
#include "core/reports/picture_export.hpp"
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
    // Makes each parent before its child: "/a/b" tries "/a", then "/a/b". Starting at 1 skips the
    // leading '/', which would give an empty name that mkdir refuses.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        // New folders are the user's alone (they hold the logs); existing ones keep their modes.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    // EEXIST above also covers a plain file of that name, so the end result is checked. stat
    // follows links, so a link to a folder is accepted.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::optional<std::string> pngFromDataUrl(std::string_view url) {
    constexpr std::string_view kPrefix = "data:image/png;base64,";
    if (url.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    std::string out;
    // An address with nothing after the prefix is refused before decoding.
    if (url.size() == kPrefix.size() || !picture::decodeBase64(url.substr(kPrefix.size()), out)) return std::nullopt;
    constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
    // Fewer than eight decoded bytes fail here as well, since substr then returns a shorter text.
    // Only the signature is compared, not the rest of the picture.
    if (out.substr(0, kSignature.size()) != kSignature) return std::nullopt;
    return out;
}

namespace {

// Writes `bytes` into the documents folder as TRACELUX-<kind>-<stamp><ext>.
CommandResult exportFile(std::string_view kind, std::string_view ext, const std::string& bytes) {
    const char* home = std::getenv("HOME");
    // The null test must come first, because the later ones read the text.
    if (home == nullptr || *home == '\0' || !utf8::isValid(home)) return CommandError{"no HOME"};
    std::string folder = documentsDir(home, report::userDirsText(home));
    if (int err = makeFolders(folder)) return CommandError{systemErrorText(err)};
    const std::string stamp = report::localTimeText(report::currentTime(), report::kStampFormat);
    std::string path;
    // The name handed over is a wish: if it is taken, a numbered one is used, and `path` receives
    // the result.
    if (int err = report::writeReportFile(folder + "/TRACELUX-" + std::string(kind) + "-" + stamp + std::string(ext),
                                          bytes, path))
        return CommandError{systemErrorText(err)};
    Json result = Json::object();
    result["path"] = path;
    return result;
}

CommandResult exportCsv(const std::string& csv, std::string_view kind) { return exportFile(kind, ".csv", csv); }

// The name becomes part of the file name; without '/' or '.', it can change neither the folder nor
// the extension.
bool isPictureName(const std::string& name) {
    if (name.empty() || name.size() > 24) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
    return true;
}

// The name is checked first, so a bad one is refused without decoding the picture.
CommandResult exportPng(const std::string& name, const std::string& url) {
    if (!isPictureName(name)) return CommandError{"export_png: a name is 1 to 24 of a-z and '-'"};
    auto png = pngFromDataUrl(url);
    if (!png) return CommandError{"export_png: not a PNG picture (a data:image/png;base64 address)"};
    return exportFile(name, ".png", *png);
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
    table.add(Command{
        "export_png",
        {{"name", ArgType::String}, {"png", ArgType::String}},
        [](const Json& a) { return logexport::exportPng(a["name"].get<std::string>(), a["png"].get<std::string>()); },
    });
}

}  // namespace tracelux
