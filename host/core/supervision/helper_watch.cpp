/*
 * Each tick weighs two arrival stamps against the current time and returns the actions due at that
 * moment. Latches kept between ticks make a restart, a stall and a recovery fire once per change,
 * and begin clears them all for the next run.
 */
#include "core/supervision/helper_watch.hpp"

#include <algorithm>

namespace tracelux {

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void HelperWatch::begin(std::int64_t now) { *this = HelperWatch{}, runStart_ = now; }

HelperWatch::Action HelperWatch::tick(std::int64_t now, std::int64_t lastOutput, std::int64_t lastFrames,
                                      bool streaming) {
    Action a;
    if (restarted_) return a;
    // Stamps from before this run count as its start: begun at 10000 with a last stamp of 4000,
    // silence runs from 10000, so the restart falls due at 15000.
    const std::int64_t heard = std::max(lastOutput, runStart_);
    if (now - heard >= kDeadMs) {
        restarted_ = true;
        a.restart = true;
        return a;
    }
    if (now - heard >= kPingAfterMs && (lastPing_ < 0 || now - lastPing_ >= 1000 || lastPing_ < heard)) {
        lastPing_ = now;
        a.ping = true;
    }
    if (!streaming) {
        expectSince_ = -1;
        stalled_ = false;  // the helper's own newer state stands
        return a;
    }
    if (expectSince_ < 0) expectSince_ = now;
    if (stalled_) {
        // Frames must be stamped after the stall was reported to end it.
        if (lastFrames > stalledAt_) {
            stalled_ = false;
            a.flowing = true;
        }
    } else if (now - std::max(lastFrames, expectSince_) >= kStallMs) {
        stalled_ = true;
        stalledAt_ = now;
        a.stalled = true;
    }
    return a;
}

}  // namespace tracelux
