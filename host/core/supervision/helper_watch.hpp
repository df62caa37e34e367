// Telling a stalled capture and a helper that has stopped answering from
// one that works, from when its output last arrived.
//
// The relays stamp HelperActivity as bytes come; the supervisor's watch
// thread runs HelperWatch::tick a few times a second and carries out what it
// says. HelperWatch itself is pure: times come in as milliseconds on one
// steady clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tracelux {

// Milliseconds on the steady clock.
std::int64_t steadyMs();

// When the current helper's output last arrived. Written by the relays,
// read by the watch thread.
struct HelperActivity {
    std::atomic<std::int64_t> lastOutput{0};  // any line or frame
    std::atomic<std::int64_t> lastFrames{0};  // frames on its standard output
    void sawLine() { lastOutput = steadyMs(); }
    void sawFrames() {
        const std::int64_t now = steadyMs();
        lastOutput = now;
        lastFrames = now;
    }
};

class HelperWatch {
public:
    // No samples for this long while a route should stream: stalled.
    static constexpr std::int64_t kStallMs = 1500;
    // Quiet for this long: ask the helper for a sign of life, once a second.
    static constexpr std::int64_t kPingAfterMs = 1000;
    // Nothing at all for this long, pings included: restart it.
    static constexpr std::int64_t kDeadMs = 5000;

    struct Action {
        bool ping = false;     // send "PING <token>"
        bool stalled = false;  // report the capture stalled
        bool flowing = false;  // samples again after a stall: report the route's state again
        bool restart = false;  // kill the helper (its supervisor starts it again)
    };

    // A new helper run began at `now`.
    void begin(std::int64_t now);
    // `streaming`: the helper's newest state says its route delivers samples.
    Action tick(std::int64_t now, std::int64_t lastOutput, std::int64_t lastFrames, bool streaming);
    bool isStalled() const { return stalled_; }

private:
    std::int64_t runStart_ = 0;
    std::int64_t expectSince_ = -1;  // when `streaming` last became true; -1: not streaming
    std::int64_t lastPing_ = -1;
    std::int64_t stalledAt_ = 0;
    bool stalled_ = false;
    bool restarted_ = false;
};

}  // namespace tracelux
