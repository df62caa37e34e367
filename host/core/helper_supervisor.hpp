// Finding, starting and talking to the capture helper.
//
// The helper is started once, with its three standard streams on pipes; it is
// never restarted or stopped. Its standard input goes to `HelperIo` for the
// page's `tap_cmd`; two detached threads relay its standard output and
// standard error. A missing or dead helper never takes the host down.
#pragma once

#include <filesystem>
#include <optional>
#include <thread>

#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "core/events.hpp"

namespace tracelux {

// Adds `tap_cmd` to the table.
void registerHelperCommands(CommandTable& table, AppState& app);

// `tap_cmd`: writes `line` plus a line feed to the helper. Null on success,
// "helper not running", or the system error text of the failed write.
CommandResult tapCmd(HelperIo& io, const std::string& line);

// A started helper: its process id and the two relay threads, which end when
// the helper's output streams end (the sample relay reaps the process).
struct HelperRun {
    pid_t pid = -1;
    std::thread lineRelay;
    std::thread sampleRelay;
};

// Starts the helper at `path` and its relays, after setting its execute bits
// when it has none. On failure writes "[tap] could not spawn helper at " +
// path + ": " + error text to `diagFd` and returns nothing; `io` stays as it
// was. Helper log lines are echoed to `diagFd` too. `io`, `log` and `events`
// must outlive the threads.
std::optional<HelperRun> launchHelper(const std::filesystem::path& path, HelperIo& io, HelperLog& log,
                                      EventSink& events, int diagFd);

// launchHelper with the application's states and standard error; the relay
// threads are detached.
void startHelper(const std::filesystem::path& path, AppState& app, EventSink& events);

// Locates and starts the helper and its two relays. Never fails start-up: a
// missing or unstartable helper is reported on standard error.
void startCaptureHelper(AppState& app, EventSink& events);

}  // namespace tracelux
