#include "helper_app.hpp"

#include "device_queries.hpp"
#include "output.hpp"

namespace sonvane {

Helper::Helper(Hooks hooks) : hooks_(std::move(hooks)), startParent_(hooks_.parentPid()) {}

bool Helper::start() {
  if (!tap.build()) {
    log("initial tap build failed\n");
    return false;
  }
  emitDevices();
  log("  > streaming (system). commands: SYSTEM | INPUT <uid> | LIST");
  return true;
}

void Helper::handleCommand(const CommandLine& cmd) {
  if (cmd.word == "SYSTEM") {
    switchTo("system", std::nullopt);
  } else if (cmd.word == "INPUT") {
    switchTo("input", cmd.argument);
  } else if (cmd.word == "LIST") {
    emitDevices();
  } else {
    log("unknown cmd: " + cmd.trimmed);
  }
}

void Helper::switchTo(const std::string& target, const std::optional<std::string>& uid) {
  if (target != "input") {
    if (mode == "input") input.stop();
    tap.teardown();
    if (tap.build()) {
      mode = "system";
      rebuildPending_ = false;
      log("  > system tap started");
    } else {
      log("  x system tap build failed");
    }
    return;
  }

  if (!uid || uid->empty()) {
    log("  x INPUT needs a device uid");
    return;
  }
  if (mode == "system") tap.teardown();
  input.stop();
  if (input.start(*uid)) {
    mode = "input";
    log("  > input capture started: " + *uid);
    return;
  }
  log("  x input start failed; restoring system");
  if (tap.build()) {
    mode = "system";
    rebuildPending_ = false;
  }
}

void Helper::rebuildTap() {
  tap.teardown();
  if (tap.build()) {
    rebuildPending_ = false;
    log("  > tap rebuilt");
  } else {
    log("  x rebuild failed; retrying next tick");
  }
}

void Helper::watchdogTick() {
  // The parent that started us is gone when our parent id is no longer its
  // id (orphans go to init or to a sub-reaper, whichever is nearer).
  if (hooks_.parentPid() != startParent_) {
    shutdown();
    return;
  }
  if (mode != "system") return;

  if (rebuildPending_) {
    rebuildTap();
    return;
  }
  if (tap.running()) {
    if (auto status = audio::deviceHealth(tap.aggID); status != audio::kOk) {
      log("  x tap lost: " + std::to_string(status) + " - rebuilding");
      rebuildPending_ = true;
      rebuildTap();
      return;
    }
    audio::ObjectId current = 0;
    if (audio::defaultDevice(audio::Scope::Output, current) == audio::kOk && current != 0 &&
        current != tap.outputDevice()) {
      log("  ! default output changed - rebuilding");
      rebuildPending_ = true;
      rebuildTap();
      return;
    }
  }

  const auto c = tap.counters();
  if (c.totalFrames > zeroThreshold && c.zeroFrames > zeroThreshold) {
    log("  ! tap went silent (" + std::to_string(c.zeroFrames) + " zero-frames) - rebuilding");
    rebuildTap();
  }
}

void Helper::shutdown() {
  tap.teardown();
  input.stop();
  hooks_.exit(0);
}

}  // namespace sonvane
