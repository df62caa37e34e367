// JSON numerals for 32-bit floats, written without allocating.
#pragma once

#include <cstddef>

namespace tracelux {

// Room `writeFloatJson` may need for one value.
inline constexpr std::size_t kFloatJsonMaxChars = 24;

// Writes the shortest decimal numeral that reads back as the same float:
// whole numbers get ".0" ("1.0", "-0.0"), magnitudes of 1e13 and above or
// below 1e-6 use exponent form ("1e-7", "3.4028235e38"), NaN and the
// infinities become "null". `out` must have kFloatJsonMaxChars of room.
// Returns the end of what was written.
char* writeFloatJson(char* out, float value);

}  // namespace tracelux
