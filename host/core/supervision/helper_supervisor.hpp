// Finding, starting, restarting and talking to the capture helper.
//
// The helper runs with its three standard streams on pipes. Its standard
// input goes to `HelperIo` for the page's commands; one relay thread per
// run turns its standard output and standard error into events. Whenever it
// ends, the supervisor starts it again after a growing delay (see
// RestartBackoff), looking for the binary afresh each time, and `HelperIo`
// sends the new helper the route the page chose last. Each run has a relay
// and a sample decoder of its own, so no value is decoded across runs. A
// missing or dead helper never takes the host down.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <variant>

#include "common/helper_protocol.hpp"
#include "core/app_state.hpp"
#include "core/bridge/commands.hpp"
#include "core/bridge/events.hpp"
#include "core/supervision/helper_watch.hpp"

namespace tracelux {

// Adds the page's helper commands to the table:
//   choose_route {kind, device, channels}   what the helper captures:
//       kind "system", "input" (device: a uid as the device list gives it;
//       channels: absent or null for the device's first two, or [left, right]
//       counted from 1) or "none"
//   list_devices {}      the helper writes its device list again
//   helper_state {}      the newest `helper-state` payload, or null
//   helper_line {line}   one line to the helper as it is (the test probes'
//                        channel: the helper logs what it does not know)
// Each gives null once the line is queued, or HelperIo::writeLine's error.
void registerHelperCommands(CommandTable& table, AppState& app);

// Queues `command` for the helper, built by the protocol. A route (System,
// Input, Stop) is remembered for later helpers even when it cannot be sent
// now.
CommandResult sendToHelper(HelperIo& io, const protocol::Command& command);

// choose_route's arguments as the helper's command, or the error the page gets.
std::variant<protocol::Command, CommandError> routeCommand(const Json& args);
CommandResult chooseRoute(HelperIo& io, const Json& args);

// helper_line: `line` plus a line feed for the helper, as it is; a line that
// is a route command is remembered as choose_route's are.
CommandResult helperLine(HelperIo& io, const std::string& line);

// A started helper: its process id and its relay thread, which ends when the
// helper's output streams end and reaps the process.
struct HelperRun {
    pid_t pid = -1;
    std::thread relay;
};

// Starts the helper at `path` (as it is: its mode is never changed) and its
// relays, and installs its standard input into `io`. On failure
// writes "[helper] could not spawn helper at " + path + ": " + error text to
// `diagFd` and returns nothing; `io` stays as it was. Helper log lines are
// echoed to `diagFd` too. `io`, `log` and `events` must outlive the threads.
// `activity`, when given, is stamped by both relays.
std::optional<HelperRun> launchHelper(const std::filesystem::path& path, HelperIo& io, HelperLog& log,
                                      EventSink& events, int diagFd, HelperActivity* activity = nullptr);

// The delays between helper runs: 0.5 s, 1 s, 2 s, 4 s ... at most 30 s, and
// 0.5 s again after a run of at least 60 s.
class RestartBackoff {
public:
    static constexpr std::chrono::milliseconds kFirst{500}, kMax{30000}, kHealthy{60000};
    std::chrono::milliseconds next(std::chrono::milliseconds lastRun);

private:
    std::chrono::milliseconds delay_{0};
};

// Passes events on, keeping the newest `helper-state` payload in `memory`, and
// the newest route state (from the helper, or the host's "restarting" and
// "helper missing") apart from the watch's "stalled".
class StateKeepingSink final : public EventSink {
public:
    StateKeepingSink(StateMemory& memory, EventSink& next) : memory_(memory), next_(next) {}
    void emit(std::string_view event, std::string payloadJson) override;
    void emitFrames(std::span<const unsigned char> frames) override { next_.emitFrames(frames); }
    void emitCut(StreamFormat format) override { next_.emitCut(format); }
    std::optional<std::chrono::steady_clock::time_point> framesDue() override { return next_.framesDue(); }
    void flushDueFrames(bool all) override { next_.flushDueFrames(all); }

    // A state that says nothing new about the route ("stalled", or the route
    // state again once samples flow): kept in `memory` and passed on only.
    void emitWatchState(std::string payloadJson);
    // The newest route state: its payload, and whether it should deliver samples.
    std::string routeState() const;
    bool streaming() const;

private:
    StateMemory& memory_;
    EventSink& next_;
    mutable std::mutex m_;
    std::string routeState_;
    bool streaming_ = false;
};

class HelperSupervisor {
public:
    struct Options {
        // Where the helper is; looked up before every start.
        std::function<std::optional<std::filesystem::path>()> locate;
        int diagFd = 2;
        // Shortens the delays (tests); 1.0 is the real schedule.
        double delayScale = 1.0;
    };

    HelperSupervisor(AppState& app, EventSink& events, Options options);
    ~HelperSupervisor();  // stop()

    // Starts the supervising thread.
    void start();
    // Stops restarting, asks the current helper to end (SIGTERM: it removes
    // what it made in the sound system first), kills it when it has not ended
    // after kStopGrace, and waits for the supervising thread and the relays:
    // nothing is emitted after this returns.
    void stop();
    static constexpr std::chrono::milliseconds kStopGrace{2000};

    // Helper ends seen so far.
    int restarts() const { return restarts_; }
    pid_t currentPid() const { return pid_; }

private:
    void loop();
    // Watches the running helper (see HelperWatch) until stopped.
    void watch();
    void emitState(const std::string& state, const std::string& reason);
    // Waits `d` unless stopped first; false when stopped.
    bool pause(std::chrono::milliseconds d);

    AppState& app_;
    StateKeepingSink events_;
    Options options_;
    std::thread thread_, watchThread_;
    HelperActivity activity_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    bool finished_ = false;  // the supervising thread has left its loop
    std::atomic<int> restarts_{0};
    std::atomic<pid_t> pid_{-1};
};

}  // namespace tracelux
