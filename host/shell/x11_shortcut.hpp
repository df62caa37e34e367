// A system-wide key grab on the X11 root window (GTK backend only).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/window_shell.hpp"

namespace tracelux {

class X11Shortcut {
public:
    X11Shortcut() = default;
    ~X11Shortcut();
    X11Shortcut(const X11Shortcut&) = delete;
    X11Shortcut& operator=(const X11Shortcut&) = delete;

    // Grabs the key on the default display; an error text if the display is
    // not X11, the key has no keycode, or another client holds the grab.
    std::optional<std::string> grab(const Shortcut& shortcut, std::function<void(ShortcutState)> handler);

    struct Impl;

private:
    Impl* impl_ = nullptr;
};

}  // namespace tracelux
