// The log of something tried again and again, such as a route that cannot
// start while the sound server is away. The first failure is logged when it
// happens, and again whenever its cause changes; repeats of it are counted
// and summed up at most once a period (a minute) with their count; the
// success that ends the run says how many tries it took. So an outage's first
// lines stay its first lines, and an hour of it costs sixty lines, not 3600.
// Pure: it gives the lines, the caller writes them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace sonvane {

class RetryLog {
public:
    using Clock = std::chrono::steady_clock;
    explicit RetryLog(std::string what, Clock::duration period = std::chrono::minutes(1))
        : what_(std::move(what)), period_(period) {}

    // A failed try, `detail` saying why.
    std::optional<std::string> failed(const std::string& detail, Clock::time_point now);
    // A try that worked; the line when it ends a run of failures.
    std::optional<std::string> succeeded();
    // Forget the run (the thing is no longer wanted).
    void reset();
    // Failed tries in the current run.
    std::uint64_t failures() const { return failures_; }

private:
    std::string what_;
    Clock::duration period_;
    std::string detail_;
    std::uint64_t failures_ = 0;  // in this run
    std::uint64_t unsaid_ = 0;    // since the last line
    Clock::time_point lastLine_{};
};

}  // namespace sonvane
