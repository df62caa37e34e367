// sonvane: the capture helper. Streams the system's output (or one input
// device) as raw floats on standard output, writes log lines, states, formats
// and device lists on standard error, and takes one-line commands on standard
// input. With --idle it starts without a route, until SYSTEM or INPUT.
//
// Commands are read on a thread of their own and run on the main loop in
// arrival order, except PING, which that thread answers at once. A command
// line over 64 KB is dropped as it streams in, with a log line.
//
// Ending: SIGTERM or SIGINT, a parent that has gone, or a standard stream
// whose reader has gone. Each asks the main loop to tear the capture down and
// exit; a guard thread ends the process anyway 700 ms later, so the helper
// is gone within a second whatever the main loop or a blocked write does.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <glib.h>
#include <pthread.h>
#include <unistd.h>

#include <tracelux/build_config.h>

#include "common/helper_protocol.hpp"
#include "common/posix_io.hpp"
#include "common/program_options.hpp"
#include "helper_app.hpp"
#include "line_reader.hpp"
#include "output.hpp"

namespace {

using sonvane::Helper;
using tracelux::protocol::Command;

Helper* helper = nullptr;
pid_t startParent = 0;

// Commands travel from the reader thread to the main loop in arrival order,
// a few per turn of the loop so that timers and the exit request still run
// under a flood of commands.
constexpr int kCommandsPerTurn = 8;
constexpr std::size_t kLongestCommand = 64 * 1024;
std::mutex queueLock;
std::deque<Command> queue;
bool drainScheduled = false;

gboolean drainCommands(gpointer) {
    for (int i = 0; i < kCommandsPerTurn; ++i) {
        Command cmd;
        {
            std::lock_guard guard(queueLock);
            if (queue.empty()) {
                drainScheduled = false;
                return G_SOURCE_REMOVE;
            }
            cmd = std::move(queue.front());
            queue.pop_front();
        }
        helper->handleCommand(cmd);
    }
    return G_SOURCE_CONTINUE;
}

void post(Command cmd) {
    std::lock_guard guard(queueLock);
    queue.push_back(std::move(cmd));
    if (!drainScheduled) {
        drainScheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, drainCommands, nullptr, nullptr);
    }
}

// Background thread: reads standard input until its end, then returns.
void readCommands() {
    sonvane::LineReader reader(kLongestCommand);
    auto dispatch = [](std::string_view line) {
        auto cmd = tracelux::protocol::parseCommand(line);
        if (!cmd) return;
        // Answered here, so a PING says that the process runs and its standard
        // error flows, whatever the main loop is waiting for.
        if (cmd->verb == tracelux::protocol::Verb::Ping) {
            if (auto pong = tracelux::protocol::pongLine(cmd->token.value_or(""))) {
                sonvane::log(*pong);
                return;
            }
        }
        post(std::move(*cmd));
    };
    auto dropped = [](std::size_t length) {
        sonvane::log("  x command line of " + std::to_string(length) + " bytes dropped (longest " +
                     std::to_string(kLongestCommand) + ")");
    };
    char buf[65536];
    for (;;) {
        const ssize_t n = tracelux::posix::readSome(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) break;
        reader.feed(std::string_view(buf, static_cast<std::size_t>(n)), dispatch, dropped);
    }
    reader.finish(dispatch, dropped);
}

std::atomic<bool> pollPending{false};

// The exit request: the first one counts.
std::atomic<bool> exitRequested{false};
std::atomic<int> exitStatus{0};

gboolean onExitRequest(gpointer) {
    helper->shutdown(exitStatus.load());
    return G_SOURCE_REMOVE;
}

constexpr const char* kUsage = "Usage: sonvane [--idle | --help | --version]\n";

const tracelux::ProgramText kProgramText{
    "sonvane", kUsage,
    "\nThe capture helper of " TRACELUX_PRODUCT_NAME
    ". tracelux starts it with its three standard streams on\n"
    "pipes: it writes the captured audio to standard output as raw 32-bit floats (two\n"
    "interleaved channels), log lines, states and device lists to standard error, and\n"
    "takes the commands SYSTEM, INPUT <device id>, INPUT-PAIR <left> <right> <device id>,\n"
    "STOP, LIST and PING <token> on standard input, one a line.\n"
    "\n  --idle     capture nothing until SYSTEM or INPUT\n"
    "  --help     show this text and exit\n  --version  show the version and exit\n",
    TRACELUX_VERSION};

void requestExit(int status) {
    if (exitRequested.exchange(true)) return;
    exitStatus = status;
    g_main_context_invoke_full(nullptr, G_PRIORITY_HIGH, onExitRequest, nullptr, nullptr);
}

// Waits for the end signals (blocked in every other thread), watches the
// parent (the helper's one parent check, every 100 ms), and enforces the
// exit deadline.
void guard(sigset_t signals) {
    using clock = std::chrono::steady_clock;
    clock::time_point deadline{};
    for (;;) {
        timespec wait{0, 100 * 1000 * 1000};
        const int sig = sigtimedwait(&signals, nullptr, &wait);
        if (sig == SIGTERM || sig == SIGINT) requestExit(0);
        // The parent that started us is gone when our parent id is no longer its
        // id (orphans go to init or to a sub-reaper, whichever is nearer).
        if (::getppid() != startParent) requestExit(0);
        if (exitRequested) {
            if (deadline == clock::time_point{}) deadline = clock::now() + std::chrono::milliseconds(700);
            if (clock::now() >= deadline) ::_exit(exitStatus.load());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool idle = argc >= 2 && std::string_view(argv[1]) == "--idle";
    if (idle) {
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    if (int status = tracelux::answerProgramOptions(argc, argv, kProgramText); status >= 0) return status;
    // Raw samples are no use on a terminal (and would garble it).
    if (::isatty(STDOUT_FILENO)) {
        std::fputs("sonvane: this is the capture helper of " TRACELUX_PRODUCT_NAME
                   ", started by tracelux; it writes raw audio samples to its standard output, "
                   "which must not be a terminal. Run tracelux instead.\n",
                   stderr);
        return 2;
    }

    // A reader that has gone shows as EPIPE on the writer threads.
    std::signal(SIGPIPE, SIG_IGN);
    // The end signals go to the guard thread only: block them before any thread
    // (the sound system's too) starts, so every thread inherits the mask.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    startParent = ::getppid();

    // Exiting with _exit skips static destructors, which could race the reader
    // and writer threads still blocked in read() or write().
    static Helper app({[](int status) { ::_exit(status); },
                       [] {
                           // One poll for any number of wake-ups before it runs.
                           if (pollPending.exchange(true)) return;
                           g_idle_add_full(
                               G_PRIORITY_DEFAULT,
                               [](gpointer) {
                                   pollPending = false;
                                   if (helper) helper->poll();
                                   return gboolean(G_SOURCE_REMOVE);
                               },
                               nullptr, nullptr);
                       },
                       {}});
    helper = &app;
    sonvane::setWriteFailureHandler([](int) { requestExit(1); });
    std::thread(guard, endSignals).detach();

    app.start(idle);

    std::thread(readCommands).detach();
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, Helper::kTickMs,
        [](gpointer) {
            helper->tick();
            return gboolean(G_SOURCE_CONTINUE);
        },
        nullptr, nullptr);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
