// The helper's two output streams: text lines on standard error (whole lines,
// one write each, serialized across threads) and samples on standard output.
// Both are queued: callers never block in a write, whatever the reader does.
// Each stream has a writer thread of its own; a full sample queue drops the
// newest block (and says so), and a failed write (a reader that has gone)
// calls the write-failure handler from that writer thread.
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
  virtual void writeSamples(const void* data, std::size_t bytes) = 0;
};

// Replaces the sink; nullptr restores the standard streams. Not thread-safe:
// call it while nothing captures.
void setOutputSink(OutputSink* sink);

// Writes `text` plus a line feed to standard error in one write. A text that
// already ends with a line feed is written unchanged.
void log(std::string_view text);

// The stream's format line, "@FORMAT {"rate":R,"channels":C}", written when
// a route starts, before its first samples. The rate is rounded to whole Hz;
// a rate below 1 Hz (unknown) writes nothing.
std::string formatLine(double rate, int channels);
void announceFormat(double rate, int channels);

// Status 0: true, no output. Otherwise writes "  x <what> failed: <status>"
// and gives false.
bool check(std::int32_t status, std::string_view what);

// One block of the sample stream, in one write.
void writeSamples(const void* data, std::size_t bytes);

// Rates and the level correction: the shortest text that reads back to the
// same value, always with a fractional part (48000.0, 1.5).
std::string formatDecimal(double value);
std::string formatDecimal(float value);

// Called with the errno value of the first failed write to either standard
// stream, on the writer's thread. The helper ends itself there.
void setWriteFailureHandler(std::function<void(int)> handler);
void onWriteFailure(int error);

// Waits until the queued lines are written, at most `ms` milliseconds.
void drainLines(int ms);

}  // namespace sonvane
