// Writer to the capture helper's standard input, under a lock.
#pragma once

#include <mutex>

namespace tracelux {

struct HelperIo {
    std::mutex lock;
    int stdinFd = -1;  // -1 while no helper runs
};

}  // namespace tracelux
