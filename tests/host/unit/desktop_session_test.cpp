// The desktop side of start-up: the kind of session, the window requests of
// the command line, one instance per user without a session bus, and where
// the window opens.
#include "core/desktop/session_kind.hpp"
#include "core/desktop/single_instance.hpp"
#include "core/desktop/window_place.hpp"
#include "core/desktop/window_request.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tracelux;

TEST(SessionKind, TheSessionTypeDecidesThenTheDisplays) {
    struct Case {
        SessionFacts facts;
        SessionKind kind;
    };
    // "x11" and "wayland" settle the kind whatever the displays say. Any other type, such as "tty"
    // or none, leaves it to the displays, the Wayland one first: no type with "wayland-0" and ":1"
    // is Wayland.
    const Case cases[] = {
        {{"wayland", "wayland-0", ":0"}, SessionKind::Wayland},  // GNOME on Wayland, with XWayland
        {{"x11", "", ":0"}, SessionKind::X11},
        {{"x11", "wayland-1", ":0"}, SessionKind::X11},    // a nested compositor in an X11 desktop
        {{"wayland", "", ""}, SessionKind::Wayland},       // the type alone
        {{"tty", "wayland-1", ""}, SessionKind::Wayland},  // a compositor started from a console
        {{"", "wayland-0", ":1"}, SessionKind::Wayland},   // no session type: the Wayland display tells
        {{"", "", ":99"}, SessionKind::X11},               // Xvfb, or ssh -X
        {{"tty", "", ""}, SessionKind::Unknown},
        {{"", "", ""}, SessionKind::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sessionKind(c.facts), c.kind)
            << c.facts.sessionType << " / " << c.facts.waylandDisplay << " / " << c.facts.display;
    }
    // An empty fact is printed as (unset), so a log reader can tell it from a value.
    EXPECT_EQ(describeSession({"wayland", "wayland-0", ""}),
              "Wayland session (XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY=wayland-0, DISPLAY=(unset))");
}

TEST(WindowRequestOption, OnlyALeadingRequestOptionIsTakenOff) {
    struct Case {
        std::vector<std::string> args;
        WindowRequest request;
        std::vector<std::string> left;
    };
    // Only the argument right after the program name counts, and it must match exactly. A later
    // --toggle, a bare toggle and --toggle=1 all stay in place and mean Open.
    const Case cases[] = {
        {{"tracelux"}, WindowRequest::Open, {"tracelux"}},
        {{"tracelux", "--toggle"}, WindowRequest::Toggle, {"tracelux"}},
        {{"tracelux", "--show"}, WindowRequest::Show, {"tracelux"}},
        {{"tracelux", "--hide", "--bogus"}, WindowRequest::Hide, {"tracelux", "--bogus"}},
        // Left for the option parser, which refuses or answers them.
        {{"tracelux", "--open"}, WindowRequest::Open, {"tracelux", "--open"}},
        {{"tracelux", "toggle"}, WindowRequest::Open, {"tracelux", "toggle"}},
        {{"tracelux", "--help", "--toggle"}, WindowRequest::Open, {"tracelux", "--help", "--toggle"}},
        {{"tracelux", "--toggle=1"}, WindowRequest::Open, {"tracelux", "--toggle=1"}},
    };
    for (const Case& c : cases) {
        // The call wants writable char pointers, as main gets them. The strings live in this copy,
        // which must not change once argv points into it.
        std::vector<std::string> store = c.args;
        std::vector<char*> argv;
        for (std::string& a : store) argv.push_back(a.data());
        // main's argv ends in a null pointer that argc does not count, and the call has to keep
        // that true.
        argv.push_back(nullptr);
        int argc = static_cast<int>(store.size());
        EXPECT_EQ(takeWindowRequest(argc, argv.data()), c.request) << c.args[1];
        // argc is now the shortened count. For "tracelux --hide --bogus" it goes from 3 to 2, left
        // holds "tracelux" and "--bogus", and argv[2] must be null.
        std::vector<std::string> left(argv.begin(), argv.begin() + argc);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(argv[argc], nullptr);
    }
    // The names travel between two processes, so each one must turn back into the request it came
    // from. An unknown name gives no request instead of a default.
    for (WindowRequest r : {WindowRequest::Open, WindowRequest::Toggle, WindowRequest::Show, WindowRequest::Hide})
        EXPECT_EQ(requestNamed(requestName(r)), r);
    EXPECT_EQ(requestNamed("raise"), std::nullopt);
}

namespace {

// Each test gets a folder of its own, so locks and sockets of one test, or of a running program,
// can't decide who is first in another.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/instance-test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
    const std::string name = "org.example.Analyzer";
};

