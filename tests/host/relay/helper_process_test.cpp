// The helper supervisor and relays against real child processes: a stand-in
// program whose behaviour the tests pick, and the simulated helper.
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../fd_text.hpp"
#include "../recording_sink.hpp"
#include "core/supervision/helper_supervisor.hpp"

namespace tracelux {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Polls `done` until it holds or a generous deadline passes.
template <class Pred>
bool eventually(Pred done, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class HelperProcess : public ::testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);  // as the host does at start-up
        echoFd = memfd_create("echo", MFD_CLOEXEC);
        ASSERT_GE(echoFd, 0);
    }
    void TearDown() override {
        join();
        ::close(echoFd);
    }
    std::optional<HelperRun> launch(const std::string& mode, const std::string& path = STANDIN_PATH) {
        ::setenv("HELPER_STANDIN", mode.c_str(), 1);
        return launchHelper(path, io, log, sink, echoFd);
    }
    void start(const std::string& mode) {
        run = launch(mode);
        ASSERT_TRUE(run);
    }
    // The relay ends once the child has exited and its pipes are closed.
    void join() {
        if (!run) return;
        if (run->relay.joinable()) run->relay.join();
    }
    bool reaped() const {
        errno = 0;
        return ::waitpid(run->pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
    }
    std::string echoed() const { return fdText(echoFd); }
    std::vector<float> allSamples() const {
        std::vector<float> out;
        for (const auto& b : sink.frameBlocks()) out.insert(out.end(), b.begin(), b.end());
        return out;
    }

    int echoFd = -1;
    HelperIo io;
    HelperLog log;
    RecordingSink sink;
    std::optional<HelperRun> run;
};

TEST_F(HelperProcess, RelaysBothStreamsThenEndsAndReaps) {
    start("script");
    join();
    EXPECT_TRUE(reaped());

    // Values cut across writes still arrive in order as whole frames, none
    // lost or shifted; the helper's (right, left) pairs come out (left, right).
    EXPECT_EQ(allSamples(), (std::vector<float>{-0.25f, 0.5f, 2.0f, 1.0f, -3.0f, 1e-7f}));
    for (const auto& b : sink.frameBlocks()) EXPECT_FALSE(b.empty());

    const auto devices = sink.payloads("helper-devices");
    ASSERT_EQ(devices.size(), 1u);
    const Json list = Json::parse(Json::parse(devices[0]).get<std::string>());
    EXPECT_EQ(list[0]["name"], "Mic \"A\"");
    EXPECT_EQ(list[0]["uid"], "in-1");

    EXPECT_EQ(echoed(), "[helper]   > standin up\n[helper] \n[helper] @DEVICES\n[helper] last words\n");
    EXPECT_EQ(log.newest(120), (std::vector<std::string>{"  > standin up", "", "@DEVICES", "last words"}));
}

TEST_F(HelperProcess, ListPutsExactlyFiveBytesOnStdin) {
    {
        HelperIo scoped;
        ::setenv("HELPER_STANDIN", "stdin", 1);
        run = launchHelper(STANDIN_PATH, scoped, log, sink, echoFd);
        ASSERT_TRUE(run);
        EXPECT_EQ(helperLine(scoped, "LIST"), CommandResult(Json(nullptr)));
    }  // closing our end lets the child see the end of its input
    join();
    EXPECT_EQ(log.newest(10), std::vector<std::string>{"stdin 5 4c4953540a"});
    EXPECT_TRUE(reaped());
}

