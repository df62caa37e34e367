// The event channel's platform-neutral face: host code emits named events
// with a JSON payload; the window shell delivers them to the page on the
// page's thread, in the order they were emitted.
#pragma once

#include <string>
#include <string_view>

namespace tracelux {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Safe from any thread. `payloadJson` must be one complete JSON value.
    // Never blocks on the page; a failure to deliver is dropped silently.
    virtual void emit(std::string_view event, std::string payloadJson) = 0;
};

}  // namespace tracelux
