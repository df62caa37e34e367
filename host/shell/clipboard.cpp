/*
 * Decodes the PNG bytes in memory and gives the resulting image to the desktop clipboard. Every
 * failure after the loader exists falls through to one shared cleanup at the end.
 */
#include "shell/clipboard.hpp"

#include <gtk/gtk.h>

namespace tracelux {

std::optional<std::string> putPngOnClipboard(const std::string& png) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::string("no display to hold a clipboard");
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return std::string("no PNG reader in this system's GdkPixbuf");
    GError* error = nullptr;
    const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error);
    // Closed in any case: a loader left open warns when it is finalised.
    const bool closed = gdk_pixbuf_loader_close(loader, read ? &error : nullptr);
    // Close reports into error only if the write succeeded, because a GError that is already set
    // must not be set again.
    std::optional<std::string> failure;
    if (!read || !closed) {
        failure =
            std::string("the picture could not be read: ") + (error != nullptr ? error->message : "unknown error");
    } else if (GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader)) {
        gtk_clipboard_set_image(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD), image);
    } else {
        failure = std::string("the picture could not be read");
    }
    if (error != nullptr) g_error_free(error);
    // The loader owns the image it returned; the clipboard holds its own reference, so releasing
    // the loader here is fine.
    g_object_unref(loader);
    return failure;
}

}  // namespace tracelux
