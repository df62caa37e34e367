// The helper's main-thread logic: start-up, commands, the chosen route and
// what keeps it running (retries, the system route standing in for an input
// that is not there), device lists, the tick and shutdown. Everything here
// runs on the main thread, except onBlock (a capture thread of the
// backend's); main.cpp feeds it from the event loop.
//
// Lines it writes on standard error besides the log (their shapes are in
// common/helper_protocol.hpp):
//   @STATE {...}    whenever the route's state changes
//   @DEVICES [...]  at start, for every LIST, and whenever the list changes
//   @FORMAT {...}   before the first frame of every start, restart and format
//   @PONG <token>   for every "PING <token>"
//   @SERVER "..."   the sound server that answers, with its version ("" for
//                   none), before the device list whenever it changes
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "audio/audio_layer.hpp"
#include "common/helper_protocol.hpp"
#include "retry_log.hpp"
#include "sample_writer.hpp"

namespace sonvane {

namespace protocol = tracelux::protocol;

class Helper final : public audio::Listener {
public:
    struct Hooks {
        std::function<void(int)> exit;                     // ends the process; must not return
        std::function<void()> wake;                        // asks for poll() soon, from any thread (may be empty)
        std::function<RetryLog::Clock::time_point()> now;  // empty: the steady clock
    };

    // What the user chose.
    enum class Choice { None, System, Input };

    static constexpr int kTickMs = 1000;

    explicit Helper(Hooks hooks);
    ~Helper() override;

    // The first state, device list and banner; without `idle`, the system route
    // starts (a failure is retried at every tick: a sound server may start later).
    void start(bool idle);
    void handleCommand(const protocol::Command& cmd);
    // Once a second: the backend's news, and retries. (The parent is watched
    // by main.cpp's guard thread.)
    void tick();
    // The backend's news only (after wake()).
    void poll();
    // Tears everything down and exits with `status`.
    void shutdown(int status = 0);

    Choice choice() const { return choice_; }
    // True while the system route stands in for the chosen input.
    bool fallingBack() const { return fallback_; }
    bool capturing() const { return open_; }

    // audio::Listener
    void onBlock(const audio::Block& block) override;
    void onHealth(const audio::Notice& notice) override;
    void onDevicesChanged() override;
    void wake() override;

private:
    // A new route (or none): what kept the last one running is forgotten and
    // its capture closed.
    void choose(Choice choice, const std::string& uid, protocol::Channels channels = {});
    void chooseSystem();
    void chooseInput(const std::string& uid, protocol::Channels channels);
    void stop();
    bool trySystem();
    void tryInput();
    void fallBack(const std::string& reason);
    bool openRoute(const audio::Route& route, audio::Result& result);
    // Writes the device list (always, or only when it changed); gives it.
    std::vector<audio::InputDevice> emitDevices(bool always);
    void state(const std::string& route, const std::string& st, const std::string& reason = "");
    void stateIdle();
    void retryFailed(const audio::Result& result);
    RetryLog::Clock::time_point now() const;

    Hooks hooks_;
    SampleWriter writer_;
    std::unique_ptr<audio::Backend> backend_;
    Choice choice_ = Choice::None;
    std::string inputUid_;              // the chosen input, as the server names it
    protocol::Channels inputChannels_;  // and its two channels
    bool fallback_ = false;             // the system route stands in for it
    std::string fallbackReason_;
    bool open_ = false;       // a route is open in the backend
    bool inputLost_ = false;  // the chosen input was lost; its return says "resumed"
    RetryLog retry_{"capture start"};
    std::string lastState_, lastDevices_, lastServer_;
};

}  // namespace sonvane
