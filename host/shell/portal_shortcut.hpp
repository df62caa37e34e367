// A global shortcut through the desktop portal's GlobalShortcuts interface
// (org.freedesktop.portal.GlobalShortcuts on the session bus), for sessions
// where programs cannot grab keys themselves (Wayland).
//
// Threads: main thread only; every callback comes from the main loop.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/window_shell.hpp"

namespace tracelux {

// "LOGO+SHIFT+o": the trigger text of the desktop portal's shortcuts for a
// shortcut; empty when the key has no name there.
std::string portalTrigger(const Shortcut& shortcut);

class PortalShortcut {
public:
    PortalShortcut() = default;
    ~PortalShortcut();
    PortalShortcut(const PortalShortcut&) = delete;
    PortalShortcut& operator=(const PortalShortcut&) = delete;

    // Asks the portal for the shortcut, named `id` and described to the user
    // as `description`. `done` is called once: with nothing when the portal
    // bound it (presses and releases then reach `handler`), or with the
    // reason it is not to be had (no session bus, no portal or no
    // GlobalShortcuts on it, refused by the user or the desktop).
    void bind(const Shortcut& shortcut, const std::string& id, const std::string& description,
              std::function<void(ShortcutState)> handler, std::function<void(std::optional<std::string>)> done);

    struct Impl;

private:
    Impl* impl_ = nullptr;
};

}  // namespace tracelux