// The requests the first instance was handed, in order, waited for.
class Received {
public:
    // Appends under the lock, so the line may arrive on another thread than the one waiting in
    // next().
    std::function<void(std::string)> sink() {
        return [this](std::string line) {
            std::lock_guard<std::mutex> g(lock_);
            lines_.push_back(std::move(line));
            changed_.notify_all();
        };
    }
    // Takes the oldest line, or gives nullopt once the time is up. The predicate is tested before
    // waiting, so a line that came earlier is not missed, and a wait of 0 just looks at what is
    // there.
    std::optional<std::string> next(std::chrono::milliseconds within = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> g(lock_);
        if (!changed_.wait_for(g, within, [this] { return !lines_.empty(); })) return std::nullopt;
        std::string line = lines_.front();
        lines_.erase(lines_.begin());
        return line;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// A peer that connects and says nothing.
int silentPeer(const std::string& path) {
    // The caller owns the returned descriptor and closes it. -1 means the connection failed.
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // snprintf cuts a path that is too long for sun_path and still ends it with a null byte.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

}  // namespace

TEST_F(SingleInstanceTest, TheSecondStartHandsItsRequestToTheFirst) {
    std::string why;
    SingleInstance first;
    ASSERT_EQ(first.claim(dir, name, why), SingleInstance::Role::First) << why;
    EXPECT_TRUE(why.empty()) << why;
    ASSERT_GE(first.listenFd(), 0);
    struct stat st;
    ASSERT_EQ(::stat((dir + "/" + name + ".socket").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // 077 picks out the group's and others' permission bits, all of which must be clear.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is the user's alone";

    Received got;
    ASSERT_TRUE(first.serve(got.sink()));
    SingleInstance second;
    // The first instance is still alive in this scope and holds the claim, so the same folder and
    // name make this one the second.
    EXPECT_EQ(second.claim(dir, name, why), SingleInstance::Role::Second);
    for (const char* request : {"toggle", "show", "hide"}) {
        // send gives nullopt on success and a text on failure. Reading each request before sending
        // the next ties every line to its own send.
        EXPECT_EQ(SingleInstance::send(dir, name, request, 5000), std::nullopt);
        EXPECT_EQ(got.next(), std::optional<std::string>(request));
    }
}

// Peers that connect and say nothing hold up neither each other nor a
// start that asks for something: its request is answered at once, and the
// silent ones are let go at their deadline.
TEST_F(SingleInstanceTest, SilentPeersDelayNoRequest) {
    std::string why;
    SingleInstance first;
    ASSERT_EQ(first.claim(dir, name, why), SingleInstance::Role::First) << why;
    Received got;
    ASSERT_TRUE(first.serve(got.sink()));
    const std::string path = dir + "/" + name + ".socket";
    std::vector<int> silent;
    // All five are connected before the request is sent, so a server that dealt with one peer at a
    // time would reach them first.
    for (int i = 0; i < 5; ++i) silent.push_back(silentPeer(path));
    for (int fd : silent) ASSERT_GE(fd, 0);

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(SingleInstance::send(dir, name, "show", 5000), std::nullopt);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(got.next(), std::optional<std::string>("show"));
    // Only send is timed. Waiting out even one silent peer would already take the full deadline.
    EXPECT_LT(took, SingleInstance::kRequestDeadline)
        << "answered after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

    // Let go: each silent peer sees its end of the connection closed.
    for (int fd : silent) {
        // A closed connection also counts as readable, so poll wakes for it. The read of 0 bytes
        // then tells the end of the connection from data.
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        char c;
        EXPECT_EQ(::read(fd, &c, 1), 0);
        ::close(fd);
    }
    // With every silent peer closed, a wait of 0 is enough to show that none of them was passed on
    // as an empty request.
    EXPECT_EQ(got.next(std::chrono::milliseconds(0)), std::nullopt);
}

TEST_F(SingleInstanceTest, TheLockGoesWithItsHolderAndAStaleSocketIsReplaced) {
    std::string why;
    {
        // The inner scope destroys the first instance, which gives up its claim. Otherwise the
        // next one would be told it is the second.
        SingleInstance first;
        ASSERT_EQ(first.claim(dir, name, why), SingleInstance::Role::First);
    }
    // A run that ended without cleaning up leaves its socket behind.
    const std::string sock = dir + "/" + name + ".socket";
    // A plain file stands in for the old socket. Binding to a path that exists fails, so the
    // leftover has to go before the next instance can listen.
    std::FILE* f = std::fopen(sock.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    SingleInstance next;
    ASSERT_EQ(next.claim(dir, name, why), SingleInstance::Role::First) << why;
    Received got;
    ASSERT_TRUE(next.serve(got.sink()));
    EXPECT_EQ(SingleInstance::send(dir, name, "show", 5000), std::nullopt);
    EXPECT_EQ(got.next(), std::optional<std::string>("show"));
}

TEST_F(SingleInstanceTest, AHolderThatDoesNotListenIsReportedNotWaitedFor) {
    // Something else holds the lock and never listens.
    int fd = ::open((dir + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file description, so this lock also shuts out a claim that opens
    // the file anew in the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::string why;
    SingleInstance later;
    EXPECT_EQ(later.claim(dir, name, why), SingleInstance::Role::Second);
    // The short limit of 300 ms keeps the test quick, as nobody will ever answer.
    std::optional<std::string> failed = SingleInstance::send(dir, name, "toggle", 300);
    ASSERT_TRUE(failed.has_value());
    EXPECT_NE(failed->find("does not listen"), std::string::npos) << *failed;
    ::close(fd);
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderAPrivateOneIsUsedOrRefused) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied because setenv may make the pointer from getenv invalid. Afterwards
    // saved serves only to tell whether the variable was set.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    std::string why;
    EXPECT_EQ(SingleInstance::runtimeFolder("instance-test", why), dir);

    ::unsetenv("XDG_RUNTIME_DIR");
    // The process id keeps two test runs on one machine from sharing a folder.
    const std::string appName = "instance-test-" + std::to_string(::getpid());
    const std::string own = "/tmp/" + appName + "-" + std::to_string(::getuid());
    EXPECT_EQ(SingleInstance::runtimeFolder(appName, why), own) << why;
    struct stat st;
    // lstat does not follow a symbolic link, so the mode checked is that of the entry itself.
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // One that others may enter is not used.
    ::chmod(own.c_str(), 0755);
    // Cleared so that the text found below must come from this call. A refusal is an empty path
    // with the reason in why.
    why.clear();
    EXPECT_EQ(SingleInstance::runtimeFolder(appName, why), "");
    EXPECT_NE(why.find(own), std::string::npos) << why;
    ::rmdir(own.c_str());
    // If the variable was unset before the test, it simply stays unset.
    if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

TEST(WindowPlace, TheRememberedPlaceIsFittedToTodaysMonitor) {
    // The smallest width and height come first, then the default ones.
    const PlaceLimits limits{480, 360, 900, 620};
    const ScreenRect hd{0, 0, 1920, 1050};        // a 1080p monitor under a 30 px panel
    const ScreenRect small{0, 32, 1024, 736};     // panel at the top
    const ScreenRect right{1920, 0, 1280, 1024};  // a second monitor to the right
    struct Case {
        const char* what;
        WindowPlace saved;
        ScreenRect area;
        WindowPlace want;
    };
    // Size is settled before position. With the second monitor gone, x becomes 1920 - 800 = 1120,
    // while y stays because 100 + 600 fits in 1050. The 1600x1000 window shrinks to 1024x736 and
    // lands at 0,32, the corner below the panel. In a 400x300 area the minimum of 480x360 wins, so
    // the window sticks out. 999999 counts as damage and is not shrunk to the monitor.
    const Case cases[] = {
        {"first start: the default size, the window manager places it", {}, hd, {900, 620, {}, {}, false}},
        {"kept as it was", {1000, 700, 100, 50, false}, hd, {1000, 700, 100, 50, false}},
        {"maximised stays so, with its normal size kept", {1000, 700, 100, 50, true}, hd, {1000, 700, 100, 50, true}},
        {"on the second monitor", {800, 600, 2200, 100, false}, right, {800, 600, 2200, 100, false}},
        {"the monitor is gone: moved in whole", {800, 600, 2200, 100, false}, hd, {800, 600, 1120, 100, false}},
        {"partly off the top left", {800, 600, -300, -20, false}, hd, {800, 600, 0, 0, false}},
        {"larger than the monitor: shrunk to it, at its corner",
         {1600, 1000, 300, 10, false},
         small,
         {1024, 736, 0, 32, false}},
        {"below the minimum: raised to it", {200, 100, 10, 40, false}, hd, {480, 360, 10, 40, false}},
        {"damaged sizes: the default", {-5, 999999, 10, 40, false}, hd, {900, 620, 10, 40, false}},
        {"half a position is none", {800, 600, 10, {}, false}, hd, {800, 600, {}, {}, false}},
        {"a work area below the minimum keeps the minimum",
         {800, 600, 50, 50, false},
         {0, 0, 400, 300},
         {480, 360, 0, 0, false}},
        {"no monitor known: size checked, position kept",
         {800, 600, 5000, 5000, false},
         {},
         {800, 600, 5000, 5000, false}},
    };
    for (const Case& c : cases) {
        // An empty area means no monitor is known, so a position of 5000,5000 has nothing to be
        // fitted to.
        const WindowPlace got = fitPlace(c.saved, c.area, limits);
        EXPECT_EQ(got.width, c.want.width) << c.what;
        EXPECT_EQ(got.height, c.want.height) << c.what;
        EXPECT_EQ(got.x, c.want.x) << c.what;
        EXPECT_EQ(got.y, c.want.y) << c.what;
        EXPECT_EQ(got.maximized, c.want.maximized) << c.what;
    }
}
