// The event channel's platform-neutral face: host code emits named events
// with a JSON payload, and the helper's samples as whole stereo frames; the
// window shell delivers them to the page on the page's thread, each kind in
// the order it was emitted.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tracelux {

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
};

}  // namespace tracelux
