// The log export's folder rules and the command through the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/reports/log_export.hpp"

namespace tracelux {
namespace {

using logexport::documentsDir;

// documentsDir takes the home folder and the text of user-dirs.dirs, so the cases need no files.
TEST(LogExport, DocumentsFolderFromUserDirs) {
    struct Case {
        const char* text;
        const char* want;
    };
    // The fallback is Documents under home: it applies when the entry is absent, relative, or
    // names the home folder itself. Otherwise $HOME is expanded, escaped quotes are unescaped, and
    // a trailing slash or carriage return is dropped, so "$HOME/My \"Docs\"/" becomes /home/u/My
    // "Docs". With two entries the later one wins.
    const Case cases[] = {
        {"", "/home/u/Documents"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/u/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"/\"\r\n", "/home/u/My \"Docs\""},
        {"XDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/u/Documents"},
        {"XDG_DOCUMENTS_DIR=relative\n", "/home/u/Documents"},
        {"XDG_DOCUMENTS_DIR=\"docs\"\n", "/home/u/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", "/home/u/b"},
    };
    for (const Case& c : cases) EXPECT_EQ(documentsDir("/home/u", c.text), c.want) << c.text;
}

TEST(LogExport, PngFromItsDataAddress) {
    using logexport::pngFromDataUrl;
    // The eight bytes that start every PNG. The length is passed explicitly, as it is below where
    // the expected bytes contain zeros.
    const std::string sig("\x89PNG\r\n\x1a\n", 8);
    struct Case {
        const char* url;
        std::optional<std::string> want;
    };
    // Each group of four characters gives three bytes, less one for each "=". The first case has
    // 12 characters and one "=", so 9 - 1 = 8 bytes, just the signature; the third has 16 and two,
    // so 12 - 2 = 10. The prefix must match and the decoded bytes must begin with the signature.
    const Case cases[] = {
        {"data:image/png;base64,iVBORw0KGgo=", sig},
        {"data:image/png;base64,iVBORw0KGgoA", sig + std::string(1, '\0')},
        {"data:image/png;base64,iVBORw0KGgoAAA==", sig + std::string(2, '\0')},
        {"data:image/png;base64,iVBORw0KGgoAAA=", std::nullopt},  // not whole groups
        {"data:image/png;base64,iVBORw0KGg=o", std::nullopt},     // "=" inside
        {"data:image/png;base64,iVBO=w0KGgo=", std::nullopt},     // "=" in an early group
        {"data:image/png;base64,iVBO Rw0KGgo", std::nullopt},     // a blank
        {"data:image/jpeg;base64,iVBORw0KGgo=", std::nullopt},
        {"data:image/png;base64,", std::nullopt},
        {"data:image/png;base64,R0lGODlhAAAA", std::nullopt},  // a GIF
        {"iVBORw0KGgo=", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pngFromDataUrl(c.url), c.want) << c.url;
}

TEST(LogExport, CommandWritesIntoTheDocumentsFolder) {
    namespace fs = std::filesystem;
    // The process id keeps parallel runs apart, and the removal clears what an earlier run with
    // the same id may have left.
    fs::path home = fs::temp_directory_path() / ("log-export-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "cfg");
    std::ofstream(home / "cfg" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs/Logs\"\n";
    // HOME and PATH are copied before they are replaced, since setenv may invalidate what getenv
    // returned.
    const char* oldHome = std::getenv("HOME");
    std::string keepHome = oldHome ? oldHome : "";
    const char* oldPath = std::getenv("PATH");
    std::string keepPath = oldPath ? oldPath : "";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);
    ::setenv("PATH", "/nonexistent", 1);  // nothing to reveal with

    CommandTable table;
    registerLogExportCommands(table);
    CommandResult r = table.dispatch("export_log", Json{{"csv", "time_s,x\n0.1,1\n"}});
    // The text after << is evaluated only when the assertion fails, so std::get does not throw on
    // a good result.
    ASSERT_TRUE(std::holds_alternative<Json>(r)) << std::get<CommandError>(r).text;
    std::string path = std::get<Json>(r)["path"].get<std::string>();
    EXPECT_EQ(fs::path(path).parent_path(), home / "Docs" / "Logs");
    // rfind with position 0 can match only at the start, which makes it a prefix test. The rest of
    // the name is left open.
    EXPECT_EQ(fs::path(path).filename().string().rfind("TRACELUX-log-", 0), 0u);
    EXPECT_EQ(fs::path(path).extension(), ".csv");
    std::ifstream in(path);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "time_s,x\n0.1,1\n");
    // Logs hold device names: private, and so are the folders made for them.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Neither folder existed before the export, so both modes come from the command and not from
    // this test's setup.
    EXPECT_EQ(fs::status(home / "Docs").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(home / "Docs" / "Logs").permissions() & fs::perms::all, fs::perms::owner_all);

    // A file where the folder should be: the system's text, nothing written.
    std::ofstream(home / "cfg" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/cfg/user-dirs.dirs/x\"\n";
    // The same table follows the rewritten setting, so the folder is worked out at each export and
    // not at registration. Error 20 is ENOTDIR on Linux: a path runs through a regular file.
    r = table.dispatch("export_log", Json{{"csv", "x"}});
    ASSERT_TRUE(std::holds_alternative<CommandError>(r));
    EXPECT_EQ(std::get<CommandError>(r).text, "Not a directory (os error 20)");

    EXPECT_TRUE(std::holds_alternative<CommandError>(table.dispatch("export_log", Json{{"csv", 1}})));

    // A picture beside it: the PNG's bytes, under its name; anything else refused, nothing written.
    std::ofstream(home / "cfg" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs/Logs\"\n";
    // These are the signature and two zero bytes, with no header or image data. That is enough for
    // this command, which does not ask for a complete PNG.
    r = table.dispatch("export_png", Json{{"name", "response"}, {"png", "data:image/png;base64,iVBORw0KGgoAAA=="}});
    ASSERT_TRUE(std::holds_alternative<Json>(r)) << std::get<CommandError>(r).text;
    path = std::get<Json>(r)["path"].get<std::string>();
    EXPECT_EQ(fs::path(path).parent_path(), home / "Docs" / "Logs");
    EXPECT_EQ(fs::path(path).filename().string().rfind("TRACELUX-response-", 0), 0u);
    EXPECT_EQ(fs::path(path).extension(), ".png");
    std::ifstream png(path, std::ios::binary);
    std::stringstream bytes;
    bytes << png.rdbuf();
    // The explicit length of 10 keeps the two zero bytes, which would otherwise end the literal
    // early.
    EXPECT_EQ(bytes.str(), std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    // Counts the entries afresh on each call. Equal counts before and after the refusals show that
    // no file, not even a partial one, was left behind.
    const auto files = [&] { return std::distance(fs::directory_iterator(home / "Docs" / "Logs"), {}); };
    const auto before = files();
    // One fault per case: a name that would climb out of the folder, an empty name, and a media
    // type other than PNG.
    for (const Json& bad : {Json{{"name", "../x"}, {"png", "data:image/png;base64,iVBORw0KGgoAAA=="}},
                            Json{{"name", ""}, {"png", "data:image/png;base64,iVBORw0KGgoAAA=="}},
                            Json{{"name", "response"}, {"png", "data:text/plain;base64,iVBORw0KGgo="}}}) {
        EXPECT_TRUE(std::holds_alternative<CommandError>(table.dispatch("export_png", bad))) << bad.dump();
    }
    EXPECT_EQ(files(), before);
    ::unsetenv("XDG_CONFIG_HOME");
    if (oldHome) ::setenv("HOME", keepHome.c_str(), 1);
    if (oldPath) ::setenv("PATH", keepPath.c_str(), 1);
    fs::remove_all(home);
}

}  // namespace
}  // namespace tracelux
