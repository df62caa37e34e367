// Window shell backend: GTK 3 + WebKitGTK 4.1, global shortcut through X11 or
// the desktop portal. This half is the application and its window; the page
// in the web view is gtk_page.cpp.
#include "shell/gtk_shell.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "core/reports/report_text.hpp"
#include "shell/callback_edge.hpp"

namespace tracelux {

namespace gtkshell {

gboolean runDispatched(gpointer work) {
    atEdge("work on the main thread", [&] { (*static_cast<std::function<void()>*>(work))(); });
    return G_SOURCE_REMOVE;
}
void freeDispatched(gpointer work) { delete static_cast<std::function<void()>*>(work); }

GtkShell::~GtkShell() {
    if (restartTimer_) g_source_remove(restartTimer_);
    cfg_.bridge->attach(nullptr);
    cfg_.bridge->samples().close();
    if (ucm_) g_object_unref(ucm_);
    if (context_) g_object_unref(context_);
    // An application registered as the remote of a running instance has no
    // way to leave the session bus but g_application_run, which would hand
    // over a second request; destroyed without it, GLib warns that it did
    // not unregister. The process ends right after: it is left as it is.
    if (app_ && !handedOver_) g_object_unref(app_);
}

bool GtkShell::build(std::string& error) {
    // The global shortcut is an X11 key grab; on a Wayland desktop the window
    // runs through its X server (XWayland).
    gdk_set_allowed_backends("x11");
    g_set_prgname(cfg_.appName.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        const char* wayland = g_getenv("WAYLAND_DISPLAY");
        if (display && *display)
            error = "no display: cannot open the display '" + std::string(display) + "'";
        else if (wayland && *wayland)
            error = "no X11 display: this Wayland session runs without XWayland (DISPLAY is not set); " +
                    cfg_.window.title + " needs an X11 display (XWayland)";
        else
            error = "no display: DISPLAY is not set (run it on a desktop)";
        return false;
    }
    // The window's class (WM_CLASS) is the program name, as the desktop entry expects.
    gdk_set_program_class(cfg_.appName.c_str());
    g_set_application_name(cfg_.window.title.c_str());
    // The web engine plays the page's audio (the generator) from its own
    // process, whose sound-server client would carry that process's name.
    // The override, inherited by every child, gives it the analyzer's name
    // and icon; a value the user set is kept.
    if (!g_getenv("PULSE_PROP_OVERRIDE")) {
        std::string props = "application.name='" + cfg_.window.title + "' application.icon_name='" + cfg_.appId +
                            "' application.id='" + cfg_.appId + "'";
        g_setenv("PULSE_PROP_OVERRIDE", props.c_str(), FALSE);
    }
    // The web process paints every frame into fresh pixel buffers of about a
    // megabyte. With the C library's default allocator settings each one is
    // mapped (or grown at the heap's top) and handed back to the system when
    // freed, so every frame pays for page faults and TLB flushes. Serve buffers
    // up to 32 MB from the heap and keep up to 256 MB free there instead. The
    // web and network processes inherit this; a user's own setting stands.
    g_setenv("GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456", FALSE);

    if (!g_application_id_is_valid(cfg_.appId.c_str())) {
        error = "invalid application identifier '" + cfg_.appId + "'";
        return false;
    }
    // One instance per user: a later start hands its request to the running
    // one and then ends (see handOver).
    app_ = gtk_application_new(cfg_.appId.c_str(), static_cast<GApplicationFlags>(0));
    g_signal_connect(app_, "startup", G_CALLBACK(onStartup), this);
    g_signal_connect(app_, "activate", G_CALLBACK(onActivate), this);
    return true;
}

void GtkShell::onStartup(GApplication* app, gpointer p) {
    // Requests of later starts (tracelux --toggle, --show, --hide) arrive as
    // the application's actions.
    for (WindowRequest r : {WindowRequest::Toggle, WindowRequest::Show, WindowRequest::Hide}) {
        GSimpleAction* action = g_simple_action_new(std::string(requestName(r)).c_str(), nullptr);
        g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer self) {
                             const auto req = requestNamed(g_action_get_name(G_ACTION(a)));
                             atEdge("a request of another start", [&] {
                                 if (req) static_cast<GtkShell*>(self)->handleRequest(*req);
                             });
                         }),
                         p);
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
        g_object_unref(action);
    }
    // SIGTERM and SIGINT close the window as its close button does, so the
    // program ends the usual way: the helper is ended and the status is 0.
    // A second one while closing quits at once.
    for (int sig : {SIGTERM, SIGINT}) {
        g_unix_signal_add(
            sig,
            +[](gpointer q) -> gboolean {
                auto* self = static_cast<GtkShell*>(q);
                atEdge("a signal", [&] {
                    writeDiagnostic(std::string("[host] ") + (self->signalled_
                                                                  ? "SIGTERM or SIGINT again: quitting"
                                                                  : "SIGTERM or SIGINT: closing the window"));
                    if (self->window_ && !self->signalled_)
                        gtk_window_close(self->window_);
                    else
                        g_application_quit(G_APPLICATION(self->app_));
                    self->signalled_ = true;
                });
                return G_SOURCE_CONTINUE;
            },
            p);
    }
}

