// The two relay threads' bodies: the helper's standard output becomes
// `tap-samples` events, its standard error `tap-devices` events and log lines.
#pragma once

#include <string_view>
#include <sys/types.h>

#include "core/events.hpp"
#include "core/helper_log.hpp"

namespace tracelux {

// One line of the helper's standard error, without its line feed. A line
// beginning "@DEVICES " becomes a `tap-devices` event whose payload is the
// rest of the line as a JSON string; any other line is echoed to `echoFd` as
// "[tap] " + line and then added to `log`. Returns false, doing nothing,
// when the line is not valid UTF-8: the relay stops there.
bool relayHelperLine(std::string_view line, EventSink& events, HelperLog& log, int echoFd);

// Reads `fd` (the helper's standard output) until it ends or fails, one
// `tap-samples` event per read that completes at least one value. Afterwards
// waits for process `pid` (when > 0) so it leaves no zombie, and closes `fd`.
// Never throws.
void sampleRelay(int fd, pid_t pid, EventSink& events);

// Reads `fd` (the helper's standard error) line by line through
// relayHelperLine until the stream ends, a read fails or a line is not valid
// UTF-8; then closes `fd`. Never throws.
void lineRelay(int fd, EventSink& events, HelperLog& log, int echoFd);

}  // namespace tracelux
