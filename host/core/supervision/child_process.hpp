// Starting a program: the host's one spawner, for the capture helper and for
// the small system programs of the bug report. No shell is involved: every
// argument reaches the program exactly as given.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "common/posix_io.hpp"

namespace tracelux {

// Where a child's standard stream goes.
enum class ChildStream {
    Pipe,     // a pipe whose other end the caller gets
    Null,     // the null device
    Inherit,  // ours
};

struct ChildSpec {
    std::string path;               // taken as it is: never looked up in the search path
    std::vector<std::string> args;  // after the program's name
    ChildStream in = ChildStream::Pipe, out = ChildStream::Pipe, err = ChildStream::Pipe;
};

// The caller's ends of a started child's piped streams (invalid when not piped).
struct Child {
    pid_t pid = -1;
    posix::UniqueFd stdinWriter, stdoutReader, stderrReader;
};

// Starts the program with this process's environment and working directory.
// The child starts with every signal at its default action and an empty
// signal mask (our own ignoring of SIGPIPE must not reach it); it inherits
// none of our other descriptors (all pipe ends are close-on-exec). Returns 0
// and fills `child`, or returns the errno value of what failed (exec failures
// included) with no process left behind. Safe from any thread.
int spawnChild(const ChildSpec& spec, Child& child);

}  // namespace tracelux
