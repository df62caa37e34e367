// Whether the window can be seen (mapped, not minimised, not fully covered),
// told to the page, which draws nothing while it cannot be; its samples then
// come in batches.
#include "shell/callback_edge.hpp"
#include "shell/gtk_shell.hpp"

namespace tracelux::gtkshell {

gboolean GtkShell::onWindowState(GtkWidget*, GdkEventWindowState* ev, gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    if (ev->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
        self->iconified_ = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        atEdge("window state", [&] { self->visibilityChanged(); });
    }
    return FALSE;
}

gboolean GtkShell::onVisibility(GtkWidget*, GdkEventVisibility* ev, gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    self->obscured_ = ev->state == GDK_VISIBILITY_FULLY_OBSCURED;
    atEdge("visibility", [&] { self->visibilityChanged(); });
    return FALSE;
}

void GtkShell::visibilityChanged() {
    const bool seen = windowSeen();
    cfg_.bridge->samples().setBatched(!seen);
    if (seen == toldSeen_) return;
    toldSeen_ = seen;
    cfg_.bridge->emit("window-visibility", seen ? R"({"visible":true})" : R"({"visible":false})");
}

}  // namespace tracelux::gtkshell
