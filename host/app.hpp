// The host's start-up: configuration of the shell, `hostSetup` and the
// global shortcut's handler.
#pragma once

namespace tracelux {

// Runs the program; returns the process exit status.
int runHost();

}  // namespace tracelux
