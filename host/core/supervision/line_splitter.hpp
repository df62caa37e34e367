// Cuts a byte stream into lines for the helper's standard-error relay and
// the host's own standard error.
//
// A line ends with a line feed; the line feed and one carriage return right
// before it are removed. A line longer than the splitter's limit is never
// held whole: its bytes are dropped as they come, and once its line feed
// arrives (or the stream ends) `onDropped` hears its length. Bytes without a
// line feed otherwise wait until one arrives or the stream ends.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace tracelux {

class LineSplitter {
public:
    struct NoDrop {
        void operator()(std::size_t) const {}
    };

    explicit LineSplitter(std::size_t maxLine = std::numeric_limits<std::size_t>::max()) : max_(maxLine) {}

    // Calls `onLine(std::string_view)` for every line completed by `bytes`,
    // in order, and `onDropped(bytes)` in its place for a line over the limit.
    // `onLine` returns false to stop; then feed returns false and the rest of
    // `bytes` is dropped.
    template <class OnLine, class OnDropped = NoDrop>
    bool feed(std::string_view bytes, OnLine&& onLine, OnDropped&& onDropped = OnDropped{}) {
        while (!bytes.empty()) {
            const std::size_t lf = bytes.find('\n');
            const std::size_t part = lf == std::string_view::npos ? bytes.size() : lf;
            if (!dropping_ && pending_.size() + part > max_) {
                dropping_ = true;
                dropped_ = pending_.size();
                std::string().swap(pending_);
            }
            if (dropping_) {
                dropped_ += part;
                if (lf == std::string_view::npos) return true;
                dropping_ = false;
                onDropped(dropped_);
                bytes.remove_prefix(lf + 1);
                continue;
            }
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
    // line, kept as they are (or reported dropped when over the limit).
    template <class OnLine, class OnDropped = NoDrop>
    bool finish(OnLine&& onLine, OnDropped&& onDropped = OnDropped{}) {
        if (dropping_) {
            dropping_ = false;
            onDropped(dropped_);
            return true;
        }
        if (pending_.empty()) return true;
        const bool more = onLine(std::string_view(pending_));
        pending_.clear();
        return more;
    }

private:
    std::size_t max_;
    bool dropping_ = false;    // the current line is over the limit
    std::size_t dropped_ = 0;  // its length so far
    std::string pending_;
};

}  // namespace tracelux
