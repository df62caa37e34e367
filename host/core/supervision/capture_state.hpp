// Capture states as the page receives them in `tap-state` events:
//   {"route":"system"|"input"|"","state":...,"reason":"..."}
// The helper reports "running", "lost", "rebuilding" and "fallback" on its
// "@STATE " lines; the host adds "restarting" (the helper ended and is being
// started again) and "helper missing".
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tracelux {

struct CaptureState {
    std::string route, state, reason;
};

// The JSON object of a helper's "@STATE " line (the text after the prefix).
// Nothing unless it is an object with the three texts, a known route and one
// of the helper's four states; other members are ignored.
std::optional<CaptureState> parseCaptureState(std::string_view json);

// The event payload: one compact JSON object.
std::string captureStateJson(const CaptureState& state);

// The newest `tap-state` payload, for a page that starts listening late.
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
