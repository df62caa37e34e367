#include "core/reports/bug_report.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <tracelux/build_config.h>

#include "common/posix_io.hpp"
#include "common/utf8.hpp"
#include "core/reports/opener.hpp"
#include "core/os_error.hpp"
#include "core/reports/report_location.hpp"

namespace tracelux {

namespace report {

namespace {

// A small file's text, when it is UTF-8.
std::string readTextFile(const char* path) {
    std::string text = readSmallFile(path);
    return utf8::isValid(text) ? text : std::string();
}

}  // namespace

namespace {

// Moves `from` to `to` unless `to` exists (EEXIST then). Where the file
// system cannot rename without replacing, a hard link does the same.
int moveWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

CommandResult bugReport(AppState& app, const std::string& note, const std::string& context) {
    SystemFacts facts = gatherSystemFacts();
    facts.soundServer = app.helperLog.server();
    const std::string log = helperLogText(app.helperLog.newest(kHelperLinesInReport));
    std::string text = buildReportText(TRACELUX_VERSION, facts, note, context, log);

    // A report that cannot be saved is still answered, with the reason, so
    // that the page can show it for copying or mailing.
    auto unsaved = [&text](const std::string& reason) {
        Json result = Json::object();
        result["path"] = "";
        result["text"] = text;
        result["saveError"] = reason;
        return result;
    };
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/' || !utf8::isValid(home)) return unsaved("no HOME");
    ReportFolder folder = chooseReportFolder(home);
    if (folder.path.empty()) return unsaved(systemErrorText(folder.error));
    if (!utf8::isValid(folder.path)) return unsaved("the report folder's name is not UTF-8");
    std::string path;
    if (int err = writeReportFile(reportPath(folder.path, facts.stamp), text, path))
        return unsaved(systemErrorText(err));

    Json result = Json::object();
    result["path"] = path;
    result["text"] = text;
    return result;
}

constexpr const char* kNoMailProgram = "no mail program is set up on this desktop";

CommandResult openUrl(const std::string& url) {
    if (!isOpenableUrl(url)) return CommandError{refusedUrlText(url)};
    // Without a mail program the opener shows nothing, or a browser; that is
    // said instead. (A desktop without xdg-mime is not asked.)
    if (urlScheme(url) == "mailto" && !findOnPath("xdg-mime").empty() &&
        runAndCapture("xdg-mime", {"query", "default", "x-scheme-handler/mailto"}).empty())
        return CommandError{kNoMailProgram};
    // An opener without a browser (or mail program) to hand the URL to fails
    // at once: that is said, not left for the user to wonder.
    int failed = 0;
    if (int err = spawnDetached({{"xdg-open", {url}}}, kOpenerWatch, &failed))
        return CommandError{err == ENOENT ? std::string("no xdg-open found to open it with") : systemErrorText(err)};
    if (failed != 0) return CommandError{openerFailureText(failed)};
    return Json(nullptr);
}

}  // namespace

SystemFacts gatherSystemFacts() {
    SystemFacts f;
    // One reading of the clock for both, so that they always agree.
    const std::time_t now = currentTime();
    f.generated = localTimeText(now, kGeneratedFormat);
    f.stamp = localTimeText(now, kStampFormat);
    std::string osRelease = readTextFile("/etc/os-release");
    if (osRelease.empty()) osRelease = readTextFile("/usr/lib/os-release");
    f.osName = utf8::trim(prettyNameFromOsRelease(osRelease), utf8::Space::WhiteSpace);
    f.kernel = runAndCapture("uname", {"-r"});
    f.model = utf8::trim(readTextFile("/sys/class/dmi/id/product_name"), utf8::Space::WhiteSpace);
    return f;
}

int writeReportFile(const std::string& path, const std::string& text, std::string& written) {
    written.clear();
    // Written beside the target under a temporary name and moved into place
    // once complete: a full disk leaves no file, never a short or empty one.
    std::string tmp = path + ".XXXXXX";
    posix::UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (!fd.valid()) return errno;
    // Reports and logs hold device names and the helper's log: the user's alone.
    int err = ::fchmod(fd.get(), 0600) != 0 ? errno : 0;
    if (err == 0) err = posix::writeAll(fd.get(), text.data(), text.size());
    if (err == 0 && ::fsync(fd.get()) != 0 && errno != EINVAL) err = errno;
    // A failed close can be the first news of a failed write (a full disk on NFS).
    if (::close(fd.release()) != 0 && err == 0 && errno != EINTR) err = errno;
    // Never over a file that is there (two reports in one second): the first
    // free name of path, "path 2", "path 3" ..., taken in one step each.
    for (int n = 1; err == 0 && n <= kMaxNumberedName; ++n) {
        const std::string target = numberedPath(path, n);
        const int moved = moveWithoutReplacing(tmp, target);
        if (moved == 0) {
            written = target;
            return 0;
        }
        if (moved != EEXIST) err = moved;
        if (n == kMaxNumberedName) err = EEXIST;
    }
    ::unlink(tmp.c_str());
    return err;
}

}  // namespace report

void registerBugReportCommands(CommandTable& table, AppState& app) {
    table.add(Command{
        "bug_report",
        {{"note", ArgType::String}, {"context", ArgType::String}},
        [&app](const Json& a) {
            return report::bugReport(app, a["note"].get<std::string>(), a["context"].get<std::string>());
        },
    });
    table.add(Command{
        "open_url",
        {{"url", ArgType::String}},
        [](const Json& a) { return report::openUrl(a["url"].get<std::string>()); },
        /*waits=*/true,
    });
}

}  // namespace tracelux
