// The page watchdog: the host sends the page a heartbeat every second
// (event "page-heartbeat" {token}); the page answers with `page_alive`
// {token, state}. A page that has answered once and then stays silent for
// kLimit has a stuck main thread (its web engine blocked in audio code, say):
// its web process is ended and the page loaded again, and the state it
// answered with last is handed to the new page (`page_last_state`).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/bridge/commands.hpp"
#include "core/bridge/page_bridge.hpp"

namespace tracelux {

// The watchdog's clockwork, without threads or a page: what to do at a time.
class HeartbeatWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kPeriod{1000}, kLimit{5000};

    enum class Step { Wait, Beat, Restart };
    // Beat: send a heartbeat (the token is token()). Restart: the page has
    // not answered for kLimit since its last answer; the watch disarms until
    // the next page answers.
    Step tick(Clock::time_point now);
    // An answer from the page arms the watch; from then on its silence counts.
    void answered(Clock::time_point now);
    // The page went away (its web process ended, whatever the cause): the
    // watch disarms until the next page answers, as after a restart.
    void pageGone() { armed_ = false; }
    bool armed() const { return armed_; }
    std::uint64_t token() const { return token_; }

private:
    bool armed_ = false;
    Clock::time_point lastAnswer_{};
    Clock::time_point lastBeat_{};
    bool beaten_ = false;
    std::uint64_t token_ = 0;
};

// What a page restart needs from the window: end the page's web process
// (the shell then loads the page again). Main thread.
class PageRestarter {
public:
    virtual ~PageRestarter() = default;
    virtual void restartPage() = 0;
};

// The watchdog's thread and the page's two commands.
class PageWatchdog {
public:
    explicit PageWatchdog(PageBridge& bridge) : bridge_(bridge) {}
    ~PageWatchdog() { stop(); }

    // `page_alive {token, state}` -> null: the page answers (any token); its
    // state object is kept. `page_last_state {}` -> the state kept, or null.
    void registerCommands(CommandTable& table);

    // Starts the heartbeat; `restarter` is called on the main thread.
    void start(PageRestarter& restarter);
    void stop();

    int restarts() const;

private:
    void loop();

    PageBridge& bridge_;
    PageRestarter* restarter_ = nullptr;
    mutable std::mutex m_;
    std::condition_variable cv_;
    HeartbeatWatch watch_;
    std::string lastState_ = "null";
    int restarts_ = 0;
    std::uint64_t seenReplacements_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tracelux
