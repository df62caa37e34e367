// The newest lines the capture helper wrote to its standard error.
#pragma once

#include <deque>
#include <mutex>
#include <string>

namespace tracelux {

struct HelperLog {
    std::mutex lock;
    std::deque<std::string> lines;
};

}  // namespace tracelux
