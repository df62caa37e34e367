// Test helper: everything written so far to a file descriptor (a memfd or a
// regular file), read from its start without moving its offset.
#pragma once

#include <unistd.h>

#include <string>

inline std::string fdText(int fd) {
    std::string out;
    char buf[65536];
    ssize_t n;
    off_t at = 0;
    while ((n = ::pread(fd, buf, sizeof buf, at)) > 0) {
        out.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
    return out;
}
