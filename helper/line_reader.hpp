// Cuts the command stream into lines. Each byte is looked at once, however
// long a line grows before its line feed arrives, and a line longer than the
// limit is dropped as it streams past: it never takes more than `limit`
// bytes of memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sonvane {

class LineReader {
public:
    explicit LineReader(std::size_t limit = 64 * 1024) : limit_(limit) {}

    // Calls `onLine(std::string_view)` for each line completed by `bytes`,
    // without its line feed, and `onDropped(std::size_t length)` for each line
    // longer than the limit (its length without the line feed).
    template <class OnLine, class OnDropped>
    void feed(std::string_view bytes, OnLine&& onLine, OnDropped&& onDropped) {
        while (!bytes.empty()) {
            const std::size_t lf = bytes.find('\n');
            const std::string_view part = bytes.substr(0, lf);
            if (skipped_ > 0 || pending_.size() + part.size() > limit_) {
                skipped_ += pending_.size() + part.size();
                pending_.clear();
                pending_.shrink_to_fit();
                if (lf == std::string_view::npos) return;
                onDropped(skipped_);
                skipped_ = 0;
            } else if (lf == std::string_view::npos) {
                pending_.append(part);
                return;
            } else if (pending_.empty()) {
                onLine(part);
            } else {
                pending_.append(part);
                onLine(std::string_view(pending_));
                pending_.clear();
            }
            bytes.remove_prefix(lf + 1);
        }
    }

    // At the end of the stream: bytes without a line feed form a last line.
    template <class OnLine, class OnDropped>
    void finish(OnLine&& onLine, OnDropped&& onDropped) {
        if (skipped_ > 0)
            onDropped(skipped_);
        else if (!pending_.empty())
            onLine(std::string_view(pending_));
        pending_.clear();
        skipped_ = 0;
    }

private:
    std::size_t limit_;
    std::string pending_;
    std::size_t skipped_ = 0;  // bytes of a line over the limit, dropped so far
};

}  // namespace sonvane
