// Where the window opens: the size, position and maximised state it was left
// in, fitted to the screens of today (a monitor may be gone, or smaller).
#pragma once

#include <optional>

namespace tracelux {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct WindowPlace {
    int width = 0, height = 0;  // content size; 0 when not known
    std::optional<int> x, y;    // top-left corner of the frame; both or neither
    bool maximized = false;
};

struct PlaceLimits {
    int minWidth = 0, minHeight = 0;          // the window's minimum content size
    int defaultWidth = 0, defaultHeight = 0;  // the size of a first start
};

// The remembered place made to fit `workArea` (the monitor's area free of
// panels): a size that is unknown, or not a sane number, becomes the default;
// the size is kept between the minimum and the work area; a position is moved
// just enough for the whole window to lie in the work area. A work area
// smaller than the minimum leaves the minimum and puts the window at its top
// left corner.
WindowPlace fitPlace(const WindowPlace& saved, const ScreenRect& workArea, const PlaceLimits& limits);

}  // namespace tracelux
