// The bug_report and open_url commands and the process starting under them,
// with recording stand-ins for the desktop's programs on PATH.
#include "core/reports/bug_report.hpp"
#include "core/reports/show_in_folder.hpp"
#include "core/reports/opener.hpp"
#include "core/reports/report_location.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace tracelux;
using namespace tracelux::report;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A temporary folder with HOME and a bin folder of stand-ins put in front of
// PATH; both variables are restored afterwards.
class Sandbox : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tracelux-bug-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        home = root / "home";
        bin = root / "bin";
        records = root / "records";
        fs::create_directories(home / "Desktop");
        fs::create_directories(bin);
        fs::create_directories(records);
        fs::create_directories(home / ".config");
        std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
        save("HOME", savedHome);
        save("PATH", savedPath);
        save("XDG_CONFIG_HOME", savedConfig);
        save("XDG_STATE_HOME", savedState);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_STATE_HOME");
        ::setenv("PATH", (bin.string() + ":" + (savedPath ? *savedPath : "/usr/bin:/bin")).c_str(), 1);
    }
    void TearDown() override {
        restore("HOME", savedHome);
        restore("PATH", savedPath);
        restore("XDG_CONFIG_HOME", savedConfig);
        restore("XDG_STATE_HOME", savedState);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A stand-in that writes its arguments, NUL-terminated, to records/<name>
    // (atomically, by rename) and exits with `status`.
    void standIn(const std::string& name, int status = 0, const std::string& extra = "") {
        fs::path script = bin / name;
        std::ofstream(script) << "#!/bin/sh\n"
                              << "out='" << (records / name).string() << "'\n"
                              << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
                              << "mv \"$out.tmp\" \"$out\"\n"
                              << extra << "exit " << status << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }

    // Polls for the record of `name` (up to 60 s on a loaded machine).
    std::vector<std::string> awaitRecord(const std::string& name) {
        const fs::path p = records / name;
        for (int i = 0; i < 6000 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> args;
        if (!fs::exists(p)) return {"(no record)"};
        std::string raw = slurp(p);
        for (std::size_t pos = 0; pos < raw.size();) {
            std::size_t end = raw.find('\0', pos);
            args.push_back(raw.substr(pos, end - pos));
            pos = end + 1;
        }
        return args;
    }

    fs::path root, home, bin, records;
    std::optional<std::string> savedHome, savedPath, savedConfig, savedState;

private:
    static void save(const char* name, std::optional<std::string>& slot) {
        if (const char* v = std::getenv(name)) slot = v;
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot)
            ::setenv(name, slot->c_str(), 1);
        else
            ::unsetenv(name);
    }
};

std::string localStamp(std::time_t t) {
    char buf[32];
    std::tm tm{};
    ::localtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Every character a shell would act on, and a few kilobytes of them.
std::string nastyText(std::size_t size) {
    std::string unit = "a b\t\"'`$(touch x);|&<>*?~\\\n%20 \xC3\xA9 ";
    std::string s;
    while (s.size() < size) s += unit;
    return s;
}

using Opener = Sandbox;
using BugReportCommand = Sandbox;

}  // namespace

TEST_F(Opener, RunAndCaptureKeepsStdoutTrimmedOnly) {
    EXPECT_EQ(runAndCapture("sh", {"-c", "printf '  out\\n\\n'; echo err >&2; exit 3"}), "out");
    EXPECT_EQ(runAndCapture("printf", {"%s|", "a b", "c"}), "a b|c|");
    EXPECT_EQ(runAndCapture("no-such-program-here", {}), "");
    EXPECT_EQ(runAndCapture("printf", {"ok\\377"}), "");  // not UTF-8
    EXPECT_EQ(runAndCapture("cat", {}), "");              // standard input is empty
    // Both streams well beyond a pipe's buffer: read to their ends, no stall.
    std::string big = runAndCapture("sh", {"-c",
                                           "head -c 300000 /dev/zero | tr '\\0' a; "
                                           "head -c 300000 /dev/zero >&2"});
    EXPECT_EQ(big, std::string(300000, 'a'));
}

