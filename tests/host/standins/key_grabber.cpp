// Another X client that holds Super+Shift+O (the key in the O position, with
// the Lock and NumLock variants), so that the host cannot have it.
//   key_grabber    prints "grabbed" once it holds the key, then waits to be killed;
//                  exits 1 when the display cannot be opened or the grab fails.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <initializer_list>
#include <unistd.h>

namespace {
int grabErrors = 0;
int onError(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) ++grabErrors;
    return 0;
}
}  // namespace

int main() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "key_grabber: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(onError);
    const KeyCode kc = XKeysymToKeycode(dpy, XK_o);
    const unsigned mods = Mod4Mask | ShiftMask;
    for (unsigned extra : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(dpy, kc, mods | extra, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync);
    XSync(dpy, False);
    if (grabErrors) {
        std::fprintf(stderr, "key_grabber: the key is held already\n");
        return 1;
    }
    std::printf("grabbed\n");
    std::fflush(stdout);
    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);  // keeps the connection, and with it the grab
    }
}
