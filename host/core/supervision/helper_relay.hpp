// The two relay threads' bodies: the helper's standard output becomes
// whole stereo frames for the page, its standard error `tap-devices` and
// `tap-format` events and log lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "core/bridge/events.hpp"
#include "core/supervision/helper_log.hpp"
#include "core/supervision/helper_watch.hpp"

namespace tracelux {

// The `tap-format` payload for the JSON text of a format line: compact
// {"rate":R,"channels":C}, or nothing when the text is not a JSON object with
// a whole rate of 1000 to 1000000 Hz and a whole channel count of 1 to 64.
std::optional<std::string> tapFormatPayload(std::string_view json);

// One line of the helper's standard error, without its line feed. Bytes that
// are not UTF-8 are first replaced with U+FFFD. A line beginning "@DEVICES "
// becomes a `tap-devices` event whose payload is the rest of the line as a
// JSON string; a line "@FORMAT " + JSON that tapFormatPayload accepts becomes
// a `tap-format` event. A well-formed "@STATE " line becomes a `tap-state`
// event (its object) and is kept as well. A "@PONG " line (the answer to a
// liveness check) goes nowhere. Every other line (a malformed
// format line included) is echoed to `echoFd` as "[tap] " + line and added to
// `log`, cut to HELPER_LOG_LINE_BYTES; a line repeated within a minute is
// held back (see HelperLog::admit). Returns true: the relay reads on.
bool relayHelperLine(std::string_view line, EventSink& events, HelperLog& log, int echoFd);

// Helper lines are never held longer than HELPER_LINE_MAX_BYTES (a device
// list may be long); log lines longer than HELPER_LOG_LINE_MAX_BYTES are
// dropped. Either way a log line says how long the dropped line was.
inline constexpr std::size_t HELPER_LINE_MAX_BYTES = 4 * 1024 * 1024;
inline constexpr std::size_t HELPER_LOG_LINE_MAX_BYTES = 1024 * 1024;

// The log line that stands for a dropped line of `bytes` bytes.
std::string droppedLineNote(std::size_t bytes);

// Reads `fd` (the helper's standard output) until it ends or fails, handing
// the whole frames of each read to `events.emitFrames` in (left, right) order. Afterwards
// waits for process `pid` (when > 0) so it leaves no zombie, and closes `fd`.
// Never throws.
// Frames are stamped in `activity` when given.
void sampleRelay(int fd, pid_t pid, EventSink& events, HelperActivity* activity = nullptr);

// Reads `fd` (the helper's standard error) line by line through
// relayHelperLine until the stream ends or a read fails; then closes `fd`.
// A line over HELPER_LINE_MAX_BYTES is dropped and a log line says so. Every
// line is stamped in `activity` when given. Never throws.
void lineRelay(int fd, EventSink& events, HelperLog& log, int echoFd, HelperActivity* activity = nullptr);

}  // namespace tracelux
