// Device uids as text on the helper's streams.
//
// A sound server's device uid is a string of bytes. In "@DEVICES" (a JSON
// string) and as the argument of "INPUT <uid>" it is carried as it is, unless
// it is not plain text. Plain text is valid UTF-8 without control characters
// (U+0000 to U+001F, U+007F), without blanks at either end (they would be
// trimmed off the command line), and not starting with "uid-hex:". Any other
// uid is carried as
//   "uid-hex:" followed by each of its bytes as two lower-case hex digits
// (for example the bytes 6D 69 63 FF as "uid-hex:6d6963ff"), which is plain
// ASCII and round-trips. "INPUT uid-hex:..." with an even count of hex digits
// (either case) names the device with those bytes; any other argument is the
// uid itself.
#pragma once

#include <string>
#include <string_view>

namespace sonvane {

inline constexpr std::string_view kUidHexPrefix = "uid-hex:";

// The text that stands for `uid` on the streams.
std::string uidText(std::string_view uid);
// The uid that `text` (an INPUT argument) stands for.
std::string uidFromText(std::string_view text);

}  // namespace sonvane
