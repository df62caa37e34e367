// The desktop's clipboard, for a picture the page made.
#pragma once

#include <optional>
#include <string>

namespace tracelux {

// Puts the PNG `png` on the clipboard as an image (offered in the image
// formats GTK offers, PNG among them), held until something else is copied
// or the program ends. Main thread only. Nothing when done, else the reason.
std::optional<std::string> putPngOnClipboard(const std::string& png);

}  // namespace tracelux