TEST_F(Opener, DetachedLaunchPassesOneArgumentUntouchedAndLeavesNoChild) {
    standIn("opener");
    const std::string arg = nastyText(6000);
    ASSERT_EQ(spawnDetached({{"opener", {arg}}}), 0);
    // The intermediate child is reaped, the program belongs to someone else.
    int status;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    std::vector<std::string> got = awaitRecord("opener");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == arg) << "the argument arrived changed";
}

TEST_F(Opener, DetachedLaunchDoesNotWait) {
    // The pid file appears whole (written aside, then renamed), so it is
    // never read half written; the sleeper must not outlive the test, where
    // it would hold the test runner's output pipe open.
    const std::string pidFile = (records / "slow.pid").string();
    standIn("slow", 0,
            "sleep 30 &\necho $! > '" + pidFile + ".part' && mv '" + pidFile + ".part' '" + pidFile + "'\nwait\n");
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(spawnDetached({{"slow", {}}}), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    awaitRecord("slow");
    for (int i = 0; i < 2000 && !fs::exists(pidFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(pidFile)) << "the stand-in never wrote its sleeper's pid";
    const std::string pid = slurp(pidFile);
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(::kill(std::stoi(pid), SIGTERM), 0);
}

TEST_F(Opener, StartFailuresComeBackAsErrno) {
    EXPECT_EQ(spawnDetached({{"no-such-opener", {"x"}}}), ENOENT);
    std::ofstream(bin / "not-executable") << "#!/bin/sh\n";
    EXPECT_EQ(spawnDetached({{"not-executable", {}}}), ENOENT);
    standIn("opener");
    // One argument above the kernel's limit for a single argument string.
    EXPECT_EQ(spawnDetached({{"opener", {std::string(200 * 1024, 'x')}}}), E2BIG);
}

TEST_F(Opener, ChainFallsBackWhenTheFirstFails) {
    standIn("first", 1);
    standIn("second");
    ASSERT_EQ(spawnDetached({{"first", {"a"}}, {"missing-one", {}}, {"second", {"b c"}}}), 0);
    EXPECT_EQ(awaitRecord("first"), std::vector<std::string>{"a"});
    EXPECT_EQ(awaitRecord("second"), std::vector<std::string>{"b c"});
}

TEST_F(BugReportCommand, WritesTheReportAndAnswersPathAndText) {
    standIn("gdbus");
    ::umask(022);
    AppState app;
    for (int i = 0; i < 400; ++i) app.helperLog.append("  > line " + std::to_string(i));
    app.helperLog.setServer("pulseaudio 16.1");
    CommandTable table;
    registerBugReportCommands(table, app);

    std::time_t before = std::time(nullptr);
    CommandResult r = table.dispatch("bug_report", {{"note", "  x  "}, {"context", "View: scope\nSource: gen"}});
    std::time_t after = std::time(nullptr);
    ASSERT_TRUE(std::holds_alternative<Json>(r)) << std::get<CommandError>(r).text;
    const Json& j = std::get<Json>(r);
    EXPECT_TRUE(j.dump().starts_with("{\"path\":")) << "path comes before text";
    const std::string path = j["path"], text = j["text"];

    std::smatch m;
    const std::string prefix = (home / "Desktop" / "TRACELUX-bug-").string();
    ASSERT_TRUE(path.starts_with(prefix)) << path;
    std::string name = path.substr(prefix.size());
    ASSERT_TRUE(std::regex_match(name, m, std::regex(R"((\d{8}-\d{6})\.txt)"))) << name;
    EXPECT_GE(m[1].str(), localStamp(before));
    EXPECT_LE(m[1].str(), localStamp(after));

    EXPECT_EQ(slurp(path), text);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(text.starts_with("TRACELUX bug report\nGenerated: 20"));
    EXPECT_NE(text.find("\nLinux: "), std::string::npos);
    EXPECT_NE(text.find("\nSound server: pulseaudio 16.1\n"), std::string::npos);
    EXPECT_NE(text.find("saw ---\n  x  \n\n--- App state ---\nView: scope\nSource: gen\n\n"), std::string::npos);
    EXPECT_NE(text.find("(recent) ---\n  > line 280\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n  > line 399\n"));

    // Shown in its folder only when asked: the file manager selects it.
    registerShowInFolderCommand(table);
    CommandResult shown = table.dispatch("show_in_folder", {{"path", path}});
    ASSERT_TRUE(std::holds_alternative<Json>(shown)) << std::get<CommandError>(shown).text;
    std::vector<std::string> call = awaitRecord("gdbus");
    ASSERT_EQ(call.size(), 12u);
    EXPECT_EQ(call[9], "org.freedesktop.FileManager1.ShowItems");
    EXPECT_EQ(call[10], "['file://" + path + "']");
}

TEST_F(BugReportCommand, ShowInFolderFallsBackToOpeningTheFolderAndRefusesWhatIsNoFile) {
    standIn("gdbus", 1);
    standIn("xdg-open");
    AppState app;
    CommandTable table;
    registerBugReportCommands(table, app);
    registerShowInFolderCommand(table);
    CommandResult r = table.dispatch("bug_report", {{"note", ""}, {"context", ""}});
    ASSERT_TRUE(std::holds_alternative<Json>(r));
    EXPECT_NE(std::get<Json>(r)["text"].get<std::string>().find("(no helper output captured this session)"),
              std::string::npos);
    const std::string path = std::get<Json>(r)["path"];
    ASSERT_TRUE(std::holds_alternative<Json>(table.dispatch("show_in_folder", {{"path", path}})));
    EXPECT_EQ(awaitRecord("xdg-open"), std::vector<std::string>{(home / "Desktop").string()});
    for (const char* bad : {"", "relative/name.txt", "/no/such/file.txt"})
        EXPECT_TRUE(std::holds_alternative<CommandError>(table.dispatch("show_in_folder", {{"path", bad}}))) << bad;
}

// An opener that has nothing to open with (no browser, no file manager)
// gives up at once: the command says what failed. One that keeps running
// (a browser in the foreground) is taken to have worked.
TEST_F(BugReportCommand, AnOpenerThatFailsIsReported) {
    standIn("gdbus", 1);  // no file manager on the session bus
    AppState app;
    CommandTable table;
    registerBugReportCommands(table, app);
    registerShowInFolderCommand(table);
    const fs::path file = home / "Desktop" / "r.txt";
    std::ofstream(file) << "r";
    const struct {
        int status;
        const char* extra;
        const char* url;     // open_url's answer
        const char* folder;  // show_in_folder's
    } cases[] = {
        {3, "", "xdg-open found no program to open it with",
         "no file manager: xdg-open found no program to open it with"},
        {4, "", "the program xdg-open chose failed to open it",
         "no file manager: the program xdg-open chose failed to open it"},
        {1, "", "xdg-open failed (exit status 1)", "no file manager: xdg-open failed (exit status 1)"},
        {0, "", nullptr, nullptr},
        {3, "sleep 3\n", nullptr, nullptr},  // still running when no longer watched
    };
    for (const auto& c : cases) {
        standIn("xdg-open", c.status, c.extra);
        const CommandResult opened = table.dispatch("open_url", {{"url", "https://example.org/feedback"}});
        const CommandResult shown = table.dispatch("show_in_folder", {{"path", file.string()}});
        EXPECT_EQ(opened, c.url ? CommandResult{CommandError{c.url}} : CommandResult{Json(nullptr)}) << c.status;
        EXPECT_EQ(shown, c.folder ? CommandResult{CommandError{c.folder}} : CommandResult{Json(nullptr)}) << c.status;
    }
}

// Where the report goes without a desktop folder, and an answer that says
// so, still with the text, when it cannot be saved at all.
TEST_F(BugReportCommand, FallsBackToAPrivateFolderAndReportsWhatFailed) {
    standIn("gdbus");
    AppState app;
    CommandTable table;
    registerBugReportCommands(table, app);
    const Json args = {{"note", "n"}, {"context", "c"}};
    // `folder` must hold the report; a private folder must be rwx------.
    auto savedIn = [&](const fs::path& folder, bool isPrivate = false) {
        CommandResult r = table.dispatch("bug_report", args);
        if (!std::holds_alternative<Json>(r)) return ::testing::AssertionFailure() << std::get<CommandError>(r).text;
        const Json& j = std::get<Json>(r);
        if (j.contains("saveError")) return ::testing::AssertionFailure() << j["saveError"].get<std::string>();
        const fs::path path = j["path"].get<std::string>();
        if (path.parent_path() != folder) return ::testing::AssertionFailure() << path;
        if (slurp(path) != j["text"].get<std::string>()) return ::testing::AssertionFailure() << "content";
        if (isPrivate && (fs::status(folder).permissions() & fs::perms::all) != fs::perms::owner_all)
            return ::testing::AssertionFailure() << folder << " is not rwx------";
        return ::testing::AssertionSuccess();
    };

    // A desktop folder of another name, under XDG_CONFIG_HOME's settings.
    fs::create_directories(root / "config");
    fs::create_directories(home / "Schreibtisch");
    std::ofstream(root / "config" / "user-dirs.dirs") << "# user dirs\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    EXPECT_TRUE(savedIn(home / "Schreibtisch"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(savedIn(home / "Desktop"));

    // Named but missing: the fallback under ~/.local/state, then under XDG_STATE_HOME.
    fs::remove_all(home / "Desktop");
    EXPECT_TRUE(savedIn(home / ".local/state/tracelux/reports", true));
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    fs::create_directories(root / "state/tracelux/reports");
    fs::permissions(root / "state/tracelux/reports", fs::perms::all);  // made rwx------ again
    EXPECT_TRUE(savedIn(root / "state/tracelux/reports", true));
    EXPECT_FALSE(fs::exists(home / "Desktop"));

    // The fallback cannot be made (its parent is a file): not saved, and why.
    std::ofstream(root / "blocker") << "x";
    ::setenv("XDG_STATE_HOME", (root / "blocker").c_str(), 1);
    CommandResult r = table.dispatch("bug_report", args);
    ASSERT_TRUE(std::holds_alternative<Json>(r));
    EXPECT_EQ(std::get<Json>(r)["saveError"], "Not a directory (os error 20)");
    EXPECT_EQ(std::get<Json>(r)["path"], "");
    EXPECT_TRUE(std::get<Json>(r)["text"].get<std::string>().starts_with("TRACELUX bug report\n"));

    ::unsetenv("HOME");
    r = table.dispatch("bug_report", args);
    ASSERT_TRUE(std::holds_alternative<Json>(r));
    EXPECT_EQ(std::get<Json>(r)["saveError"], "no HOME");
    EXPECT_NE(std::get<Json>(r)["text"].get<std::string>().find("--- App state ---\nc\n"), std::string::npos);
}

// A disk that fills up part way, as RLIMIT_FSIZE makes it: the report (and
// the exported log, written the same way) is whole or not there, and no
// partial or empty file is left.
TEST(ReportFile, AFullDiskLeavesNoPartFile) {
    const fs::path dir = fs::temp_directory_path() / ("tracelux-full-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* before;  // the file's content before, or null: none
        std::size_t room;    // bytes the "disk" takes
    } cases[] = {{nullptr, 0}, {nullptr, 100}, {"the old report\n", 100}};
    const std::string text(4096, 'x');
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const Case& c : cases) {
        const fs::path file = dir / "TRACELUX-bug-1.txt";
        if (c.before) std::ofstream(file) << c.before;
        rlimit old{}, lim{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        lim = old;
        lim.rlim_cur = c.room;
        ::setrlimit(RLIMIT_FSIZE, &lim);
        std::string written;
        const int err = writeReportFile(file.string(), text, written);
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_NE(err, 0) << c.room;
        if (c.before)
            EXPECT_EQ(slurp(file), c.before);
        else
            EXPECT_FALSE(fs::exists(file)) << c.room;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), c.before ? 1 : 0);
        fs::remove(file);
    }
    std::string written;
    EXPECT_EQ(writeReportFile((dir / "ok.txt").string(), text, written), 0);
    EXPECT_EQ(written, (dir / "ok.txt").string());
    EXPECT_EQ(slurp(dir / "ok.txt"), text);
    std::signal(SIGXFSZ, oldHandler);
    fs::remove_all(dir);
}

