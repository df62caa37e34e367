// The event channel's platform-neutral face: host code emits named events
// with a JSON payload, and the helper's samples as whole stereo frames cut
// into generations; the window shell delivers them to the page on the page's
// thread, each kind in the order it was emitted.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tracelux {

// What a run of frames is: its rate (Hz) and the helper's channel count.
// 0 stands for "as before" (a new helper process whose first frames came
// before it said anything about them).
struct StreamFormat {
    int rate = 0;
    int channels = 0;
    bool operator==(const StreamFormat&) const = default;
};

class EventSink {
public:
    virtual ~EventSink() = default;
    // Safe from any thread. `payloadJson` must be one complete JSON value.
    // Never blocks on the page; a failure to deliver is dropped silently.
    virtual void emit(std::string_view event, std::string payloadJson) = 0;

    // Whole frames of the sample stream: (left, right) 32-bit floats in host
    // byte order, 8 bytes a frame. Safe from any thread; never blocks. Frames
    // go to the page while it reads the sample stream and are dropped
    // otherwise.
    virtual void emitFrames(std::span<const unsigned char> frames) = 0;

    // The frames emitted from now on begin a new generation: another source,
    // another helper process or another format. Same thread as emitFrames.
    virtual void emitCut(StreamFormat format) = 0;

    // Frames emitted may wait for their batch (see SampleStream): when they
    // are due (none: nothing waits), and handing them on once they are (or
    // at once, `all`). The thread that emits frames calls these.
    virtual std::optional<std::chrono::steady_clock::time_point> framesDue() { return std::nullopt; }
    virtual void flushDueFrames(bool /*all*/) {}
};

}  // namespace tracelux
