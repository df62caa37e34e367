/*
 * Reads three environment variables into a SessionFacts and derives the session kind from that
 * copy alone. sessionKind() and describeSession() do not touch the environment themselves, so they
 * give the same result for the same facts.
 */
#include "core/desktop/session_kind.hpp"

#include <cstdlib>

namespace tracelux {

namespace {
std::string env(const char* name) {
    const char* v = std::getenv(name);
    // getenv() gives null for an unset variable, which a std::string must not be built from. Unset
    // and empty therefore look alike from here on.
    return v ? v : "";
}
}  // namespace

SessionFacts currentSessionFacts() {
    return SessionFacts{env("XDG_SESSION_TYPE"), env("WAYLAND_DISPLAY"), env("DISPLAY")};
}

SessionKind sessionKind(const SessionFacts& f) {
    if (f.sessionType == "wayland") return SessionKind::Wayland;
    if (f.sessionType == "x11") return SessionKind::X11;
    // Reached for values such as "tty" or an empty one: with no Wayland display and DISPLAY=:0 the
    // result is X11.
    if (!f.waylandDisplay.empty()) return SessionKind::Wayland;
    if (!f.display.empty()) return SessionKind::X11;
    return SessionKind::Unknown;
}

std::string describeSession(const SessionFacts& f) {
    const SessionKind kind = sessionKind(f);
    std::string out = kind == SessionKind::Wayland ? "Wayland session"
                      : kind == SessionKind::X11   ? "X11 session"
                                                   : "unknown kind of session";
    auto show = [](const std::string& v) { return v.empty() ? std::string("(unset)") : v; };
    out += " (XDG_SESSION_TYPE=" + show(f.sessionType) + ", WAYLAND_DISPLAY=" + show(f.waylandDisplay) +
           ", DISPLAY=" + show(f.display) + ")";
    return out;
}

std::string waylandShortcutHint() {
    return "This desktop does not let programs take global keys: Super+Shift+O works only while this window "
           "has the focus. To hide and show it from anywhere, bind the command \"tracelux --toggle\" to a key "
           "in the desktop's keyboard settings (GNOME: Settings > Keyboard > Keyboard Shortcuts > Custom "
           "Shortcuts; Plasma: System Settings > Shortcuts > Add New > Command).";
}

}  // namespace tracelux
