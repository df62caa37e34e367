/*
 * Starts the helper process and wires its three pipes: the input end goes into HelperIo, where
 * tapCmd writes, and each output end goes to a relay thread. startCaptureHelper locates the
 * program, launchHelper spawns it and returns the threads, and startHelper lets them run on
 * detached.
 */
#include "core/helper_supervisor.hpp"

#include <exception>
#include <pthread.h>
#include <unistd.h>

#include "core/child_process.hpp"
#include "core/helper_locate.hpp"
#include "core/helper_relay.hpp"
#include "core/os_error.hpp"

namespace tracelux {

CommandResult tapCmd(HelperIo& io, const std::string& line) {
    if (auto error = io.writeLine(line)) return CommandError{std::move(*error)};
    return Json(nullptr);
}

void registerHelperCommands(CommandTable& table, AppState& app) {
    // The handler keeps a reference to `app`, which must therefore outlive the table.
    table.add(Command{"tap_cmd", {{"line", ArgType::String}}, [&app](const Json& args) -> CommandResult {
                          return tapCmd(app.helperIo, args.at("line").get<std::string>());
                      }});
}

std::optional<HelperRun> launchHelper(const std::filesystem::path& path, HelperIo& io, HelperLog& log,
                                      EventSink& events, int diagFd) {
    ensureExecutable(path);
    ChildPipes child;
    if (int err = spawnWithPipes(path.string(), child)) {
        writeDiagnosticLine(diagFd, "[tap] could not spawn helper at " + path.string() + ": " + systemErrorText(err));
        return std::nullopt;
    }
    io.install(child.stdinWriter);
    HelperRun run;
    run.pid = child.pid;
    // std::thread copies its arguments; std::ref passes the shared sink and log themselves,
    // neither of which can be copied.
    run.lineRelay = std::thread(lineRelay, child.stderrReader, std::ref(events), std::ref(log), diagFd);
    run.sampleRelay = std::thread(sampleRelay, child.stdoutReader, child.pid, std::ref(events));
    // Named for process listings and per-thread CPU figures.
    pthread_setname_np(run.lineRelay.native_handle(), "tap-line-relay");
    // Linux allows 15 characters in a thread name and refuses a longer one.
    pthread_setname_np(run.sampleRelay.native_handle(), "tap-sample-rly");
    return run;
}

void startHelper(const std::filesystem::path& path, AppState& app, EventSink& events) {
    auto run = launchHelper(path, app.helperIo, app.helperLog, events, STDERR_FILENO);
    if (!run) return;
    // Destroying a std::thread that is still joinable ends the process, so both are detached
    // before `run` goes out of scope.
    run->lineRelay.detach();
    run->sampleRelay.detach();
}

void startCaptureHelper(AppState& app, EventSink& events) {
    try {
        if (auto path = locateHelper()) startHelper(*path, app, events);
    } catch (const std::exception& e) {
        writeDiagnostic(std::string("[tap] could not start helper relays: ") + e.what());
    }
}

}  // namespace tracelux
