// The page watchdog's clockwork and its two commands.
#include "core/bridge/page_watchdog.hpp"

#include <gtest/gtest.h>

namespace tracelux {
namespace {

using Step = HeartbeatWatch::Step;
using std::chrono::milliseconds;

TEST(HeartbeatWatch, BeatsEverySecondAndRestartsOnlyAnAnsweringPageThatFellSilent) {
    HeartbeatWatch w;
    const auto t0 = HeartbeatWatch::Clock::time_point{} + std::chrono::hours(1);
    // A page that never answered (still loading) is never restarted.
    EXPECT_EQ(w.tick(t0), Step::Beat);
    EXPECT_EQ(w.tick(t0 + milliseconds(500)), Step::Wait);
    EXPECT_EQ(w.tick(t0 + milliseconds(1000)), Step::Beat);
    EXPECT_EQ(w.tick(t0 + milliseconds(60000)), Step::Beat);
    EXPECT_EQ(w.token(), 3u);

    // Answers keep it alive however long it runs.
    auto t = t0 + milliseconds(60000);
    for (int i = 0; i < 20; ++i, t += milliseconds(1000)) {
        w.answered(t);
        EXPECT_NE(w.tick(t + milliseconds(999)), Step::Restart);
    }
    // Silent: just under the limit it is still waited for; at the limit it is
    // restarted, once, and the watch waits for the new page's first answer.
    const auto last = t;
    w.answered(last);
    EXPECT_NE(w.tick(last + HeartbeatWatch::kLimit - milliseconds(1)), Step::Restart);
    EXPECT_EQ(w.tick(last + HeartbeatWatch::kLimit), Step::Restart);
    EXPECT_FALSE(w.armed());
    EXPECT_EQ(w.tick(last + HeartbeatWatch::kLimit + milliseconds(1)), Step::Beat);
    EXPECT_NE(w.tick(last + milliseconds(60000)), Step::Restart);
    w.answered(last + milliseconds(60000));
    EXPECT_EQ(w.tick(last + milliseconds(66000)), Step::Restart);

    // A page that went away by itself (a crash) leaves no silence to count:
    // the page loaded after it is judged from its own first answer.
    const auto crash = last + milliseconds(70000);
    w.answered(crash);
    w.pageGone();
    EXPECT_FALSE(w.armed());
    EXPECT_NE(w.tick(crash + HeartbeatWatch::kLimit + milliseconds(1000)), Step::Restart);
    w.answered(crash + milliseconds(8000));
    EXPECT_EQ(w.tick(crash + milliseconds(8000) + HeartbeatWatch::kLimit), Step::Restart);
}

TEST(PageWatchdog, KeepsTheStateThePageAnsweredWithLast) {
    CommandTable table;
    PageBridge bridge(table);
    PageWatchdog dog(bridge);
    dog.registerCommands(table);
    EXPECT_EQ(std::get<Json>(table.dispatch("page_last_state", Json::object())), Json(nullptr));
    const Json first{{"token", "1"}, {"state", {{"powered", true}, {"src", "mic"}, {"device", "usb é"}}}};
    EXPECT_EQ(std::get<Json>(table.dispatch("page_alive", first)), Json(nullptr));
    EXPECT_EQ(std::get<Json>(table.dispatch("page_last_state", Json::object())), first["state"]);
    // Arguments are checked before anything is kept.
    EXPECT_TRUE(std::holds_alternative<CommandError>(table.dispatch("page_alive", Json{{"token", "2"}, {"state", 3}})));
    EXPECT_EQ(std::get<Json>(table.dispatch("page_last_state", Json::object())), first["state"]);
}

}  // namespace
}  // namespace tracelux
