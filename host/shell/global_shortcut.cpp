/*
 * Picks the registration route from the session facts and reports the outcome through callbacks,
 * not a return value. Under Wayland the two routes are chained: the key grab starts inside the
 * portal's failure callback, so it is not attempted while the portal's answer is pending.
 */
#include "shell/global_shortcut.hpp"

#include <cstdio>

#include "core/desktop/session_kind.hpp"

namespace tracelux {

void setUpGlobalShortcut(WindowShell& shell, const Shortcut& shortcut, std::function<void(ShortcutState)> handler,
                         std::function<void(std::string)> notice) {
    const SessionFacts facts = currentSessionFacts();
    std::fprintf(stderr, "[host] %s\n", describeSession(facts).c_str());
    if (sessionKind(facts) != SessionKind::Wayland) {
        shell.registerShortcut(ShortcutVia::KeyGrab, shortcut, std::move(handler),
                               [notice](std::optional<std::string> err) {
                                   if (!err) return;
                                   std::string text = "Failed to register the global shortcut: " + *err;
                                   std::fprintf(stderr, "%s\n", text.c_str());
                                   notice(std::move(text));
                               });
        return;
    }
    // The handler is copied here, not moved as above, because the fallback may need it again. The
    // shell is captured by reference, so it must outlive the pending answer.
    shell.registerShortcut(
        ShortcutVia::DesktopPortal, shortcut, handler,
        [&shell, shortcut, handler, notice](std::optional<std::string> err) {
            if (!err) {
                std::fprintf(stderr, "[host] the global shortcut is bound through the desktop portal\n");
                return;
            }
            std::fprintf(stderr, "[host] no global shortcut through the desktop portal: %s\n", err->c_str());
            // A failed grab is only logged, since the user gets the hint below either way.
            shell.registerShortcut(ShortcutVia::KeyGrab, shortcut, handler, [](std::optional<std::string> grab) {
                if (grab) std::fprintf(stderr, "[host] no key grab either: %s\n", grab->c_str());
            });
            std::string hint = waylandShortcutHint();
            std::fprintf(stderr, "%s\n", hint.c_str());
            notice(std::move(hint));
        });
}

}  // namespace tracelux
