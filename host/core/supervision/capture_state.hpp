// Capture states as the page receives them in `helper-state` events:
//   {"route":"system"|"input"|"none","state":...,"reason":"..."}
// The helper's own states come from its state lines (their shape and reader
// are the protocol's: common/helper_protocol.hpp); the host adds "restarting"
// (the helper ended and is being started again), "helper missing" and
// "stalled", in the same shape.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/helper_protocol.hpp"

namespace tracelux {

using CaptureState = protocol::State;

// The JSON object of a helper's state line: see protocol::parseState.
inline std::optional<CaptureState> parseCaptureState(std::string_view json) { return protocol::parseState(json); }

// The event payload: one compact JSON object.
inline std::string captureStateJson(const CaptureState& state) { return protocol::stateJson(state); }

// The newest `helper-state` payload, for a page that starts listening late.
class StateMemory {
public:
    void set(std::string payload) {
        std::lock_guard<std::mutex> g(m_);
        last_ = std::move(payload);
    }
    std::string get() const {
        std::lock_guard<std::mutex> g(m_);
        return last_;
    }

private:
    mutable std::mutex m_;
    std::string last_;
};

}  // namespace tracelux
