// Where the capture helper `sonvane` is looked for.
//
// Only where the program was built or installed: never the working folder
// (a file someone left there must never run as the user), and a file's mode
// is never changed.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace tracelux {

// Names the helper to run instead of looking for it (tests, odd installs).
inline constexpr const char* kHelperOverrideVar = "TRACELUX_HELPER";

// The places tried, in order:
//   0. $TRACELUX_HELPER                        when set and absolute: the only candidate
//   1. <exe dir>/sonvane                       build tree (the build places it beside the host)
//   2. <exe dir>/../libexec/tracelux/sonvane   installed
// `exe` is the running program's path; when it is unknown, relative or has no
// parent folder, there is no candidate beside it. A relative override is
// ignored: it would be read against the working folder.
std::vector<std::filesystem::path> helperCandidates(const std::optional<std::filesystem::path>& exe,
                                                    const char* override = nullptr);

// The first candidate whose metadata can be read, symbolic links followed.
// Any kind of file counts: one that cannot run is reported when it is
// started, which names the path.
std::optional<std::filesystem::path> firstExisting(const std::vector<std::filesystem::path>& candidates);

// The running program's path, from /proc/self/exe.
std::optional<std::filesystem::path> executablePath();

// Finds the helper for the running program; writes "[helper] sonvane helper not
// found in any known location" to standard error when there is none.
std::optional<std::filesystem::path> locateHelper();

}  // namespace tracelux
