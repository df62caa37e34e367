// The host's start-up: configuration of the shell, `hostSetup` and the
// global shortcut's handler.
#pragma once

namespace tracelux {

// Runs the program with its command line; returns the process exit status.
int runHost(int argc, char** argv);

}  // namespace tracelux
