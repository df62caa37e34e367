/*
 * Turns a run of failed tries into few log lines, with both calls sharing the run's counters and
 * returning a line or nothing.
 */
#include "retry_log.hpp"

namespace sonvane {

std::optional<std::string> RetryLog::failed(const std::string& detail, Clock::time_point now) {
    ++failures_;
    // A changed detail restarts the period, while failures_ counts on through the run.
    if (failures_ == 1 || detail != detail_) {
        detail_ = detail;
        unsaid_ = 0;
        lastLine_ = now;
        return "  x " + what_ + " failed: " + detail;
    }
    ++unsaid_;
    // With a one-minute period and a try each second, the line at 60 s says 60 more tries, 61 in
    // all.
    if (now - lastLine_ < period_) return std::nullopt;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - lastLine_).count();
    std::string line = "  x " + what_ + " still failing: " + detail + " (" + std::to_string(unsaid_) +
                       " more tries in " + std::to_string(seconds) + " s, " + std::to_string(failures_) + " in all)";
    unsaid_ = 0;
    lastLine_ = now;
    return line;
}

std::optional<std::string> RetryLog::succeeded() {
    // Copied first because reset() zeroes it.
    const auto failures = failures_;
    reset();
    if (failures == 0) return std::nullopt;
    return "  > " + what_ + " works again after " + std::to_string(failures) +
           (failures == 1 ? " failed try" : " failed tries");
}

void RetryLog::reset() {
    failures_ = unsaid_ = 0;
    detail_.clear();
}

}  // namespace sonvane
