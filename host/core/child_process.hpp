// Starting a program with its three standard streams on pipes.
#pragma once

#include <string>
#include <sys/types.h>

namespace tracelux {

// The host's ends of a started child's standard streams.
struct ChildPipes {
    pid_t pid = -1;
    int stdinWriter = -1;
    int stdoutReader = -1;
    int stderrReader = -1;
};

// Starts the program at `path` with no arguments, this process's environment
// and working directory. A relative path is taken relative to the working
// directory, never looked up in the search path. The child starts with every
// signal at its default action and an empty signal mask; it inherits none of
// our other descriptors (all pipe ends are close-on-exec). Returns 0 and
// fills `out`, or returns the errno value of what failed (exec failures
// included) with no process left behind. Safe from any thread.
int spawnWithPipes(const std::string& path, ChildPipes& out);

}  // namespace tracelux
