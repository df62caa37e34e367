#include "core/supervision/helper_watch.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tracelux {
namespace {

// What the watch does over a run, tick by tick: "ping", "stalled",
// "flowing", "restart" (joined by "+"), or "" for nothing.
struct Tick {
    std::int64_t now, lastOutput, lastFrames;
    bool streaming;
    std::string want;
};

std::string said(const HelperWatch::Action& a) {
    std::string out;
    auto add = [&](bool on, const char* w) {
        if (!on) return;
        if (!out.empty()) out += "+";
        out += w;
    };
    add(a.ping, "ping");
    add(a.stalled, "stalled");
    add(a.flowing, "flowing");
    add(a.restart, "restart");
    return out;
}

void run(const char* name, const std::vector<Tick>& ticks) {
    HelperWatch w;
    w.begin(0);
    for (const Tick& t : ticks)
        EXPECT_EQ(said(w.tick(t.now, t.lastOutput, t.lastFrames, t.streaming)), t.want) << name << " at " << t.now;
}

TEST(HelperWatch, StallsPingsAndRestarts) {
    // Samples flowing all along: nothing to do.
    run("flowing", {{250, 250, 250, true, ""}, {5000, 4990, 4990, true, ""}, {9000, 8990, 8990, true, ""}});
    // A stopped sound server: no samples, but the helper answers its pings:
    // stalled within 2 s, never restarted; samples again: flowing.
    run("server stopped", {{500, 500, 500, true, ""},
                           {1750, 1500, 500, true, ""},
                           {2000, 1500, 500, true, "stalled"},
                           {2600, 2200, 500, true, ""},
                           {3600, 2400, 500, true, "ping"},
                           {3700, 3650, 500, true, ""},
                           {9000, 8900, 500, true, ""},
                           {9250, 9200, 9200, true, "flowing"},
                           {9500, 9400, 9400, true, ""}});
    // A stopped helper: nothing at all. Stalled, pinged once a second, and
    // restarted after 5 s of silence; then quiet until the next run.
    run("helper stopped", {{1000, 1000, 1000, true, ""},
                           {2250, 1000, 1000, true, "ping"},
                           {2500, 1000, 1000, true, "stalled"},
                           {3250, 1000, 1000, true, "ping"},
                           {4250, 1000, 1000, true, "ping"},
                           {5250, 1000, 1000, true, "ping"},
                           {6000, 1000, 1000, true, "restart"},
                           {9000, 1000, 1000, true, ""}});
    // No route that should stream (idle, lost, restarting): no stall, but a
    // helper that answers nothing is still restarted.
    run("idle", {{3000, 0, 0, false, "ping"},
                 {3500, 3100, 0, false, ""},
                 {4200, 3100, 0, false, "ping"},
                 {8200, 3100, 0, false, "restart"}});
    // A route that has just started gets its 1.5 s before it counts as stalled.
    run("route starts", {{100, 100, 0, false, ""},
                         {5000, 4900, 0, false, ""},
                         {5250, 5200, 0, true, ""},
                         {6500, 6400, 0, true, ""},
                         {6750, 6700, 0, true, "stalled"},
                         {7000, 6900, 0, false, ""},
                         {7250, 7200, 0, true, ""}});
}

}  // namespace
}  // namespace tracelux
