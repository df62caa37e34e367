#include "shell/x11_shortcut.hpp"

#include "shell/callback_edge.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBstr.h>
#include <X11/keysym.h>

#include <cstring>
#include <map>

namespace tracelux {

namespace {

// XKB names the keys of the alphanumeric block by row and position:
// "AD09" is the ninth key of row D, where a US layout has the letter O.
const std::map<std::string, std::pair<const char*, KeySym>> kKeyPositions = {
    {"KeyA", {"AC01", XK_a}}, {"KeyO", {"AD09", XK_o}}, {"KeyP", {"AD10", XK_p}},
    {"KeyQ", {"AD01", XK_q}}, {"KeyS", {"AC02", XK_s}}, {"KeyT", {"AD05", XK_t}},
};

KeyCode keycodeForPosition(Display* dpy, const std::string& code) {
    auto it = kKeyPositions.find(code);
    if (it == kKeyPositions.end()) return 0;
    KeyCode found = 0;
    if (XkbDescPtr kb = XkbGetMap(dpy, 0, XkbUseCoreKbd)) {
        if (XkbGetNames(dpy, XkbKeyNamesMask, kb) == Success && kb->names && kb->names->keys) {
            for (int kc = kb->min_key_code; kc <= kb->max_key_code && !found; ++kc)
                if (std::strncmp(kb->names->keys[kc].name, it->second.first, XkbKeyNameLength) == 0)
                    found = static_cast<KeyCode>(kc);
        }
        XkbFreeKeyboard(kb, 0, True);
    }
    // Without key names, fall back to the key that types the letter.
    return found ? found : XKeysymToKeycode(dpy, it->second.second);
}

int grabErrors = 0;
int onGrabError(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) ++grabErrors;
    return 0;
}

}  // namespace

struct X11Shortcut::Impl {
    Display* dpy = nullptr;
    Window root = 0;
    KeyCode keycode = 0;
    unsigned mods = 0;
    bool held = false;
    std::function<void(ShortcutState)> handler;
};

static GdkFilterReturn shortcutFilter(GdkXEvent* xev, GdkEvent*, gpointer data) {
    auto* impl = static_cast<X11Shortcut::Impl*>(data);
    auto* ev = static_cast<XEvent*>(xev);
    if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
    if (ev->xkey.keycode != impl->keycode) return GDK_FILTER_CONTINUE;
    const unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    // The key's release may come after the modifiers' (state 0): a release
    // belongs to the shortcut whenever its press did.
    if (ev->type == KeyPress && (ev->xkey.state & relevant) != impl->mods) return GDK_FILTER_CONTINUE;
    if (ev->type == KeyRelease && !impl->held) return GDK_FILTER_CONTINUE;
    if (ev->type == KeyPress) {
        // Auto-repeat sends further presses while the key is held; one hold is one press.
        if (impl->held) return GDK_FILTER_REMOVE;
        impl->held = true;
        atEdge("the shortcut", [&] { impl->handler(ShortcutState::Pressed); });
    } else {
        impl->held = false;
        atEdge("the shortcut", [&] { impl->handler(ShortcutState::Released); });
    }
    return GDK_FILTER_REMOVE;
}

std::optional<std::string> X11Shortcut::grab(const Shortcut& sc, std::function<void(ShortcutState)> handler) {
    if (impl_) return "a shortcut is already registered";
    GdkDisplay* gd = gdk_display_get_default();
    if (!gd || !GDK_IS_X11_DISPLAY(gd)) return "global shortcuts need an X11 display";
    Display* dpy = GDK_DISPLAY_XDISPLAY(gd);
    KeyCode kc = keycodeForPosition(dpy, sc.code);
    if (!kc) return "no key for " + sc.code;
    unsigned mods =
        (sc.super ? Mod4Mask : 0) | (sc.shift ? ShiftMask : 0) | (sc.ctrl ? ControlMask : 0) | (sc.alt ? Mod1Mask : 0);
    Window root = DefaultRootWindow(dpy);

    XSync(dpy, False);
    grabErrors = 0;
    XErrorHandler old = XSetErrorHandler(onGrabError);
    // Caps Lock (LockMask) and Num Lock (Mod2Mask) must not stop the shortcut.
    const unsigned extra[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    for (unsigned e : extra) XGrabKey(dpy, kc, mods | e, root, False, GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
    XSetErrorHandler(old);
    if (grabErrors) {
        for (unsigned e : extra) XUngrabKey(dpy, kc, mods | e, root);
        XSync(dpy, False);
        return "the key combination is already registered by another application";
    }
    Bool supported = False;
    XkbSetDetectableAutoRepeat(dpy, True, &supported);

    impl_ = new Impl{dpy, root, kc, mods, false, std::move(handler)};
    gdk_window_add_filter(gdk_get_default_root_window(), shortcutFilter, impl_);
    return std::nullopt;
}

X11Shortcut::~X11Shortcut() {
    if (!impl_) return;
    gdk_window_remove_filter(gdk_get_default_root_window(), shortcutFilter, impl_);
    const unsigned extra[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    for (unsigned e : extra) XUngrabKey(impl_->dpy, impl_->keycode, impl_->mods | e, impl_->root);
    delete impl_;
}

}  // namespace tracelux
