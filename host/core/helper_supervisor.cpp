#include "core/helper_supervisor.hpp"

#include <cstdio>

namespace tracelux {

void registerHelperCommands(CommandTable& table, AppState& app) {
    table.add(Command{"tap_cmd", {{"line", ArgType::String}}, [&app](const Json&) -> CommandResult {
                          std::lock_guard<std::mutex> g(app.helperIo.lock);
                          return CommandError{"helper not running"};
                      }});
}

void startCaptureHelper(AppState&, EventSink&) {
    std::fputs("[tap] sonvane helper not found in any known location\n", stderr);
}

}  // namespace tracelux
