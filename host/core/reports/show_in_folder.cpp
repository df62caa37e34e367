#include "core/reports/show_in_folder.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "common/utf8.hpp"
#include "core/os_error.hpp"
#include "core/reports/opener.hpp"
#include "core/reports/report_text.hpp"

namespace tracelux {

namespace report {

std::string showInFolder(const std::string& path) {
    if (path.empty() || path[0] != '/' || !utf8::isValid(path)) return "not a file's full path: " + path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return systemErrorText(errno);
    std::string folder = path.substr(0, path.rfind('/'));
    if (folder.empty()) folder = "/";
    // The file manager's own interface selects the file; it answers at once
    // when it runs (or is started by the bus), and fails when there is none.
    const int shown =
        runForStatus("gdbus", {"call", "--session", "--timeout", "5", "--dest", "org.freedesktop.FileManager1",
                               "--object-path", "/org/freedesktop/FileManager1", "--method",
                               "org.freedesktop.FileManager1.ShowItems", "['" + fileUri(path) + "']", "''"});
    if (shown == 0) return {};
    // The opener may run a file manager until it is closed: never waited for.
    int failed = 0;
    if (int err = spawnDetached({{"xdg-open", {folder}}}, kOpenerWatch, &failed)) {
        return err == ENOENT ? std::string("no file manager and no xdg-open found") : systemErrorText(err);
    }
    if (failed != 0) return "no file manager: " + openerFailureText(failed);
    return {};
}

}  // namespace report

void registerShowInFolderCommand(CommandTable& table) {
    table.add(Command{
        "show_in_folder",
        {{"path", ArgType::String}},
        [](const Json& a) -> CommandResult {
            std::string err = report::showInFolder(a["path"].get<std::string>());
            if (!err.empty()) return CommandError{err};
            return Json(nullptr);
        },
        /*waits=*/true,
    });
}

}  // namespace tracelux
