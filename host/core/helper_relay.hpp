// The two relay threads' bodies: the helper's standard output becomes
// `tap-samples` events, its standard error `tap-devices` events and log lines.
#pragma once

#include <string_view>
#include <sys/types.h>

#include "core/events.hpp"
#include "core/helper_log.hpp"

namespace tracelux {

// One line of the helper's standard error, without its line feed. Bytes that
// are not UTF-8 are first replaced with U+FFFD. A line beginning "@DEVICES "
// becomes a `tap-devices` event whose payload is the rest of the line as a
// JSON string. A well-formed "@STATE " line becomes a `tap-state` event (its
// object) and is kept as well. Every other line is echoed to `echoFd` as
// "[tap] " + line and added to `log`, cut to HELPER_LOG_LINE_BYTES. Returns
// true: the relay reads on.
bool relayHelperLine(std::string_view line, EventSink& events, HelperLog& log, int echoFd);

// Reads `fd` (the helper's standard output) until it ends or fails, one
// `tap-samples` event per read that completes at least one value. Afterwards
// waits for process `pid` (when > 0) so it leaves no zombie, and closes `fd`.
// Never throws.
void sampleRelay(int fd, pid_t pid, EventSink& events);

// Reads `fd` (the helper's standard error) line by line through
// relayHelperLine until the stream ends or a read fails; then closes `fd`.
// Never throws.
void lineRelay(int fd, EventSink& events, HelperLog& log, int echoFd);

}  // namespace tracelux
