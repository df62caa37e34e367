/*
 * Keeps one capture helper process alive and carries the page's commands to it. The supervising
 * thread locates and launches a helper, blocks until its relay thread ends, then waits out a
 * growing delay and starts over, while a second thread checks on a timer that the running helper
 * still answers and delivers samples. The two share the atomic `pid_`, the relay's activity stamps
 * and the stop flags guarded by `m_`. States from the helper and the host pass through one sink,
 * which remembers them before handing them on. `start()` comes first, and `stop()` must finish
 * before the app state and sink go away.
 */
#include "core/supervision/helper_supervisor.hpp"

#include <algorithm>
#include <csignal>
#include <exception>
#include <pthread.h>
#include <unistd.h>

#include "common/helper_protocol.hpp"
#include "core/supervision/capture_state.hpp"
#include "core/supervision/child_process.hpp"
#include "core/supervision/helper_locate.hpp"
#include "core/supervision/helper_relay.hpp"
#include "core/os_error.hpp"

namespace tracelux {

// An empty built line means the protocol refused the command, and then nothing is remembered or
// sent. The route is stored before the write, so the early return on a write error cannot skip it.
CommandResult sendToHelper(HelperIo& io, const protocol::Command& command) {
    const std::string line = protocol::commandLine(command);
    if (line.empty()) return CommandError{"not a command the helper takes"};
    const auto v = command.verb;
    if (v == protocol::Verb::System || v == protocol::Verb::Input || v == protocol::Verb::Stop) io.setRoute(line);
    if (auto error = io.writeLine(line)) return CommandError{std::move(*error)};
    return Json(nullptr);
}

std::variant<protocol::Command, CommandError> routeCommand(const Json& args) {
    using protocol::Verb;
    const auto kind = args.find("kind");
    // A missing or non-string kind becomes the empty string and so ends in the same error as an
    // unknown one.
    const std::string k = kind != args.end() && kind->is_string() ? kind->get<std::string>() : "";
    if (k == "system") return protocol::command(Verb::System);
    if (k == "none") return protocol::command(Verb::Stop);
    if (k != "input") return CommandError{"choose_route: kind must be \"system\", \"input\" or \"none\""};
    protocol::Command c = protocol::command(Verb::Input);
    const auto device = args.find("device");
    if (device == args.end() || !device->is_string() || device->get<std::string>().empty())
        return CommandError{"choose_route: an input needs a device"};
    c.device = device->get<std::string>();
    const auto channels = args.find("channels");
    if (channels != args.end() && !channels->is_null()) {
        auto number = [](const Json& v) -> std::optional<std::uint32_t> {
            if (!v.is_number_integer()) return std::nullopt;
            const auto n = v.get<std::int64_t>();
            // The range is checked in 64 bits before narrowing: 4294967297 would otherwise wrap to
            // channel 1. A number written as 2.0 is already turned away above, being no integer.
            if (n < 1 || n > protocol::kMostChannels) return std::nullopt;
            return static_cast<std::uint32_t>(n);
        };
        // Anything but a two-element array leaves both sides empty, so [1], [1,2,3] and "1" all
        // get the error below.
        const bool pair = channels->is_array() && channels->size() == 2;
        const auto left = pair ? number((*channels)[0]) : std::nullopt;
        const auto right = pair ? number((*channels)[1]) : std::nullopt;
        if (!left || !right)
            return CommandError{"choose_route: channels must be two channel numbers from 1 to " +
                                std::to_string(protocol::kMostChannels)};
        c.channels = {*left, *right};
    }
    // The line is built here only as a check of the device name; sendToHelper builds it again to
    // send it.
    if (protocol::commandLine(c).empty())
        return CommandError{
            "choose_route: a device is named as the device list gives it (no line break, no blanks "
            "at either end)"};
    return c;
}

CommandResult chooseRoute(HelperIo& io, const Json& args) {
    auto command = routeCommand(args);
    if (auto* error = std::get_if<CommandError>(&command)) return *error;
    return sendToHelper(io, std::get<protocol::Command>(command));
}

// Parsing serves only to spot a route, and the text goes out unchanged even when it does not
// parse. What is remembered is the protocol's own form of the command, not the raw text. An input
// command without a device is sent but not remembered.
CommandResult helperLine(HelperIo& io, const std::string& line) {
    if (auto command = protocol::parseCommand(line)) {
        const auto v = command->verb;
        if (v == protocol::Verb::System || v == protocol::Verb::Stop ||
            (v == protocol::Verb::Input && !command->device.empty()))
            io.setRoute(protocol::commandLine(*command));
    }
    if (auto error = io.writeLine(line)) return CommandError{std::move(*error)};
    return Json(nullptr);
}

// The handlers hold `app` by reference, so it must outlive the table.
void registerHelperCommands(CommandTable& table, AppState& app) {
    table.add(Command{"choose_route", {{"kind", ArgType::String}}, [&app](const Json& args) -> CommandResult {
                          return chooseRoute(app.helperIo, args);
                      }});
    table.add(Command{"list_devices", {}, [&app](const Json&) -> CommandResult {
                          return sendToHelper(app.helperIo, protocol::command(protocol::Verb::List));
                      }});
    table.add(Command{"helper_line", {{"line", ArgType::String}}, [&app](const Json& args) -> CommandResult {
                          return helperLine(app.helperIo, args.at("line").get<std::string>());
                      }});
    table.add(Command{"helper_state", {}, [&app](const Json&) -> CommandResult {
                          const std::string last = app.captureState.get();
                          if (last.empty()) return Json(nullptr);
                          // With exceptions turned off, text that does not parse gives a discarded
                          // value instead of throwing out of the handler.
                          return Json::parse(last, nullptr, false);
                      }});
}

// The state is stored before it goes on, so a page that asks for helper_state on receiving the
// event finds this one or a newer one. `m_` is released before the next sink runs, so slow
// delivery does not hold up the watch thread in streaming(). "restarting" or an unparsable payload
// turns streaming off.
void StateKeepingSink::emit(std::string_view event, std::string payloadJson) {
    if (event == "helper-state") {
        memory_.set(payloadJson);
        const auto state = parseCaptureState(payloadJson);
        std::lock_guard<std::mutex> g(m_);
        routeState_ = payloadJson;
        streaming_ = state && (state->state == "running" || state->state == "fallback");
    }
    next_.emit(event, std::move(payloadJson));
}

// `routeState_` and `streaming_` stay untouched: after "running" then "stalled", the route state
// is still the "running" payload, ready to be sent again once samples flow.
void StateKeepingSink::emitWatchState(std::string payloadJson) {
    memory_.set(payloadJson);
    next_.emit("helper-state", std::move(payloadJson));
}

std::string StateKeepingSink::routeState() const {
    std::lock_guard<std::mutex> g(m_);
    return routeState_;
}

bool StateKeepingSink::streaming() const {
    std::lock_guard<std::mutex> g(m_);
    return streaming_;
}

std::optional<HelperRun> launchHelper(const std::filesystem::path& path, HelperIo& io, HelperLog& log,
                                      EventSink& events, int diagFd, HelperActivity* activity) {
    Child child;
    // The helper starts with no route: it captures only once the page asks
    // (a route remembered from an earlier helper is sent at once).
    if (int err = spawnChild(ChildSpec{path.string(), {"--idle"}}, child)) {
        writeDiagnosticLine(diagFd,
                            "[helper] could not spawn helper at " + path.string() + ": " + systemErrorText(err));
        return std::nullopt;
    }
    HelperRun run;
    run.pid = child.pid;
    // A relay that cannot start leaves its streams to close with `child`.
    if (activity) activity->sawLine();  // a fresh helper counts as heard from
    // The descriptors are passed with get() and released only after the thread exists; from then
    // on the relay closes them, and without the release `child` would close them as well on
    // return.
    run.relay = std::thread(helperRelay, child.stdoutReader.get(), child.stderrReader.get(), child.pid,
                            std::ref(events), std::ref(log), diagFd, activity);
    child.stdoutReader.release();
    child.stderrReader.release();
    io.install(child.stdinWriter.release(), child.pid);
    // Named for process listings and per-thread CPU figures.
    pthread_setname_np(run.relay.native_handle(), "helper-relay");
    return run;
}

// The zero test covers the first call, since doubling zero would stay at zero. Short runs give
// 500, 1000, 2000, 4000, 8000 and 16000 ms, then 30000 because 32000 is capped.
std::chrono::milliseconds RestartBackoff::next(std::chrono::milliseconds lastRun) {
    if (lastRun >= kHealthy || delay_.count() == 0)
        delay_ = kFirst;
    else
        delay_ = std::min(delay_ * 2, kMax);
    return delay_;
}

HelperSupervisor::HelperSupervisor(AppState& app, EventSink& events, Options options)
    : app_(app), events_(app.captureState, events), options_(std::move(options)) {
    if (!options_.locate) options_.locate = [] { return locateHelper(); };
    const int diagFd = options_.diagFd;
    // The callback copies `diagFd` and does not capture `this`, so it does not depend on this
    // object's lifetime. Killing the helper is enough to restart it: its pipes close, the relay
    // ends and loop() goes on.
    app_.helperIo.onHung = [diagFd](pid_t pid) {
        writeDiagnosticLine(diagFd, "[helper] helper has not read its input for 5 s: restarting it");
        if (pid > 0) ::kill(pid, SIGKILL);
    };
}

HelperSupervisor::~HelperSupervisor() { stop(); }

void HelperSupervisor::start() {
    thread_ = std::thread([this] {
        loop();
        // Set under the lock so that stop() cannot miss the wake-up between testing the flag and
        // going to sleep. The flag exists because std::thread has no join with a time limit.
        std::lock_guard<std::mutex> g(m_);
        finished_ = true;
        cv_.notify_all();
    });
    pthread_setname_np(thread_.native_handle(), "helper-restarts");
    watchThread_ = std::thread([this] { watch(); });
    pthread_setname_np(watchThread_.native_handle(), "helper-watch");
}

void HelperSupervisor::watch() {
    HelperWatch w;
    pid_t watched = -1;
    std::uint64_t token = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> g(m_);
            // A tick is 250 ms at normal scale and never under 10 ms: a scale of 0.01 gives 2 ms,
            // which is raised to 10.
            const auto tick =
                std::chrono::milliseconds(std::max<long long>(10, static_cast<long long>(250 * options_.delayScale)));
            if (cv_.wait_for(g, tick, [&] { return stopping_; })) return;
        }
        const pid_t pid = pid_;
        if (pid <= 0) {
            // Forgetting the old pid makes the next helper begin a fresh watch even if the system
            // gives it the same number.
            watched = -1;
            continue;
        }
        const std::int64_t now = steadyMs();
        if (pid != watched) {
            watched = pid;
            w.begin(now);
        }
        const HelperWatch::Action a = w.tick(now, activity_.lastOutput, activity_.lastFrames, events_.streaming());
        // The relay stamps activity for each line before reading it, so the pong counts as an
        // answer although it is neither logged nor passed on.
        if (a.ping) app_.helperIo.writeLine(protocol::commandLine(protocol::pingCommand(std::to_string(++token))));
        if (a.stalled) {
            const auto last = parseCaptureState(events_.routeState());
            const std::string route = last ? last->route : "system";
            writeDiagnosticLine(options_.diagFd, "[helper] no samples for 1.5 s from the " + route + " route");
            // An exception leaving a thread's function would end the whole host, so a failed emit
            // is dropped here and the watch goes on.
            try {
                events_.emitWatchState(captureStateJson({route, "stalled", "no-samples"}));
            } catch (...) {
            }
        }
        if (a.flowing) {
            try {
                events_.emitWatchState(events_.routeState());
            } catch (...) {
            }
        }
        if (a.restart) {
            writeDiagnosticLine(options_.diagFd, "[helper] helper has answered nothing for 5 s: restarting it");
            ::kill(pid, SIGKILL);
        }
    }
}

