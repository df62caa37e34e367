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

// Where the samples come from: everything the system plays, or one input device.
enum class Route { System, Input };

// "system" or "input", as the state lines name the route.
const char* routeName(Route route);

class Helper {
 public:
  struct Hooks {
    std::function<void(int)> exit;      // ends the process; must not return
    std::function<pid_t()> parentPid;   // the current parent process id
  };

  // The watchdog's period.
  static constexpr int kTickMs = 1000;
  // The tap is rebuilt when it has delivered only zeros for more than this
  // many sample values (four minutes of stereo at 48 kHz) since its build.
  static constexpr std::int64_t kSilenceLimitValues = 23040000;

  explicit Helper(Hooks hooks);

  // The first build, the first device list and the banner. A failed build
  // writes "initial tap build failed" and gives false; the helper then goes
  // on and retries at every tick (a sound server may start later).
  bool start();

  void handleCommand(const CommandLine& cmd);
  // The input route needs the device's `uid`; the system route ignores it.
  void switchTo(Route route, const std::optional<std::string>& uid);
  void watchdogTick();
  // Tears everything down and exits with `status`.
  void shutdown(int status = 0);

  Tap tap;
  InputCapture input;
  Route route() const { return route_; }

 private:
  void rebuildTap();
  bool buildSystem();  // builds the tap and reports its state
  void inputTick();
  // Leaves the input route for System; `uid` is watched for its return.
  void fallBackToSystem(std::string uid, const std::string& reason);
  // Why capture cannot run now: "no-server" when the sound server does not
  // answer, otherwise `otherwise`.
  std::string lossReason(const std::string& otherwise);
  void state(Route route, const std::string& st, const std::string& reason = "");

  Hooks hooks_;
  pid_t startParent_;
  Route route_ = Route::System;
  bool rebuildPending_ = false;  // the running tap was lost; rebuild every tick until it works
  std::string inputUid_;          // the input route's device while the route is Input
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
