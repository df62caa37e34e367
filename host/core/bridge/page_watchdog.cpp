/*
 * Sends heartbeats to the page and has it restarted when the answers stop. A thread wakes about
 * four times a second, asks tick what to do, and emits a beat or dispatches a restart; the page's
 * page_alive command feeds answers back through answered. m_ guards the watch, the last page state
 * and the restart count, and is released while a beat or restart is handed to the bridge.
 */
#include "core/bridge/page_watchdog.hpp"

#include <cstdio>

namespace tracelux {

HeartbeatWatch::Step HeartbeatWatch::tick(Clock::time_point now) {
    if (armed_ && now - lastAnswer_ >= kLimit) {
        // Disarmed until the next answer, so the new page's loading time is not taken for silence.
        // Clearing beaten_ makes the following tick beat at once.
        armed_ = false;
        beaten_ = false;
        return Step::Restart;
    }
    if (beaten_ && now - lastBeat_ < kPeriod) return Step::Wait;
    beaten_ = true;
    lastBeat_ = now;
    ++token_;
    return Step::Beat;
}

void HeartbeatWatch::answered(Clock::time_point now) {
    armed_ = true;
    lastAnswer_ = now;
}

void PageWatchdog::registerCommands(CommandTable& table) {
    table.add(Command{"page_alive",
                      {{"token", ArgType::String}, {"state", ArgType::Object}},
                      [this](const Json& args) -> CommandResult {
                          std::lock_guard<std::mutex> g(m_);
                          watch_.answered(HeartbeatWatch::Clock::now());
                          lastState_ = args.at("state").dump(-1, ' ', false, Json::error_handler_t::replace);
                          return Json(nullptr);
                      }});
    table.add(Command{"page_last_state", {}, [this](const Json&) -> CommandResult {
                          std::lock_guard<std::mutex> g(m_);
                          return Json::parse(lastState_, nullptr, false);
                      }});
}

void PageWatchdog::start(PageRestarter& restarter) {
    std::lock_guard<std::mutex> g(m_);
    if (thread_.joinable()) return;
    restarter_ = &restarter;
    stopping_ = false;
    thread_ = std::thread([this] { loop(); });
}

void PageWatchdog::stop() {
    {
        std::lock_guard<std::mutex> g(m_);
        stopping_ = true;
    }
    // The lock is released before the join, because the loop must take m_ again to see stopping_
    // and end.
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

int PageWatchdog::restarts() const {
    std::lock_guard<std::mutex> g(m_);
    return restarts_;
}

void PageWatchdog::loop() {
    std::unique_lock<std::mutex> g(m_);
    while (!stopping_) {
        // A page loaded afresh for any reason (a crashed web process too) is
        // not judged by the silence of the one before it.
        if (const std::uint64_t r = bridge_.replacements(); r != seenReplacements_) {
            seenReplacements_ = r;
            watch_.pageGone();
        }
        const HeartbeatWatch::Step step = watch_.tick(HeartbeatWatch::Clock::now());
        if (step == HeartbeatWatch::Step::Beat) {
            const std::string payload = "{\"token\":\"" + std::to_string(watch_.token()) + "\"}";
            // The payload is built before the unlock because the token belongs to the guarded
            // state. Holding m_ during the emit would make page_alive wait for it.
            g.unlock();
            bridge_.emit("page-heartbeat", payload);
            g.lock();
        } else if (step == HeartbeatWatch::Step::Restart) {
            ++restarts_;
            std::fprintf(stderr, "[host] the page has not answered for %lld s: restarting it\n",
                         static_cast<long long>(HeartbeatWatch::kLimit.count() / 1000));
            PageRestarter* r = restarter_;
            g.unlock();
            // Events queued for the stuck page would reach the new one first.
            bridge_.pageReplaced();
            // r was copied under the lock because this runs later on the page's thread; the
            // restarter must still exist then. pageReplaced has also raised the count, so the next
            // turn calls pageGone.
            bridge_.dispatch([r] { r->restartPage(); });
            g.lock();
        }
        // stop ends this wait early through the predicate; otherwise the silence is judged again
        // after 250 ms.
        cv_.wait_for(g, std::chrono::milliseconds(250), [this] { return stopping_; });
    }
}

}  // namespace tracelux