// Reports (and logs) made in the same second share a name: none replaces
// another, each gets the next free numbered name, whole and private, also
// when several are written at once.
TEST(ReportFile, AnExistingFileIsNeverReplaced) {
    const fs::path dir = fs::temp_directory_path() / ("tracelux-same-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "TRACELUX-bug-20260101-120000.txt").string();
    std::ofstream(dir / "TRACELUX-bug-20260101-120000 3.txt") << "made by hand\n";

    constexpr int kWriters = 8;
    std::vector<std::string> written(kWriters);
    std::vector<int> errs(kWriters, -1);
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back(
            [&, i] { errs[i] = writeReportFile(path, "report " + std::to_string(i) + "\n", written[i]); });
    for (std::thread& t : writers) t.join();

    std::set<std::string> names;
    for (int i = 0; i < kWriters; ++i) {
        ASSERT_EQ(errs[i], 0) << i;
        EXPECT_EQ(slurp(written[i]), "report " + std::to_string(i) + "\n");
        EXPECT_EQ(fs::status(written[i]).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        names.insert(fs::path(written[i]).filename().string());
    }
    const std::set<std::string> expected{"TRACELUX-bug-20260101-120000.txt",   "TRACELUX-bug-20260101-120000 2.txt",
                                         "TRACELUX-bug-20260101-120000 4.txt", "TRACELUX-bug-20260101-120000 5.txt",
                                         "TRACELUX-bug-20260101-120000 6.txt", "TRACELUX-bug-20260101-120000 7.txt",
                                         "TRACELUX-bug-20260101-120000 8.txt", "TRACELUX-bug-20260101-120000 9.txt"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(slurp(dir / "TRACELUX-bug-20260101-120000 3.txt"), "made by hand\n");
    // Nothing else: no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), kWriters + 1);
    fs::remove_all(dir);
}

TEST(ReportFile, NumberedNames) {
    struct Case {
        const char* path;
        int n;
        const char* expected;
    } cases[] = {
        {"/d/TRACELUX-bug-1.txt", 1, "/d/TRACELUX-bug-1.txt"},
        {"/d/TRACELUX-bug-1.txt", 2, "/d/TRACELUX-bug-1 2.txt"},
        {"/d/log.2.csv", 12, "/d/log.2 12.csv"},
        {"/d.x/log", 2, "/d.x/log 2"},      // a dot in the folder is no extension
        {"/d/.hidden", 3, "/d/.hidden 3"},  // nor one that starts the name
    };
    for (const Case& c : cases) EXPECT_EQ(numberedPath(c.path, c.n), c.expected) << c.path << " " << c.n;
}

TEST(ReportLocation, DesktopFolderFromUserDirs) {
    struct Case {
        const char* text;
        const char* desktop;
    } cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/ann/Desktop"},
        {"# comment\n  XDG_DESKTOP_DIR = \"/srv/ann desk/\"\nXDG_MUSIC_DIR=\"$HOME/Music\"", "/srv/ann desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/Bureau \\\"A\\\"\"\n", "/home/ann/Bureau \"A\""},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", ""},  // turned off: the home folder itself
        {"XDG_DESKTOP_DIR=\"$HOME\"\n", ""},
        {"XDG_DESKTOP_DIR=\"Desktop\"\n", ""},    // neither $HOME-relative nor absolute
        {"XDG_DESKTOP_DIR=$HOME/Desktop\n", ""},  // not quoted
        {"XDG_DESKTOP_DIR=\"$HOME/Desk\n", ""},   // not closed
        {"XDG_DESKTOP_DIRS=\"$HOME/x\"\n", ""},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", ""},
        {"XDG_DESKTOP_DIR=\"$HOMEX/a\"\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(desktopFromUserDirs(c.text, "/home/ann"), c.desktop) << c.text;

    EXPECT_EQ(fallbackReportFolder("/home/ann", nullptr), "/home/ann/.local/state/tracelux/reports");
    EXPECT_EQ(fallbackReportFolder("/home/ann/", ""), "/home/ann/.local/state/tracelux/reports");
    EXPECT_EQ(fallbackReportFolder("/home/ann", "relative/state"), "/home/ann/.local/state/tracelux/reports");
    EXPECT_EQ(fallbackReportFolder("/home/ann", "/var/st/"), "/var/st/tracelux/reports");
}

TEST_F(BugReportCommand, OpenUrlHandsSafeUrlsToXdgOpen) {
    AppState app;
    CommandTable table;
    registerBugReportCommands(table, app);

    // No opener on PATH: the system's text.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", bin.c_str(), 1);
    EXPECT_EQ(table.dispatch("open_url", {{"url", "https://example.org"}}),
              CommandResult{CommandError{"no xdg-open found to open it with"}});
    ::setenv("PATH", path.c_str(), 1);

    standIn("xdg-open");
    for (std::string bad : {"file:///etc/passwd", "--version", "javascript:x"}) {
        CommandResult r = table.dispatch("open_url", {{"url", bad}});
        ASSERT_TRUE(std::holds_alternative<CommandError>(r)) << bad;
        EXPECT_TRUE(std::get<CommandError>(r).text.starts_with("refused to open a URL")) << bad;
    }
    const std::string mail = "mailto:support@example.org?subject=TRACELUX%20bug%20report&body=" + nastyText(8000);
    // No mail program set up: said, and nothing started.
    standIn("xdg-mime");
    EXPECT_EQ(table.dispatch("open_url", {{"url", mail}}),
              CommandResult{CommandError{"no mail program is set up on this desktop"}});
    EXPECT_EQ(awaitRecord("xdg-mime"), (std::vector<std::string>{"query", "default", "x-scheme-handler/mailto"}));
    EXPECT_FALSE(fs::exists(records / "xdg-open"));
    standIn("xdg-mime", 0, "echo mail-client.desktop\n");
    EXPECT_EQ(table.dispatch("open_url", {{"url", mail}}), CommandResult{Json(nullptr)});
    std::vector<std::string> got = awaitRecord("xdg-open");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == mail) << "the URL arrived changed";
}

// The date line and the file name's stamp read the clock once: they always
// name the same second, in local time, even across a second's boundary.
TEST(SystemFacts, DateLineAndStampNameTheSameSecond) {
    for (int i = 0; i < 20; ++i) {
        const SystemFacts f = gatherSystemFacts();
        ASSERT_GE(f.generated.size(), 19u) << f.generated;
        std::string digits;
        for (char c : f.generated.substr(0, 19))
            if (c >= '0' && c <= '9') digits += c;
        EXPECT_EQ(digits.substr(0, 8) + "-" + digits.substr(8), f.stamp);
    }
    // A fixed moment, formatted in a fixed zone.
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "Asia/Kathmandu", 1);
    ::tzset();
    EXPECT_EQ(localTimeText(0, kGeneratedFormat), "1970-01-01 05:30:00 +0530");
    EXPECT_EQ(localTimeText(0, kStampFormat), "19700101-053000");
    if (oldTz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
