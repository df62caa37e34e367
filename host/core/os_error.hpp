// The host's one form of a system error text: the operating system's
// description, then " (os error N)".
#pragma once

#include <string>

namespace tracelux {

// `err` is an errno value (positive).
std::string systemErrorText(int err);

}  // namespace tracelux