// Does nothing if never started or already stopped, which lets the destructor follow an explicit
// call.
void HelperSupervisor::stop() {
    if (!thread_.joinable()) return;
    std::unique_lock<std::mutex> g(m_);
    stopping_ = true;
    cv_.notify_all();
    if (pid_t pid = pid_; pid > 0) ::kill(pid, SIGTERM);
    // The wait gives up `m_` while sleeping, which the supervising thread needs in order to set
    // `finished_`. The grace period is not shortened by `delayScale`.
    if (!cv_.wait_for(g, kStopGrace, [&] { return finished_; })) {
        if (pid_t pid = pid_; pid > 0) ::kill(pid, SIGKILL);
    }
    // Joining with the lock held would deadlock, because both threads take `m_` on their way out.
    g.unlock();
    thread_.join();
    if (watchThread_.joinable()) watchThread_.join();
}

// A stop requested before the call returns false at once, as the flag is tested before sleeping.
bool HelperSupervisor::pause(std::chrono::milliseconds d) {
    const auto scaled = std::chrono::milliseconds(static_cast<long long>(d.count() * options_.delayScale));
    std::unique_lock<std::mutex> g(m_);
    return !cv_.wait_for(g, scaled, [&] { return stopping_; });
}

// The route comes from the last remembered command, so it is known even before any helper has
// reported; anything but an input command is reported as "system".
void HelperSupervisor::emitState(const std::string& state, const std::string& reason) {
    const auto chosen = protocol::parseCommand(app_.helperIo.route());
    const std::string route = chosen && chosen->verb == protocol::Verb::Input ? "input" : "system";
    try {
        events_.emit("helper-state", captureStateJson({route, state, reason}));
    } catch (...) {
    }
}

