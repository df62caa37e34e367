// Cuts a byte stream into lines for the helper's standard-error relay.
//
// A line ends with a line feed; the line feed and one carriage return right
// before it are removed. A line may be any length: bytes without a line feed
// wait, however many, until one arrives or the stream ends.
#pragma once

#include <string>
#include <string_view>

namespace tracelux {

class LineSplitter {
public:
    // Calls `onLine(std::string_view)` for every line completed by `bytes`,
    // in order. `onLine` returns false to stop; then feed returns false and
    // the rest of `bytes` is dropped.
    template <class OnLine>
    bool feed(std::string_view bytes, OnLine&& onLine) {
        while (!bytes.empty()) {
            const std::size_t lf = bytes.find('\n');
            if (lf == std::string_view::npos) {
                pending_.append(bytes);
                return true;
            }
            std::string_view line;
            if (pending_.empty()) {
                line = bytes.substr(0, lf);
            } else {
                pending_.append(bytes.substr(0, lf));
                line = pending_;
            }
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const bool more = onLine(line);
            pending_.clear();
            if (!more) return false;
            bytes.remove_prefix(lf + 1);
        }
        return true;
    }

    // At the end of the stream: bytes left without a line feed form a last
    // line, kept as they are.
    template <class OnLine>
    bool finish(OnLine&& onLine) {
        if (pending_.empty()) return true;
        const bool more = onLine(std::string_view(pending_));
        pending_.clear();
        return more;
    }

private:
    std::string pending_;
};

}  // namespace tracelux
