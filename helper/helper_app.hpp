// The helper's process-wide state and its main-thread logic: start-up,
// commands, the route switch, the watchdog tick and shutdown. Everything here
// runs on the main thread; main.cpp feeds it from the event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

#include "command_line.hpp"
#include "input_capture.hpp"
#include "tap.hpp"

namespace sonvane {

class Helper {
 public:
  struct Hooks {
    std::function<void(int)> exit;      // ends the process; must not return
    std::function<pid_t()> parentPid;   // the current parent process id
  };

  explicit Helper(Hooks hooks);

  // The first build, the first device list and the banner. On failure writes
  // "initial tap build failed" and gives false; the caller exits with 1.
  bool start();

  void handleCommand(const CommandLine& cmd);
  void switchTo(const std::string& target, const std::optional<std::string>& uid);
  void watchdogTick();
  // Tears everything down and exits with status 0.
  void shutdown();

  Tap tap;
  InputCapture input;
  std::string mode = "system";
  std::int64_t zeroThreshold = 23040000;

 private:
  void rebuildTap();

  Hooks hooks_;
  pid_t startParent_;
  bool rebuildPending_ = false;  // the running tap was lost; rebuild every tick until it works
};

}  // namespace sonvane