void HelperSupervisor::loop() {
    RestartBackoff backoff;
    bool missingReported = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m_);
            if (stopping_) break;
        }
        std::optional<HelperRun> run;
        try {
            if (auto path = options_.locate())
                run = launchHelper(*path, app_.helperIo, app_.helperLog, events_, options_.diagFd, &activity_);
        } catch (const std::exception& e) {
            writeDiagnosticLine(options_.diagFd, std::string("[helper] could not start helper relays: ") + e.what());
        }
        // A helper not found, a failed spawn and an exception all land here. The state is emitted
        // once until a launch succeeds, and the zero run time keeps the delay growing.
        if (!run) {
            if (!missingReported) emitState("helper missing", "not-found");
            missingReported = true;
            if (!pause(backoff.next(std::chrono::milliseconds(0)))) break;
            continue;
        }
        missingReported = false;
        pid_ = run->pid;
        const auto started = std::chrono::steady_clock::now();
        {
            // `pid_` is published before this check, while stop() sets its flag before reading
            // `pid_`. Whichever takes the lock first, a helper launched during a stop gets its
            // SIGTERM.
            std::lock_guard<std::mutex> g(m_);
            if (stopping_) ::kill(run->pid, SIGTERM);
        }
        // The relay ends once the helper's pipes close, and reaps it.
        run->relay.join();
        // Cleared for the gap between runs, so the watch idles and stop() finds no process to
        // signal.
        pid_ = -1;
        app_.helperIo.uninstall();
        const auto ran =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        {
            // An end that stop() asked for is neither counted as a restart nor announced to the
            // page.
            std::lock_guard<std::mutex> g(m_);
            if (stopping_) break;
        }
        ++restarts_;
        const auto delay = backoff.next(ran);
        writeDiagnosticLine(options_.diagFd, "[helper] helper ended after " + std::to_string(ran.count()) +
                                                 " ms; starting it again in " + std::to_string(delay.count()) + " ms");
        emitState("restarting", "helper-ended");
        if (!pause(delay)) break;
    }
}

}  // namespace tracelux
