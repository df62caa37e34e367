// Cuts the command stream into lines. Each byte is looked at once, however
// long a line grows before its line feed arrives.
#pragma once

#include <string>
#include <string_view>

namespace sonvane {

class LineReader {
 public:
  // Calls `onLine(std::string_view)` for each line completed by `bytes`,
  // without its line feed.
  template <class OnLine>
  void feed(std::string_view bytes, OnLine&& onLine) {
    pending_.append(bytes);
    std::size_t start = 0;
    for (std::size_t lf; (lf = pending_.find('\n', scanned_)) != std::string::npos; start = scanned_) {
      onLine(std::string_view(pending_).substr(start, lf - start));
      scanned_ = lf + 1;
    }
    pending_.erase(0, start);
    scanned_ = pending_.size();
  }

  // At the end of the stream: bytes without a line feed form a last line.
  template <class OnLine>
  void finish(OnLine&& onLine) {
    if (!pending_.empty()) onLine(std::string_view(pending_));
    pending_.clear();
    scanned_ = 0;
  }

 private:
  std::string pending_;
  std::size_t scanned_ = 0;  // bytes of pending_ known to hold no line feed
};

}  // namespace sonvane
