// The helper's two output streams: text lines on standard error (whole lines,
// one write each, serialized across threads) and samples on standard output.
// Both are queued: callers never block in a write, whatever the reader does.
// Each stream has a writer thread of its own; a full sample queue drops the
// newest block (and says so), and a failed write (a reader that has gone)
// calls the write-failure handler from that writer thread. A cut line
// (writeCut) is never dropped, and no sample queued after it reaches standard
// output before the line has reached standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sonvane {

// Where lines and samples go. The default writes to file descriptors 2 and 1;
// tests install a recorder. Both methods can be called from any thread.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // One whole line including its line feed. Called under the line lock.
    virtual void writeLine(std::string_view line) = 0;
    // A line that samples written afterwards must not overtake. Called under
    // the line lock.
    virtual void writeCut(std::string_view line) = 0;
    // False when the block was dropped (the reader does not keep up).
    virtual bool writeSamples(const void* data, std::size_t bytes) = 0;
};

// Replaces the sink; nullptr restores the standard streams. Not thread-safe:
// call it while nothing captures.
void setOutputSink(OutputSink* sink);

// Writes `text` plus a line feed to standard error in one write. A text that
// already ends with a line feed is written unchanged. A log line (one that
// does not start with "@") longer than kLongestLogLine bytes is cut there,
// at a character boundary, and says how long it was.
void log(std::string_view text);
inline constexpr std::size_t kLongestLogLine = 1024;

// `line` (without its line feed) on standard error, ahead of every sample
// written after this call.
void logCut(std::string_view line);

// One block of the sample stream, in one write. False when it was dropped.
bool writeSamples(const void* data, std::size_t bytes);

// Rates: the shortest text that reads back to the same value, always with a
// fractional part (48000.0, 1.5).
std::string formatDecimal(double value);
std::string formatDecimal(float value);

// Called with the errno value of the first failed write to either standard
// stream, on the writer's thread. The helper ends itself there.
void setWriteFailureHandler(std::function<void(int)> handler);
void onWriteFailure(int error);

// Waits until the queued lines are written, at most `ms` milliseconds.
void drainLines(int ms);

}  // namespace sonvane
