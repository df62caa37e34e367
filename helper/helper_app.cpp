#include "helper_app.hpp"

#include "device_queries.hpp"
#include "output.hpp"

namespace sonvane {

Helper::Helper(Hooks hooks) : hooks_(std::move(hooks)), startParent_(hooks_.parentPid()) {}

const char* routeName(Route route) { return route == Route::Input ? "input" : "system"; }

void Helper::state(Route route, const std::string& st, const std::string& reason) {
  std::string line = stateLine({routeName(route), st, reason});
  if (line == lastState_) return;
  lastState_ = line;
  log(line);
  // The server is back: its devices may differ from the last list (which,
  // written while it was away, was empty).
  const bool serverAway = reason == "no-server";
  if (serverAway_ && !serverAway) {
    settleList_ = devicesJson(listInputDevices()).value_or("[]");
    log("@DEVICES " + settleList_);
    deviceSettleTicks_ = kDeviceSettleTicks;
  }
  serverAway_ = serverAway;
}

std::string Helper::lossReason(const std::string& otherwise) {
  return audio::serverStatus() != audio::kOk ? "no-server" : otherwise;
}

bool Helper::buildSystem() {
  if (tap.build()) {
    route_ = Route::System;
    rebuildPending_ = false;
    if (fallbackUid_.empty()) state(Route::System, "running");
    else state(Route::System, "fallback", fallbackReason_);
    return true;
  }
  route_ = Route::System;
  rebuildPending_ = true;
  state(Route::System, "lost", lossReason("build-failed"));
  return false;
}

bool Helper::start() {
  if (!buildSystem()) {
    log("initial tap build failed\n");
    emitDevices();
    return false;
  }
  emitDevices();
  log("  > streaming (system). commands: SYSTEM | INPUT <uid> | LIST");
  return true;
}

void Helper::handleCommand(const CommandLine& cmd) {
  if (cmd.word == "SYSTEM") {
    switchTo(Route::System, std::nullopt);
  } else if (cmd.word == "INPUT") {
    switchTo(Route::Input, cmd.argument);
  } else if (cmd.word == "LIST") {
    emitDevices();
  } else {
    log("unknown cmd: " + cmd.trimmed);
  }
}

void Helper::fallBackToSystem(std::string uid, const std::string& reason) {
  input.stop();
  inputUid_.clear();
  inputLost_ = false;
  fallbackUid_ = std::move(uid);
  fallbackReason_ = reason;
  tap.teardown();
  buildSystem();
}

void Helper::switchTo(Route route, const std::optional<std::string>& uid) {
  if (route == Route::System) {
    if (route_ == Route::Input) input.stop();
    inputUid_.clear();
    inputLost_ = false;
    fallbackUid_.clear();
    tap.teardown();
    if (buildSystem()) log("  > system tap started");
    else log("  x system tap build failed");
    return;
  }

  if (!uid || uid->empty()) {
    log("  x INPUT needs a device uid");
    return;
  }
  if (route_ == Route::System) tap.teardown();
  input.stop();
  if (input.start(*uid)) {
    route_ = Route::Input;
    inputUid_ = *uid;
    inputLost_ = false;
    fallbackUid_.clear();
    rebuildPending_ = false;
    state(Route::Input, "running");
    log("  > input capture started: " + *uid);
    return;
  }
  log("  x input start failed; restoring system");
  fallBackToSystem(*uid, lossReason(input.lastStartFoundDevice() ? "input-failed" : "input-not-found"));
}

void Helper::rebuildTap() {
  tap.teardown();
  if (buildSystem()) log("  > tap rebuilt");
  else log("  x rebuild failed; retrying next tick");
}

void Helper::inputTick() {
  if (!inputLost_) {
    if (input.running()) {
      if (auto status = input.health(); status != audio::kOk) {
        log("  x input lost: " + std::to_string(status) + " - restarting it");
        inputLost_ = true;
        state(Route::Input, "rebuilding", "input-lost");
      }
    }
    if (!inputLost_) return;
  }
  input.stop();
  if (input.start(inputUid_)) {
    inputLost_ = false;
    state(Route::Input, "running");
    log("  > input capture resumed: " + inputUid_);
    return;
  }
  const std::string reason = lossReason("input-gone");
  if (reason == "no-server") {
    state(Route::Input, "lost", reason);  // the same device comes back with its server
    return;
  }
  log("  x input device gone; restoring system");
  fallBackToSystem(inputUid_, reason);
}

void Helper::watchdogTick() {
  // The parent that started us is gone when our parent id is no longer its
  // id (orphans go to init or to a sub-reaper, whichever is nearer).
  if (hooks_.parentPid() != startParent_) {
    shutdown();
    return;
  }
  if (deviceSettleTicks_ > 0) {
    --deviceSettleTicks_;
    std::string list = devicesJson(listInputDevices()).value_or("[]");
    if (list != settleList_) {
      settleList_ = std::move(list);
      log("@DEVICES " + settleList_);
    }
  }
  if (route_ == Route::Input) {
    inputTick();
    return;
  }

  // The input that was lost has come back: capture it again.
  if (!fallbackUid_.empty() && deviceID(fallbackUid_) != 0) {
    log("  > input device back: " + fallbackUid_);
    switchTo(Route::Input, fallbackUid_);
    return;
  }

  if (rebuildPending_) {
    rebuildTap();
    return;
  }
  if (tap.running()) {
    if (auto status = tap.health(); status != audio::kOk) {
      log("  x tap lost: " + std::to_string(status) + " - rebuilding");
      state(Route::System, "rebuilding", lossReason("tap-lost"));
      rebuildPending_ = true;
      rebuildTap();
      return;
    }
    audio::ObjectId current = 0;
    if (audio::defaultDevice(audio::Scope::Output, current) == audio::kOk && current != 0 &&
        current != tap.outputDevice()) {
      log("  ! default output changed - rebuilding");
      state(Route::System, "rebuilding", "output-changed");
      rebuildPending_ = true;
      rebuildTap();
      return;
    }
  }

  const auto c = tap.counters();
  if (c.valuesSinceBuild > kSilenceLimitValues && c.silentValues > kSilenceLimitValues) {
    log("  ! tap went silent (" + std::to_string(c.silentValues) + " zero-frames) - rebuilding");
    rebuildTap();
  }
}

void Helper::shutdown(int status) {
  tap.teardown();
  input.stop();
  drainLines(200);
  hooks_.exit(status);
}

}  // namespace sonvane
