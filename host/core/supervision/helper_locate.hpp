// Where the capture helper `sonvane` is looked for, and getting it ready to run.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace tracelux {

// The places tried, in order. `exe` is the running program's path when known;
// without it (or without a parent folder) only the two relative candidates
// remain:
//   1. <exe dir>/sonvane                      build tree (placed beside the host), portable folder
//   2. <exe dir>/../libexec/tracelux/sonvane  installed: the packaging step's folder
//   3. <exe dir>/../lib/tracelux/sonvane      installed on systems without libexec
//   4. <exe dir>/../helper/sonvane            build tree: the helper's own build folder
//   5. sonvane                                relative to the working directory
//   6. ./host/sonvane                         relative: run from the build tree's top
std::vector<std::filesystem::path> helperCandidates(const std::optional<std::filesystem::path>& exe);

// The first candidate whose metadata can be read, symbolic links followed;
// any kind of file counts, a folder too.
std::optional<std::filesystem::path> firstExisting(const std::vector<std::filesystem::path>& candidates);

// The running program's path, from /proc/self/exe.
std::optional<std::filesystem::path> executablePath();

// Finds the helper; writes "[tap] sonvane helper not found in any known
// location" to standard error when no candidate exists.
std::optional<std::filesystem::path> locateHelper();

// Sets the permission bits to 755 when none of the three execute bits is
// set. Failures are ignored: starting it will tell.
void ensureExecutable(const std::filesystem::path& path);

}  // namespace tracelux
