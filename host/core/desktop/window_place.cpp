#include "core/desktop/window_place.hpp"

#include <algorithm>

namespace tracelux {

namespace {

// Larger than any screen; a size beyond it is taken as damage, not as a wish.
constexpr int kMaxSide = 32767;

bool sane(int side) { return side > 0 && side <= kMaxSide; }

// Places a span of `size` starting at `start` within [lo, lo + room).
int within(int start, int size, int lo, int room) {
    if (size >= room) return lo;
    return std::clamp(start, lo, lo + room - size);
}

}  // namespace

WindowPlace fitPlace(const WindowPlace& saved, const ScreenRect& area, const PlaceLimits& limits) {
    WindowPlace p = saved;
    if (!sane(p.width) || !sane(p.height)) {
        p.width = limits.defaultWidth;
        p.height = limits.defaultHeight;
    }
    if (area.width > 0 && area.height > 0) {
        p.width = std::min(p.width, area.width);
        p.height = std::min(p.height, area.height);
    }
    p.width = std::max(p.width, limits.minWidth);
    p.height = std::max(p.height, limits.minHeight);
    if (!p.x || !p.y) {
        p.x.reset();
        p.y.reset();
    } else if (area.width > 0 && area.height > 0) {
        p.x = within(*p.x, p.width, area.x, area.width);
        p.y = within(*p.y, p.height, area.y, area.height);
    }
    return p;
}

}  // namespace tracelux
