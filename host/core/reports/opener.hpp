// Starting small system programs for the bug-report commands: run one and
// capture its output, or start one detached (the desktop's opener) without
// waiting for it. No shell is involved: every argument reaches the program
// exactly as given.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tracelux::report {

// The file-creation mask the user started the program with. The host runs
// with a stricter one; programs started detached for the user (the opener,
// a file manager, a browser) get this one back. Call once, before any thread.
void keepUserFileMask(mode_t mask);

// The first executable regular file named `name` in the directories of PATH
// (a name holding a slash is taken as it is). Empty when there is none.
std::string findOnPath(const std::string& name);

// Runs `program` (found through PATH) with `args`, standard input from the
// null device, standard output and error captured. Reads both to their ends,
// then waits. Returns standard output with Unicode white space trimmed at
// both ends; the empty text when the program cannot start, waiting fails or
// the output is not UTF-8. Never throws for the program's sake.
std::string runAndCapture(const std::string& program, const std::vector<std::string>& args);

// Runs `program` (found through PATH) with `args` and all three standard
// streams on the null device, and waits for it. Returns its exit status, or
// -1 when it cannot start or ends by a signal.
int runForStatus(const std::string& program, const std::vector<std::string>& args);

struct Launch {
    std::string program;  // found through PATH
    std::vector<std::string> args;
};

// Starts a detached process that runs the launches in turn until one exits
// with status 0 (the last one is executed in place, so a single launch is
// the program itself). Launches whose program is not on PATH are left out.
// The caller does not wait for the programs: an intermediate child is reaped
// at once and the program is re-parented, so no zombie stays behind. The
// standard streams are the caller's own; the file-creation mask is the
// user's (keepUserFileMask) and every signal has its default action.
//
// Returns 0, or the errno of the failure to start: ENOENT when no program
// of the chain is on PATH; for a single launch also the exec error
// (E2BIG, EACCES, ...), reported back through a close-on-exec pipe.
//
// With a `watch` time, the intermediate child watches the program for that
// long (and the caller waits as long at most): when it ends within it with
// a status other than 0, that status is put in `failedStatus` (0 otherwise;
// the return value is still 0: it was started). A program still running
// then is taken to have succeeded.
int spawnDetached(const std::vector<Launch>& chain, std::chrono::milliseconds watch = {}, int* failedStatus = nullptr);

// How long an opener is watched for a failure (see spawnDetached): an
// opener that has nothing to open with gives up at once.
inline constexpr std::chrono::milliseconds kOpenerWatch{1500};

// The text for an opener (xdg-open) that ended with `status`.
std::string openerFailureText(int status);

}  // namespace tracelux::report
