// The display's picture, handed over by the page as a PNG.
//
//   save_picture {png} -> {path, width, height}
//       png: the PNG file, base64. Checked to be a PNG of a sensible size,
//       then written as TRACELUX-<local time>.png (never over an existing
//       file: see report::writeReportFile; rw-------) into the TRACELUX
//       folder of the user's pictures folder (XDG_PICTURES_DIR of
//       user-dirs.dirs, else $XDG_PICTURES_DIR, else ~/Pictures; missing
//       folders made rwx------). Answers the path and the picture's size.
//   copy_picture {png} -> {width, height}
//       The same PNG, checked the same way, put on the clipboard by the
//       shell (registered only with a clipboard).
// Any PNG the page makes goes through here: the display, or another view's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/bridge/commands.hpp"

namespace tracelux {

// Puts a checked PNG on the clipboard; nothing when done, else the reason.
using ClipboardPng = std::function<std::optional<std::string>(const std::string& png)>;

// Adds `save_picture`, and `copy_picture` when `clipboard` is set.
void registerPictureCommands(CommandTable& table, ClipboardPng clipboard);

namespace picture {

constexpr std::size_t kMaxPngBytes = 32u * 1024 * 1024;
constexpr std::uint32_t kMaxSide = 16384;  // pixels: more is no screen

// Standard base64 (padding required where the length needs it; no spaces)
// into `out`; false on anything else.
bool decodeBase64(std::string_view text, std::string& out);

struct PngSize {
    std::uint32_t width = 0, height = 0;
};

// The size from a PNG's signature and header chunk; nothing when `bytes` do
// not start as a PNG does, or the size is 0 or above kMaxSide.
std::optional<PngSize> pngSize(std::string_view bytes);

// The base64 text checked and decoded: the PNG's bytes and size, or the
// reason it is refused.
struct CheckedPng {
    std::string bytes;
    PngSize size;
    std::string error;  // empty when good
};
CheckedPng checkPng(std::string_view base64);

// The pictures folder from a user-dirs.dirs text (XDG_PICTURES_DIR), else
// `envPictures` when it is an absolute path, else home + "/Pictures"; with
// "/TRACELUX" added.
std::string picturesFolder(std::string_view home, std::string_view userDirs, const char* envPictures);

// folder + "/TRACELUX-" + stamp + ".png"
std::string picturePath(std::string_view folder, std::string_view stamp);

}  // namespace picture
}  // namespace tracelux
