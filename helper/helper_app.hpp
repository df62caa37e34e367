// The helper's process-wide state and its main-thread logic: start-up,
// commands, the route switch, the watchdog tick and shutdown. Everything here
// runs on the main thread; main.cpp feeds it from the event loop.
//
// Route states go out as "@STATE " lines (see capture_state.hpp) whenever
// they change; the human log lines stay as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

#include "capture_state.hpp"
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

  // The watchdog's period.
  static constexpr int kTickMs = 1000;

  explicit Helper(Hooks hooks);

  // The first build, the first device list and the banner. A failed build
  // writes "initial tap build failed" and gives false; the helper then goes
  // on and retries at every tick (a sound server may start later).
  bool start();

  void handleCommand(const CommandLine& cmd);
  void switchTo(const std::string& target, const std::optional<std::string>& uid);
  void watchdogTick();
  // Tears everything down and exits with `status`.
  void shutdown(int status = 0);

  Tap tap;
  InputCapture input;
  std::string mode = "system";
  std::int64_t zeroThreshold = 23040000;

 private:
  void rebuildTap();
  bool buildSystem();  // builds the tap and reports its state
  void inputTick();
  // Leaves the input route for System; `uid` is watched for its return.
  void fallBackToSystem(std::string uid, const std::string& reason);
  // Why capture cannot run now: "no-server" when the sound server does not
  // answer, otherwise `otherwise`.
  std::string lossReason(const std::string& otherwise);
  void state(const std::string& route, const std::string& st, const std::string& reason = "");

  Hooks hooks_;
  pid_t startParent_;
  bool rebuildPending_ = false;  // the running tap was lost; rebuild every tick until it works
  std::string inputUid_;          // the input route's device while mode is "input"
  bool inputLost_ = false;        // its capture was lost; restart every tick until it works
  std::string fallbackUid_;       // System stands in for this lost input until it returns
  std::string fallbackReason_;
  std::string lastState_;
  bool serverAway_ = false;  // the last state line said no-server
  // After the server is back its devices can come up one by one (PipeWire):
  // the list is looked at for a few ticks more and written again if it changed.
  static constexpr int kDeviceSettleTicks = 5;
  int deviceSettleTicks_ = 0;
  std::string settleList_;
};

}  // namespace sonvane
