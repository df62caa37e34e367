// sonvane-sim as a process: start-up, commands, exact cuts through real
// pipes, and every way it ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <sys/prctl.h>

#include "helper_process.hpp"

namespace sonvane::testing {
namespace {

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/sonvane-process-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::map<std::string, std::string> script(const std::string& text) {
        const std::string path = dir_ + "/sim.script";
        std::ofstream(path) << text;
        return {{"SONVANE_SIM_SCRIPT", path}};
    }
    // Peak of the first and of the second value of each frame.
    static std::pair<float, float> peaks(const std::vector<float>& v) {
        float a = 0, b = 0;
        for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
            a = std::max(a, std::fabs(v[i]));
            b = std::max(b, std::fabs(v[i + 1]));
        }
        return {a, b};
    }

    std::string dir_;
};

const char* kScript =
    "device id=10 uid=spk name=Speakers out=2 rate=48000\n"
    "device id=20 uid=mic name=Mic%20%22One%22%5C%0Anext in=2 rate=48000\n"
    "device id=21 uid=cam name=Cam in=1 rate=16000\n"
    "default-output 10\ndefault-input 20\n"
    "tone 997 0.5 0.25\n";

TEST_F(ProcessTest, StartsStreamsAndAnswersCommands) {
    HelperProcess p(SONVANE_SIM_EXE, script(kScript));
    ASSERT_TRUE(p.started());
    // Start-up ends with the server's name and the device list.
    auto server = p.waitLine([](const std::string& l) { return startsWith(l, "@SERVER "); }, 0ms);
    ASSERT_TRUE(server);
    auto lines = p.lines();
    ASSERT_LT(*server + 1, lines.size());
    EXPECT_EQ(lines[*server], R"(@SERVER "simulated sound server")");
    EXPECT_EQ(lines[*server + 1], R"(@DEVICES [{"ch":2,"default":true,"name":"Mic \"One\"\\\nnext","uid":"mic"},)"
                                  R"({"ch":1,"default":false,"name":"Cam","uid":"cam"}])");
    EXPECT_TRUE(p.waitLine([](const std::string& l) { return isState(l, "system", "running"); }, 0ms));
    EXPECT_TRUE(p.waitLine(R"(@FORMAT {"rate":48000,"channels":2,"pick":[1,2],"at":0})", 0ms));

    // System route: the output's (left 0.5, right 0.25) arrives as (right, left).
    ASSERT_TRUE(p.waitBytes(48000 * 8 / 5));
    auto [first, second] = peaks(p.samples());
    EXPECT_NEAR(first, 0.25f, 0.01f);
    EXPECT_NEAR(second, 0.5f, 0.01f);

    // "LIST" in any case, with blanks and an argument: one line each.
    for (const char* cmd : {"list", "  LiSt  ", "LIST please"}) {
        const auto before = p.lines().size();
        p.send(cmd);
        ASSERT_TRUE(p.waitLine([](const std::string& l) { return startsWith(l, "@DEVICES ["); }, 20s, before)) << cmd;
    }
    p.send("bogus");
    p.send("PING after-bogus");
    ASSERT_TRUE(p.waitLine("@PONG after-bogus"));
    auto all = p.lines();
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& l) { return startsWith(l, "@DEVICES "); }), 4);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& l) { return startsWith(l, "@STATE "); }), 1);

    // Input route: the mic's channel 1 (half level) comes first.
    const auto before = p.lines().size();
    p.send("INPUT mic");
    auto cut = p.waitLine([](const std::string& l) { return startsWith(l, "@FORMAT "); }, 20s, before);
    ASSERT_TRUE(cut);
    ASSERT_TRUE(p.waitLine([](const std::string& l) { return isState(l, "input", "running"); }, 20s, before));
    const std::size_t from = cutAt(p.lines()[*cut]) * 8;
    ASSERT_TRUE(p.waitBytes(from + 48000 * 8 / 5));
    auto [in1, in0] = peaks(p.samples(from));
    EXPECT_NEAR(in1, 0.25f, 0.01f);
    EXPECT_NEAR(in0, 0.5f, 0.01f);

    kill(p.pid(), SIGTERM);
    auto status = p.waitExit(20s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// A first start that fails twice: the helper stays, says so, and streams once
// a tick's retry works.
TEST_F(ProcessTest, FailedFirstStartIsRetriedUntilItWorks) {
    HelperProcess p(SONVANE_SIM_EXE, script(std::string(kScript) + "fail open-system 2\n"));
    ASSERT_TRUE(p.waitLine([](const std::string& l) { return isState(l, "system", "lost", "start-failed"); }));
    ASSERT_TRUE(p.waitLine([](const std::string& l) { return isState(l, "system", "running"); }, 20s));
    ASSERT_TRUE(p.waitBytes(48000 * 8 / 5));
    EXPECT_FALSE(p.waitExit(0ms));
}

// With --idle nothing is captured until a route is chosen; STOP ends capture
// again, and PING is answered all along.
TEST_F(ProcessTest, IdleAndStopWriteNoSamples) {
    HelperProcess p(SONVANE_SIM_EXE, script(kScript), false, true, {"--idle"});
    ASSERT_TRUE(p.started());
    EXPECT_TRUE(p.waitLine([](const std::string& l) { return isState(l, "none", "idle"); }, 0ms));
    EXPECT_TRUE(p.waitLine([](const std::string& l) { return startsWith(l, "@DEVICES [{"); }, 0ms));
    EXPECT_EQ(p.sampleBytes(), 0u);

    // The first cut's "at" counts every frame written since the start: none
    // while idle, however long that lasted.
    p.send("INPUT cam");
    ASSERT_TRUE(p.waitLine(R"(@FORMAT {"rate":16000,"channels":1,"pick":[1,1],"at":0})"));
    ASSERT_TRUE(p.waitBytes(16000 * 8 / 5));
    const auto before = p.lines().size();
    p.send("STOP");
    ASSERT_TRUE(p.waitLine([](const std::string& l) { return isState(l, "none", "idle"); }, 20s, before));
    // What was under way arrives, then nothing more: a helper that went on
    // streaming would never fall quiet.
    ASSERT_TRUE(p.waitQuiet(500ms));
    const auto stopped = p.sampleBytes();
    ASSERT_TRUE(p.ping("stopped"));

    // The next cut counts every frame written: none since the stream fell quiet.
    p.send("SYSTEM");
    ASSERT_TRUE(p.waitLine(
        "@FORMAT {\"rate\":48000,\"channels\":2,\"pick\":[1,2],\"at\":" + std::to_string(stopped / 8) + "}"));
    ASSERT_TRUE(p.waitBytes(stopped + 48000 * 8 / 5));
}

// Through real pipes, with the routes and the output's rate changing under
// way: every cut names the first frame of its segment (the ramp's (tag, 0)),
// and a reader that reads standard output and then drains standard error has
// the line of every cut among the frames it read before it reads further.
TEST_F(ProcessTest, CutsAreExactThroughThePipes) {
    std::string text =
        "device uid=spk out=2 rate=48000 tag=0.25\n"
        "device uid=mic in=2 rate=44100 tag=0.5\n"
        "default-output spk\nramp\n";
    for (int i = 0; i < 16; ++i)
        text += "at " + std::to_string(400 + 150 * i) + " rate spk " + (i % 2 ? "48000" : "96000") + "\n";
    const auto env = script(text);

    int out[2], err[2], in[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    ASSERT_EQ(pipe(in), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        execl(SONVANE_SIM_EXE, SONVANE_SIM_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    fcntl(out[0], F_SETFL, O_NONBLOCK);

    std::string bytes, pending;
    struct Seen {
        std::uint64_t at;
        std::size_t bytesThen;
    };
    std::vector<Seen> cuts;
    int commands = 0;
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < 4s) {
        pollfd fds[2] = {{err[0], POLLIN, 0}, {out[0], POLLIN, 0}};
        poll(fds, 2, 50);
        char buf[65536];
        // Standard output first, then standard error to its end: a cut line
        // reaches standard error before its frame reaches standard output, so
        // every cut among the frames just read is in what follows.
        const std::size_t readBefore = bytes.size();
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
        for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) {
            pending.append(buf, static_cast<std::size_t>(n));
            for (std::size_t lf; (lf = pending.find('\n')) != std::string::npos; pending.erase(0, lf + 1)) {
                const std::string line = pending.substr(0, lf);
                if (startsWith(line, "@FORMAT ")) cuts.push_back({cutAt(line), readBefore});
            }
        }
        // Routes chosen by command too, between the rate changes.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        if (commands < 6 && ms > 500ms + commands * 400ms) {
            const std::string cmd = commands % 2 ? "SYSTEM\n" : "INPUT mic\n";
            ASSERT_EQ(write(in[1], cmd.data(), cmd.size()), static_cast<ssize_t>(cmd.size()));
            ++commands;
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    for (int fd : {in[1], out[0], err[0]}) close(fd);

    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    std::printf("%zu cuts over %zu frames\n", cuts.size(), v.size() / 2);
    ASSERT_GE(cuts.size(), 10u);
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        SCOPED_TRACE("cut " + std::to_string(i) + " at " + std::to_string(cuts[i].at));
        const auto at = cuts[i].at;
        EXPECT_GE(at, last);
        last = at;
        EXPECT_LE(cuts[i].bytesThen, at * 8);  // the line came no later than its frame
        if (2 * at + 1 >= v.size()) continue;  // nothing of it arrived
        EXPECT_TRUE(v[2 * at] == 0.25f || v[2 * at] == 0.5f) << v[2 * at];
        EXPECT_EQ(v[2 * at + 1], 0.0f);
        if (at > 0 && (i + 1 == cuts.size() || cuts[i + 1].at > at)) {
            EXPECT_NE(v[2 * at - 1], 0.0f);
        }
    }
    // No other frame starts a segment.
    std::size_t starts = 0;
    for (std::size_t f = 0; f < v.size() / 2; ++f) starts += v[2 * f + 1] == 0.0f;
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i)
        distinct += 2 * cuts[i].at + 1 < v.size() && (i + 1 == cuts.size() || cuts[i + 1].at > cuts[i].at);
    EXPECT_EQ(starts, distinct);
}

TEST_F(ProcessTest, EndOfStdinKeepsItRunningUntilSigint) {
    HelperProcess p(SONVANE_SIM_EXE, script(kScript));
    ASSERT_TRUE(p.started());
    const auto before = p.lines().size();
    p.send("LIST");
    p.closeStdin();
    ASSERT_TRUE(p.waitLine([](const std::string& l) { return startsWith(l, "@DEVICES ["); }, 20s, before));
    // A further second of samples arrives after the end of input.
    const auto now = p.sampleBytes();
    ASSERT_TRUE(p.waitBytes(now + 384000, 30s));
    EXPECT_FALSE(p.waitExit(0ms));
    kill(p.pid(), SIGINT);
    auto status = p.waitExit(20s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// The helper's ways out, each within a second (the limit here has a margin
// for a loaded machine, the figure is printed): a closed stdout; SIGTERM
// while nobody reads stdout (its writer blocked); SIGTERM behind a flood of
// queued commands.
TEST_F(ProcessTest, EndsPromptlyWhateverItsStreamsAndCommandsDo) {
    auto timedExit = [](HelperProcess& p, const char* what) {
        const auto t0 = std::chrono::steady_clock::now();
        auto status = p.waitExit(10s);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        std::printf("%s: exit after %lld ms\n", what, static_cast<long long>(ms.count()));
        EXPECT_LT(ms, 3s) << what;
        return status;
    };
    {
        HelperProcess p(SONVANE_SIM_EXE, script(kScript));
        ASSERT_TRUE(p.started());
        p.closeStdout();
        auto status = timedExit(p, "closed stdout");
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status)) << *status;
    }
    {
        HelperProcess p(SONVANE_SIM_EXE, script(kScript), false, /*readStdout=*/false);
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.waitStdoutFull());  // the writer blocks
        kill(p.pid(), SIGTERM);
        auto status = timedExit(p, "SIGTERM, stdout unread");
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
    {
        HelperProcess p(SONVANE_SIM_EXE, script(kScript));
        ASSERT_TRUE(p.started());
        std::string flood;
        for (int i = 0; i < 50000; ++i) flood += "SYSTEM\n";
        p.sendRaw(flood);
        ASSERT_TRUE(p.waitRawSent());  // the helper has read them all
        kill(p.pid(), SIGTERM);
        auto status = timedExit(p, "SIGTERM behind 50000 commands");
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
}

// Command lines over 64 KB are dropped as they stream in: a 64 MB line costs
// the helper no more than a few megabytes (its peak is printed), the line is
// not taken for a command, and the next command is answered.
TEST_F(ProcessTest, LongCommandLinesAreDroppedInBoundedMemory) {
    HelperProcess p(SONVANE_SIM_EXE, script(kScript));
    ASSERT_TRUE(p.started());
    const long startKb = p.statusKb("VmHWM");
    const auto t0 = std::chrono::steady_clock::now();
    p.sendRaw("LIST" + std::string(64u << 20, 'y') + "\nLIST " + std::string(65532, 'z') + "\nPING done\n");
    ASSERT_TRUE(p.waitLine("@PONG done", 60s));
    const auto before = p.lines().size();
    p.send("LIST");
    ASSERT_TRUE(p.waitLine([](const std::string& l) { return startsWith(l, "@DEVICES ["); }, 20s, before));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    const long peakKb = p.statusKb("VmHWM");
    std::printf("64 MB line: dropped and answered after %lld ms; peak memory %ld kB (%ld kB before)\n",
                static_cast<long long>(ms.count()), peakKb, startKb);
    EXPECT_LT(peakKb - startKb, 16 * 1024);
    // The 65537-byte "LIST" line went the same way: only the last LIST answered.
    auto all = p.lines();
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& l) { return startsWith(l, "@DEVICES "); }), 2);
}

TEST_F(ProcessTest, VanishedParentEndsItAtTheNextTick) {
    // As a sub-reaper this test inherits the orphan, so its parent id changes
    // to ours instead of to 1.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    HelperProcess p(SONVANE_SIM_EXE, script(kScript), /*viaMiddle=*/true);
    ASSERT_TRUE(p.started());
    p.endMiddle();
    // The parent is watched every 100 ms; the margin is for a loaded machine.
    auto status = p.waitExit(15s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

}  // namespace
}  // namespace sonvane::testing
