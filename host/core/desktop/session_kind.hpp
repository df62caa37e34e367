// What kind of desktop session the program runs in, read from the
// environment, and what that means for the global shortcut.
#pragma once

#include <string>

namespace tracelux {

enum class SessionKind { X11, Wayland, Unknown };

// The environment variables that tell sessions apart; empty when unset.
struct SessionFacts {
    std::string sessionType;     // XDG_SESSION_TYPE: "x11", "wayland", "tty", ...
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string display;         // DISPLAY
};

// From this process's environment.
SessionFacts currentSessionFacts();

// XDG_SESSION_TYPE decides when it says "x11" or "wayland" (an X11 desktop
// may run a nested Wayland compositor, and the other way round); otherwise a
// Wayland display, then an X display, tells.
SessionKind sessionKind(const SessionFacts& facts);

// One line for the log: "Wayland session (XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY=wayland-0, DISPLAY=:0)".
std::string describeSession(const SessionFacts& facts);

// The hint for a Wayland session whose desktop gives no global shortcut:
// what does not work, the command to bind and where GNOME and Plasma keep
// their keyboard shortcuts. The README and the manual page say the same.
std::string waylandShortcutHint();

}  // namespace tracelux
