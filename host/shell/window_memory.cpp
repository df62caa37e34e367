/*
 * Restores the window's place at start-up and follows it from then on. The saved values are read,
 * fitted to a monitor's work area and applied, after which two signal handlers keep place_
 * current. save writes place_ back if a handler has marked it changed, so calling it without a
 * prior restore does nothing.
 */
#include "shell/window_memory.hpp"

#include <glib/gstdio.h>

#include "core/supervision/helper_log.hpp"

namespace tracelux {

namespace {

constexpr const char* kGroup = "window";

// The error, not the value, shows a missing or malformed key, since 0 is also what GLib returns on
// failure.
std::optional<int> readInt(GKeyFile* kf, const char* key) {
    GError* err = nullptr;
    const int v = g_key_file_get_integer(kf, kGroup, key, &err);
    if (err) {
        g_error_free(err);
        return std::nullopt;
    }
    return v;
}

// A file that cannot be loaded leaves the place at its defaults. A missing x or y stays empty
// instead of becoming 0, which is a valid coordinate.
WindowPlace readPlace(const std::string& file) {
    WindowPlace p;
    GKeyFile* kf = g_key_file_new();
    if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        p.width = readInt(kf, "width").value_or(0);
        p.height = readInt(kf, "height").value_or(0);
        p.x = readInt(kf, "x");
        p.y = readInt(kf, "y");
        p.maximized = readInt(kf, "maximized").value_or(0) != 0;
    }
    g_key_file_free(kf);
    return p;
}

// The work area of the monitor under the middle of the remembered window, or
// the nearest monitor when none is there now; the primary one when no
// position is known.
ScreenRect workAreaFor(GtkWindow* window, const WindowPlace& p) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = nullptr;
    // With x 100 and width 900 the point tested is at 550.
    if (p.x && p.y) monitor = gdk_display_get_monitor_at_point(display, *p.x + p.width / 2, *p.y + p.height / 2);
    // There may be no primary monitor, hence the further step to the first one, and an empty area
    // when there is none at all.
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {};
    GdkRectangle r;
    gdk_monitor_get_workarea(monitor, &r);
    return {r.x, r.y, r.width, r.height};
}

}  // namespace

void WindowMemory::restore(GtkWindow* window) {
    window_ = window;
    WindowPlace saved = readPlace(file_);
    place_ = fitPlace(saved, workAreaFor(window, saved), limits_);
    // The normal size is set even for a maximised window, so that it has a size to return to.
    gtk_window_set_default_size(window, place_.width, place_.height);
    if (place_.x && place_.y) gtk_window_move(window, *place_.x, *place_.y);
    if (place_.maximized) gtk_window_maximize(window);
    // The handlers hold this and are not disconnected here, so this object must outlive the
    // window's signals.
    g_signal_connect(window, "configure-event", G_CALLBACK(onConfigure), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(onState), this);
}

gboolean WindowMemory::onConfigure(GtkWidget*, GdkEvent* ev, gpointer p) {
    auto* self = static_cast<WindowMemory*>(p);
    // Sizes reported while maximised or fullscreen are skipped, so place_ keeps the normal one.
    if (self->place_.maximized || self->fullscreen_) return FALSE;
    // The size from the event (the window's own handler has not run yet, so
    // GTK's idea of it is the old one); the frame's place from the server.
    const int w = ev->configure.width, h = ev->configure.height;
    int x = 0, y = 0;
    gtk_window_get_position(self->window_, &x, &y);
    WindowPlace& pl = self->place_;
    // An empty x or y compares unequal to any number, so the first known position is recorded.
    if (w != pl.width || h != pl.height || pl.x != x || pl.y != y) {
        pl.width = w;
        pl.height = h;
        pl.x = x;
        pl.y = y;
        self->changed_ = true;
    }
    return FALSE;
}

gboolean WindowMemory::onState(GtkWidget*, GdkEventWindowState* ev, gpointer p) {
    auto* self = static_cast<WindowMemory*>(p);
    if (ev->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
        self->place_.maximized = (ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        self->changed_ = true;
    }
    // Does not set changed_, because fullscreen is not saved.
    if (ev->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
        self->fullscreen_ = (ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

void WindowMemory::save() {
    if (!changed_) return;
    GKeyFile* kf = g_key_file_new();
    g_key_file_set_integer(kf, kGroup, "width", place_.width);
    g_key_file_set_integer(kf, kGroup, "height", place_.height);
    // Written as a pair or not at all; restore likewise moves the window only when both are known.
    if (place_.x && place_.y) {
        g_key_file_set_integer(kf, kGroup, "x", *place_.x);
        g_key_file_set_integer(kf, kGroup, "y", *place_.y);
    }
    g_key_file_set_integer(kf, kGroup, "maximized", place_.maximized ? 1 : 0);
    GError* err = nullptr;
    gchar* dir = g_path_get_dirname(file_.c_str());
    // The result is not checked: if the folder cannot be made, the save below fails and is logged.
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    // Written under a temporary name and renamed over the old file.
    if (g_key_file_save_to_file(kf, file_.c_str(), &err)) {
        // Cleared only on success, so after a failure the next save tries again.
        changed_ = false;
    } else {
        writeDiagnostic(std::string("[host] could not remember the window's place: ") + err->message);
        g_error_free(err);
    }
    g_key_file_free(kf);
}

}  // namespace tracelux