// Lines go out as given (an empty one is a lone line feed, an inner line feed
// passes through), and a line far larger than the pipe arrives whole while the
// helper reads it bit by bit.
TEST_F(HelperProcess, LinesGoOutUnchangedAndWhole) {
    const std::string big(200000, 'z');
    {
        HelperIo scoped;
        ::setenv("HELPER_STANDIN", "stdin", 1);
        run = launchHelper(STANDIN_PATH, scoped, log, sink, echoFd);
        ASSERT_TRUE(run);
        for (const std::string& line : {std::string(), std::string("a\nb"), big})
            EXPECT_EQ(helperLine(scoped, line), CommandResult(Json(nullptr)));
    }
    join();
    const auto lines = log.newest(10);
    ASSERT_EQ(lines.size(), 1u);
    const std::string want = "stdin " + std::to_string(1 + 4 + big.size() + 1) + " 0a610a620a";
    // The count proves every byte arrived; the echo itself is cut to the log's line limit.
    EXPECT_EQ(lines[0].substr(0, want.size()), want);
    EXPECT_LT(lines[0].size(), HELPER_LOG_LINE_BYTES + 40);
}

TEST_F(HelperProcess, WritesAfterTheHelperExitedFailWithBrokenPipe) {
    start("exit");
    join();
    EXPECT_TRUE(reaped());
    EXPECT_EQ(helperLine(io, "LIST"), CommandResult(CommandError{"Broken pipe (os error 32)"}));
    EXPECT_EQ(helperLine(io, "SYSTEM"), CommandResult(CommandError{"Broken pipe (os error 32)"}));
}

TEST_F(HelperProcess, WithoutAHelperCommandsFail) {
    EXPECT_EQ(helperLine(io, "LIST"), CommandResult(CommandError{"helper not running"}));

    // Through the command table, as the page calls it.
    AppState app;
    CommandTable table;
    registerHelperCommands(table, app);
    EXPECT_EQ(table.dispatch("helper_line", Json{{"line", "LIST"}}), CommandResult(CommandError{"helper not running"}));
    EXPECT_TRUE(std::holds_alternative<CommandError>(table.dispatch("helper_line", Json{{"line", 5}})));
}

TEST_F(HelperProcess, ACrashEndsBothRelaysAndIsReaped) {
    start("crash");
    join();
    EXPECT_TRUE(reaped());
    EXPECT_EQ(log.newest(10), std::vector<std::string>{"about to crash"});
    EXPECT_TRUE(sink.frameBlocks().empty());
}

TEST_F(HelperProcess, ChildGetsDefaultSignalsWhateverTheHostBlocks) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    start("signals");
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    join();
    EXPECT_EQ(log.newest(10), std::vector<std::string>{"sigpipe=default mask=empty"});
}