void GtkShell::onActivate(GApplication*, gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    atEdge("activation", [&] {
        if (self->activated_) {
            // Another start of the program: bring this one to the front.
            if (self->window_) self->raise();
            return;
        }
        self->activated_ = true;
        if (self->cfg_.request == WindowRequest::Hide) {
            // Nothing runs that could be hidden; this start ends (through the
            // loop, which leaves the session bus as it should).
            std::fprintf(stderr, "%s is not running: nothing to hide\n", self->cfg_.window.title.c_str());
            g_application_quit(G_APPLICATION(self->app_));
            return;
        }
        // The window is made here rather than at start-up, which a start
        // that hands itself over to a running instance also goes through.
        self->createWindow();
        const WindowConfig& w = self->cfg_.window;
        if (w.visible) {
            gtk_widget_show_all(GTK_WIDGET(self->window_));
            if (w.focused) gtk_window_present(self->window_);
        }
        g_idle_add(onSetup, self);
    });
}

void GtkShell::raise() {
    gtk_widget_show(GTK_WIDGET(window_));
    present();
}

void GtkShell::present() {
    // A fresh server time stamp lets the window manager hand over the focus,
    // also when the request came from another process.
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    guint32 when = gw ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(window_, when);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void GtkShell::setWindowIcon() {
    gtk_window_set_icon_name(window_, cfg_.appId.c_str());
    if (cfg_.iconSvg.empty()) return;
    // The program's own copy of the icon, so that a build tree shows it too.
    GInputStream* in =
        g_memory_input_stream_new_from_data(cfg_.iconSvg.data(), static_cast<gssize>(cfg_.iconSvg.size()), nullptr);
    GdkPixbuf* big = gdk_pixbuf_new_from_stream_at_scale(in, 256, 256, TRUE, nullptr, nullptr);
    g_object_unref(in);
    if (!big) return;  // no SVG loader: the icon name stands
    GList* list = nullptr;
    for (int size : {16, 32, 48, 64, 128}) {
        list = g_list_append(list, gdk_pixbuf_scale_simple(big, size, size, GDK_INTERP_BILINEAR));
    }
    list = g_list_append(list, big);
    gtk_window_set_icon_list(window_, list);
    g_list_free_full(list, g_object_unref);
}

void GtkShell::createWindow() {
    // A persistent data manager keeps the page's local storage between runs.
    std::string data = std::string(g_get_user_data_dir()) + "/" + cfg_.appName;
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + cfg_.appName;
    // The page's settings (device names among them) and the window's place
    // are the user's alone: new files are (the host's file mask), and the
    // folders are closed to others, also where an older run left them open.
    for (const std::string& folder : {data, data + "/localstorage", cache}) {
        g_mkdir_with_parents(folder.c_str(), 0700);
        g_chmod(folder.c_str(), 0700);
    }
    WebKitWebsiteDataManager* dm = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                   "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(dm);
    g_object_unref(dm);

    // The page's scheme: served from the program's assets, a secure context.
    webkit_web_context_register_uri_scheme(context_, kPageScheme, onSchemeRequest, this, nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(sm, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kPageScheme);

    ucm_ = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, kBridgeHandler, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
    g_signal_connect(ucm_, signal.c_str(), G_CALLBACK(onScriptMessage), this);
    // The bridge's script goes into the top frame of the program's own pages
    // only (the view never shows another, see onDecidePolicy).
    const std::string ownPages = std::string(kPageOrigin) + "/*";
    const char* const allowed[] = {ownPages.c_str(), nullptr};
    WebKitUserScript* bridge =
        webkit_user_script_new(cfg_.bridge->script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(ucm_, bridge);
    webkit_user_script_unref(bridge);

    // Sound may start without a click: a page reloaded after its web process
    // ended powers itself on again (its first start waits for POWER ON).
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm_,
                                         "website-policies", policies, nullptr));
    g_object_unref(policies);
    WebKitSettings* s = webkit_web_view_get_settings(view_);
    webkit_settings_set_javascript_can_access_clipboard(s, TRUE);
    webkit_settings_set_enable_media_stream(s, TRUE);
    webkit_settings_set_enable_webaudio(s, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
    // Without a GPU, software compositing costs a third of the CPU of the
    // compositing mode for a canvas redrawn every frame; with one, WebKit's
    // default composites (and draws the canvas) on it.
    if (!cfg_.gpuRendering)
        webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    pace_ = std::make_unique<DisplayPace>(*cfg_.bridge, cfg_.gpuRendering);
    g_signal_connect(view_, "permission-request", G_CALLBACK(onPermission), nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    // Nothing can be dropped on the window (refuseDrops): a dropped file or
    // link would otherwise be loaded in the view.
    gtk_drag_dest_unset(GTK_WIDGET(view_));
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessEnded), this);
    // The page's window.close() (its Ctrl+Q) closes the window as its close button does.
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) {
                         auto* sh = static_cast<GtkShell*>(p);
                         if (sh->window_) gtk_window_close(sh->window_);
                     }),
                     this);

    const WindowConfig& w = cfg_.window;
    GdkRGBA bg{w.background[0] / 255.0, w.background[1] / 255.0, w.background[2] / 255.0, w.background[3] / 255.0};
    webkit_web_view_set_background_color(view_, &bg);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_application(window_, app_);
    gtk_window_set_title(window_, w.title.c_str());
    setWindowIcon();
    // The size and place it was left in, fitted to today's monitors; kept
    // beside the page's settings, written when it is hidden or closed.
    memory_ = std::make_unique<WindowMemory>(std::string(g_get_user_data_dir()) + "/" + cfg_.appName + "/window.ini",
                                             PlaceLimits{w.minWidth, w.minHeight, w.width, w.height});
    memory_->restore(window_);
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                         auto* sh = static_cast<GtkShell*>(p);
                         atEdge("closing the window", [&] { sh->memory_->save(); });
                         return FALSE;
                     }),
                     this);
    GdkGeometry geo{};
    geo.min_width = w.minWidth;
    geo.min_height = w.minHeight;
    gtk_window_set_geometry_hints(window_, nullptr, &geo, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, w.resizable);
    gtk_window_set_decorated(window_, w.decorations);
    gtk_window_set_keep_above(window_, w.alwaysOnTop);
    gtk_window_set_accept_focus(window_, TRUE);
    gtk_window_set_focus_on_map(window_, w.focused);
    {
        char css[96];
        std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", w.background[0], w.background[1],
                      w.background[2]);
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css, -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Visibility: minimised (window state), mapped or not, fully covered by
    // other windows (X visibility events; a compositing desktop reports a
    // window as never covered, which leaves it drawing).
    gtk_widget_add_events(GTK_WIDGET(window_), GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
    g_signal_connect(window_, "visibility-notify-event", G_CALLBACK(onVisibility), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                         auto* sh = static_cast<GtkShell*>(p);
                         sh->mapped_ = true;
                         sh->refuseDrops();
                         atEdge("map event", [&] { sh->visibilityChanged(); });
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "unmap-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                         auto* sh = static_cast<GtkShell*>(p);
                         sh->mapped_ = false;
                         sh->obscured_ = false;  // a fresh map brings a fresh visibility event
                         atEdge("unmap event", [&] { sh->visibilityChanged(); });
                         return FALSE;
                     }),
                     this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    // The application ends with its last window.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* sh = static_cast<GtkShell*>(self);
                         sh->window_ = nullptr;
                         sh->view_ = nullptr;  // went with its window
                     }),
                     this);
    cfg_.bridge->attach(this);

    std::string uri = std::string(kPageScheme) + "://localhost/" + w.page;
    webkit_web_view_load_uri(view_, uri.c_str());
}

int GtkShell::run() {
    if (int status = handOver(); status >= 0) return status;
    int status = g_application_run(G_APPLICATION(app_), 0, nullptr);
    return exitStatus_ ? exitStatus_ : status;
}

gboolean GtkShell::onSetup(gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    atEdge("start-up", [&] {
        if (!self->cfg_.setup) return;
        std::optional<std::string> err;
        try {
            err = self->cfg_.setup(*self);
        } catch (const std::exception& e) {
            err = e.what();
        }
        if (err) {
            writeDiagnostic("Failed to setup app: " + *err);
            self->exitStatus_ = 1;
            if (self->window_) gtk_widget_destroy(GTK_WIDGET(self->window_));
            g_application_quit(G_APPLICATION(self->app_));
        }
    });
    return G_SOURCE_REMOVE;
}

}  // namespace gtkshell

std::unique_ptr<WindowShell> createWindowShell(ShellConfig config, std::string& error) {
    if (!config.bridge) {
        error = "no page bridge";
        return nullptr;
    }
    auto shell = std::make_unique<gtkshell::GtkShell>(std::move(config));
    if (!shell->build(error)) return nullptr;
    return shell;
}

}  // namespace tracelux
