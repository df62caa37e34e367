// The relay of one helper process: its standard output becomes whole stereo
// frames for the page, cut where its format lines say; its standard error
// `helper-devices`, `helper-format` and `helper-state` events and log lines. Lines are read
// through the protocol (common/helper_protocol.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "core/bridge/events.hpp"
#include "core/bridge/frame_cutter.hpp"
#include "core/supervision/helper_log.hpp"
#include "core/supervision/helper_watch.hpp"

namespace tracelux {

// One line of the helper's standard error, without its line feed. Bytes that
// are not UTF-8 are first replaced with U+FFFD. A device-list line becomes a
// `helper-devices` event whose payload is the list's text as a JSON string; a
// format line that protocol::parseFormat accepts is a cut announced to `cuts`
// (when given) and a `helper-format` event (its object without `at`: the
// rate, the channels the frames carry and the device's channels picked). A
// well-formed state line becomes a `helper-state` event (its
// object) and is kept as well. Every other line (a malformed format line
// included) is echoed to `echoFd` as "[helper] " + line and
// added to `log`, cut to HELPER_LOG_LINE_BYTES. Returns true: the relay reads on.
bool relayHelperLine(std::string_view line, EventSink& events, HelperLog& log, int echoFd, FrameCutter* cuts = nullptr);

// Helper lines are never held longer than HELPER_LINE_MAX_BYTES (a device
// list may be long); log lines longer than HELPER_LOG_LINE_MAX_BYTES are
// dropped. Either way a log line says how long the dropped line was.
inline constexpr std::size_t HELPER_LINE_MAX_BYTES = 4 * 1024 * 1024;
inline constexpr std::size_t HELPER_LOG_LINE_MAX_BYTES = 1024 * 1024;

// The log line that stands for a dropped line of `bytes` bytes.
std::string droppedLineNote(std::size_t bytes);

// Reads the helper's standard output (`outFd`) and standard error (`errFd`)
// in one loop until both end or fail. Every read of frames is followed by
// everything that waits on standard error, so the cuts among those frames are
// known before they go on: the whole frames go to `events.emitFrames` in
// (left, right) order, with `events.emitCut` exactly where a format line said
// its frames begin, and at the first frame of the process. Lines go through
// relayHelperLine. Afterwards waits for process `pid` (when > 0) so it leaves
// no zombie, and closes both descriptors. Never throws.
// A line over HELPER_LINE_MAX_BYTES is dropped and a log line says so. Frames
// and lines are stamped in `activity` when given.
void helperRelay(int outFd, int errFd, pid_t pid, EventSink& events, HelperLog& log, int echoFd,
                 HelperActivity* activity = nullptr);

}  // namespace tracelux