TEST_F(HelperProcess, StartFailuresAreReportedAndLeaveNoWriter) {
    char dir[] = "/tmp/spawn-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string folder = dir;
    const std::string garbage = folder + "/sonvane";
    {
        FILE* f = std::fopen(garbage.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(
            "\x7f"
            "ELF but not really",
            f);
        std::fclose(f);
        ::chmod(garbage.c_str(), 0755);  // executable, but no program
    }
    EXPECT_FALSE(launch("exit", folder));
    EXPECT_FALSE(launch("exit", garbage));
    EXPECT_FALSE(launch("exit", folder + "/absent"));
    EXPECT_EQ(echoed(), "[helper] could not spawn helper at " + folder + ": Permission denied (os error 13)\n" +
                            "[helper] could not spawn helper at " + garbage + ": Exec format error (os error 8)\n" +
                            "[helper] could not spawn helper at " + folder +
                            "/absent: No such file or directory (os error 2)\n");
    EXPECT_EQ(helperLine(io, "LIST"), CommandResult(CommandError{"helper not running"}));
    EXPECT_TRUE(log.newest(10).empty());
    ::unlink(garbage.c_str());
    ::rmdir(dir);
}

// A few megabytes in uneven writes: every frame arrives whole, in order,
// bit-exact, and no block holds more than 1024 frames.
TEST_F(HelperProcess, LongStreamKeepsAlignment) {
    constexpr std::uint64_t kValues = 1'000'000;
    ::setenv("HELPER_STANDIN_BYTES", std::to_string(kValues * 4).c_str(), 1);
    start("flood");
    join();
    std::uint64_t frame = 0;
    bool inOrder = true;
    for (const auto& b : sink.frameBlocks()) {
        ASSERT_EQ(b.size() % 2, 0u);
        ASSERT_GE(b.size(), 2u);
        ASSERT_LE(b.size(), 2048u);
        for (std::size_t i = 0; i < b.size(); i += 2, ++frame)
            inOrder = inOrder && b[i] == static_cast<float>(2 * frame + 1) && b[i + 1] == static_cast<float>(2 * frame);
    }
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(2 * frame, kValues);
}

// Format lines cut the frames exactly where they say, whether the line came
// long before its frame or just before a write that holds frames on both
// sides of the cut; the helper's first frames follow a cut.
// The frames of the "cuts" stand-in arrive whole and in order, cut where its
// format lines say.
void expectCutFrames(const RecordingSink& sink) {
    const auto blocks = sink.frameBlocks();
    const auto cuts = sink.cutsSeen();
    std::vector<std::pair<std::size_t, int>> where;  // (frames before, rate)
    std::size_t frames = 0, block = 0;
    bool exact = true;
    for (const auto& [before, format] : cuts) {
        for (; block < before; ++block) {
            for (std::size_t i = 0; i < blocks[block].size(); i += 2, ++frames)
                exact = exact && blocks[block][i] == float(frames) && blocks[block][i + 1] == -float(frames);
        }
        where.emplace_back(frames, format.rate);
    }
    for (; block < blocks.size(); ++block) frames += blocks[block].size() / 2;
    EXPECT_TRUE(exact);
    EXPECT_EQ(frames, 3000u);
    EXPECT_EQ(where, (std::vector<std::pair<std::size_t, int>>{{0, 48000}, {1000, 44100}, {2500, 96000}}));
}

TEST_F(HelperProcess, FramesAreCutWhereTheFormatLinesSay) {
    start("cuts");
    join();
    expectCutFrames(sink);
}

// While frames wait for a batch (the window hidden) the relay's poll wakes
// when they are due: they still arrive whole, in order and cut in the same
// places.
TEST_F(HelperProcess, FramesHeldForABatchLoseNothing) {
    sink.hold = 150ms;
    start("cuts");
    join();
    expectCutFrames(sink);
}

TEST(RestartBackoff, DoublesToThirtySecondsAndResetsAfterAHealthyRun) {
    using ms = std::chrono::milliseconds;
    RestartBackoff b;
    std::vector<long> got;
    for (int i = 0; i < 9; ++i) got.push_back(b.next(ms(1000)).count());
    EXPECT_EQ(got, (std::vector<long>{500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    EXPECT_EQ(b.next(ms(59999)).count(), 30000);
    EXPECT_EQ(b.next(ms(60000)).count(), 500);
    EXPECT_EQ(b.next(ms(10)).count(), 1000);
}

// The page's typed route becomes the helper's command; what is no route is
// refused before anything is sent. A line sent as it is chooses a route too.
TEST(HelperRoute, TypedRoutesBecomeTheHelpersCommands) {
    const struct {
        Json args;
        std::string line;  // "": refused
    } cases[] = {
        {{{"kind", "system"}}, "SYSTEM"},
        {{{"kind", "none"}}, "STOP"},
        {{{"kind", "input"}, {"device", "mic 2"}}, "INPUT mic 2"},
        {{{"kind", "input"}, {"device", "mic"}, {"channels", nullptr}}, "INPUT mic"},
        {{{"kind", "input"}, {"device", "mic"}, {"channels", {1, 2}}}, "INPUT mic"},
        {{{"kind", "input"}, {"device", "mic"}, {"channels", {3, 4}}}, "INPUT-PAIR 3 4 mic"},
        {{{"kind", "tv"}}, ""},
        {{{"kind", "input"}}, ""},
        {{{"kind", "input"}, {"device", ""}}, ""},
        {{{"kind", "input"}, {"device", 7}}, ""},
        {{{"kind", "input"}, {"device", "a\nSTOP"}}, ""},
        {{{"kind", "input"}, {"device", " mic"}}, ""},
        {{{"kind", "input"}, {"device", "mic"}, {"channels", {1}}}, ""},
        {{{"kind", "input"}, {"device", "mic"}, {"channels", {0, 2}}}, ""},
        {{{"kind", "input"}, {"device", "mic"}, {"channels", {1, 65}}}, ""},
        {{{"kind", "input"}, {"device", "mic"}, {"channels", {1.5, 2}}}, ""},
        {{{"kind", "input"}, {"device", "mic"}, {"channels", "12"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        HelperIo io;
        const CommandResult r = chooseRoute(io, c.args);
        if (c.line.empty()) {
            EXPECT_TRUE(std::holds_alternative<CommandError>(r));
            EXPECT_EQ(io.route(), "");
        } else {
            EXPECT_EQ(r, CommandResult(CommandError{"helper not running"}));
            EXPECT_EQ(io.route(), c.line);
        }
    }
    HelperIo io;
    helperLine(io, "  system now ");
    EXPECT_EQ(io.route(), "SYSTEM");
    helperLine(io, "input  mic 2 ");
    EXPECT_EQ(io.route(), "INPUT mic 2");
    for (const char* notRoute : {"LIST", "INPUT   ", "INPUTS x", "PROBE {}"}) helperLine(io, notRoute);
    EXPECT_EQ(io.route(), "INPUT mic 2");
}

// The supervisor against the stand-in, with its delays cut to a tenth.
class Supervised : public ::testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        echoFd = memfd_create("echo", MFD_CLOEXEC);
        ASSERT_GE(echoFd, 0);
    }
    void TearDown() override {
        if (sup) sup->stop();
        ::close(echoFd);
    }
    void start(const char* mode) {
        ::setenv("HELPER_STANDIN", mode, 1);
        HelperSupervisor::Options o;
        o.locate = [this]() -> std::optional<std::filesystem::path> {
            ++lookups;
            if (!present) return std::nullopt;
            return std::filesystem::path(STANDIN_PATH);
        };
        o.diagFd = echoFd;
        o.delayScale = 0.1;
        sup.emplace(app, sink, o);
        sup->start();
    }
    std::size_t count(const std::string& line) const {
        std::size_t n = 0;
        for (const auto& l : app.helperLog.newest(1000)) n += l == line;
        return n;
    }
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (const auto& p : sink.payloads("helper-state")) out.push_back(Json::parse(p)["state"]);
        return out;
    }

    int echoFd = -1;
    std::atomic<bool> present{true};
    std::atomic<int> lookups{0};  // calls of locate
    AppState app;
    RecordingSink sink;
    std::optional<HelperSupervisor> sup;
};

// kill -9: a new helper follows at once and gets the route chosen before.
TEST_F(Supervised, AKilledHelperIsRestartedWithItsRoute) {
    start("echo");
    ASSERT_TRUE(eventually([&] { return sup->currentPid() > 0; }));
    const Json route{{"kind", "input"}, {"device", "usb mic"}, {"channels", {3, 4}}};
    EXPECT_EQ(chooseRoute(app.helperIo, route), CommandResult(Json(nullptr)));
    ASSERT_TRUE(eventually([&] { return count("got INPUT-PAIR 3 4 usb mic") == 1; }));
    const pid_t first = sup->currentPid();
    ::kill(first, SIGKILL);
    ASSERT_TRUE(eventually([&] { return count("got INPUT-PAIR 3 4 usb mic") == 2; }));
    EXPECT_NE(sup->currentPid(), first);
    EXPECT_EQ(sup->restarts(), 1);
    EXPECT_EQ(states(), std::vector<std::string>{"restarting"});
    EXPECT_EQ(Json::parse(app.captureState.get())["route"], "input");
}

// A helper that stops reading: helper_line never waits on it, and once its input
// has sat unread for the stall limit it is killed and started again.
TEST_F(Supervised, AHelperThatStopsReadingIsKilledAndTapCmdNeverBlocks) {
    app.helperIo.stallLimit = 1000ms;
    start("deaf");
    ASSERT_TRUE(eventually([&] { return count("deaf") == 1; }));
    const pid_t first = sup->currentPid();
    const std::string line(1000, 'c');
    const auto t0 = std::chrono::steady_clock::now();
    int refused = 0;
    for (int i = 0; i < 2000; ++i) refused += helperLine(app.helperIo, line) != CommandResult(Json(nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);  // no call waits on the pipe
    EXPECT_GT(refused, 0);                                 // the queue is bounded
    ASSERT_TRUE(eventually([&] { return sup->restarts() >= 1 && count("deaf") >= 2; }));
    EXPECT_NE(sup->currentPid(), first);
    EXPECT_NE(fdText(echoFd).find("[helper] helper has not read its input for 5 s: restarting it"), std::string::npos);
}

// No helper binary: "helper missing" once, then it is found at a later try.
TEST_F(Supervised, AMissingHelperIsLookedForAgain) {
    present = false;
    start("echo");
    ASSERT_TRUE(eventually([&] { return states().size() == 1; }));
    EXPECT_EQ(states(), std::vector<std::string>{"helper missing"});
    // Said once, however often it is looked for.
    const int looked = lookups;
    ASSERT_TRUE(eventually([&] { return lookups >= looked + 3; }));
    EXPECT_EQ(states().size(), 1u);
    present = true;
    ASSERT_TRUE(eventually([&] { return sup->currentPid() > 0; }, 10s));
    EXPECT_EQ(helperLine(app.helperIo, "LIST"), CommandResult(Json(nullptr)));
    ASSERT_TRUE(eventually([&] { return count("got LIST") == 1; }));
}

#ifdef SONVANE_SIM_PATH
// The simulated helper: samples flow, and "LIST" brings a device list.
TEST_F(HelperProcess, SimulatedHelperStreamsAndListsDevices) {
    ::unsetenv("SONVANE_SIM_SCRIPT");
    run = launchHelper(SONVANE_SIM_PATH, io, log, sink, echoFd);
    ASSERT_TRUE(run);
    ASSERT_TRUE(eventually([&] { return sink.payloads("helper-devices").size() >= 1; }));
    EXPECT_EQ(helperLine(io, "LIST"), CommandResult(Json(nullptr)));
    ASSERT_TRUE(eventually([&] { return sink.payloads("helper-devices").size() >= 2; }));
    // It starts idle: samples flow once a route is asked for.
    EXPECT_EQ(helperLine(io, "SYSTEM"), CommandResult(Json(nullptr)));
    ASSERT_TRUE(eventually([&] { return sink.frameBlocks().size() >= 5; }));

    const Json devices = Json::parse(Json::parse(sink.payloads("helper-devices")[1]).get<std::string>());
    ASSERT_TRUE(devices.is_array());
    ASSERT_FALSE(devices.empty());
    EXPECT_TRUE(devices[0].contains("uid"));
    for (const auto& b : sink.frameBlocks()) EXPECT_TRUE(!b.empty() && b.size() % 2 == 0 && b.size() <= 2048);
    // Its first samples follow a cut that says what they are.
    const auto cuts = sink.cutsSeen();
    ASSERT_FALSE(cuts.empty());
    EXPECT_EQ(cuts[0].first, 0u);
    EXPECT_EQ(cuts[0].second.channels, 2);
    // The helper ends on SIGTERM; the relays follow and reap it.
    ::kill(run->pid, SIGTERM);
    join();
    EXPECT_TRUE(reaped());
}
#endif

}  // namespace
}  // namespace tracelux
