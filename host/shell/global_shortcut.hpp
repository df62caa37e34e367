// The global shortcut as each kind of desktop session allows it.
#pragma once

#include <functional>
#include <string>

#include "shell/window_shell.hpp"

namespace tracelux {

// Logs the kind of session, then registers `shortcut`:
//  - X11 (or unknown) sessions: a key grab. When another program holds the
//    keys, `notice` gets "Failed to register the global shortcut: <why>".
//  - Wayland sessions: through the desktop portal. Where the portal is
//    missing or refuses, the key grab is taken all the same (it works while
//    a window of the X server has the focus, this one included) and
//    `notice` gets, once, the hint that names the command to bind instead.
// Called on the main thread; `notice` may be called later, from the main loop.
void setUpGlobalShortcut(WindowShell& shell, const Shortcut& shortcut, std::function<void(ShortcutState)> handler,
                         std::function<void(std::string)> notice);

}  // namespace tracelux
