// Window shell backend: GTK 3 + WebKitGTK 4.1, global shortcut through X11 or
// the desktop portal.
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "core/desktop/single_instance.hpp"
#include "core/reports/opener.hpp"
#include "core/reports/report_text.hpp"
#include "shell/callback_edge.hpp"
#include "shell/portal_shortcut.hpp"
#include "shell/display_pace.hpp"
#include "shell/window_memory.hpp"
#include "shell/window_shell.hpp"
#include "shell/x11_shortcut.hpp"

namespace tracelux {

namespace {

constexpr const char* kScheme = kPageScheme;

// Fails a scheme request with a GIO error.
void failRequest(WebKitURISchemeRequest* request, GQuark domain, int code, const std::string& message) {
    GError* err = g_error_new_literal(domain, code, message.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
}

// Runs work handed to `dispatch` on the main thread, once.
gboolean runDispatched(gpointer work) {
    atEdge("work on the main thread", [&] { (*static_cast<std::function<void()>*>(work))(); });
    return G_SOURCE_REMOVE;
}
void freeDispatched(gpointer work) { delete static_cast<std::function<void()>*>(work); }

class GtkShell final : public WindowShell {
public:
    explicit GtkShell(ShellConfig cfg) : cfg_(std::move(cfg)) {}
    ~GtkShell() override;

    bool build(std::string& error);
    int run() override;

    bool hasWindow(const std::string& label) const override { return window_ && label == cfg_.window.label; }
    std::optional<bool> isVisible(const std::string& label) const override {
        if (!hasWindow(label)) return std::nullopt;
        return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
    }
    bool show(const std::string& label) override {
        if (!hasWindow(label)) return false;
        gtk_widget_show(GTK_WIDGET(window_));
        return true;
    }
    bool hide(const std::string& label) override {
        if (!hasWindow(label)) return false;
        if (memory_) memory_->save();
        gtk_widget_hide(GTK_WIDGET(window_));
        return true;
    }
    bool focus(const std::string& label) override {
        if (!hasWindow(label)) return false;
        present();
        return true;
    }
    bool setAlwaysOnTop(const std::string& label, bool onTop) override {
        if (!hasWindow(label)) return false;
        gtk_window_set_keep_above(window_, onTop);
        return true;
    }
    // A page that stopped answering because its web process died (killed, or
    // crashed while this main thread was starved) is reloaded by the crash
    // notice, which names it as such. So the end is asked for only after a
    // grace in which a notice already on its way is handled: a web process
    // that ended meanwhile is not called hung.
    void restartPage() override {
        if (!view_ || restartTimer_) return;
        restartSeenEnds_ = webProcessEnds_;
        restartTimer_ = g_timeout_add(kRestartGraceMs, onRestartGrace, this);
    }
    void registerShortcut(ShortcutVia via, const Shortcut& sc, std::function<void(ShortcutState)> handler,
                          std::function<void(std::optional<std::string>)> done) override {
        if (via == ShortcutVia::KeyGrab) {
            done(shortcut_.grab(sc, std::move(handler)));
            return;
        }
        portal_.bind(sc, "toggle-window", "Hide or show the " + cfg_.window.title + " window", std::move(handler),
                     std::move(done));
    }

    void dispatch(std::function<void()> work) override {
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runDispatched,
                                   new std::function<void()>(std::move(work)), freeDispatched);
    }
    void evaluateScript(const std::string& script) override {
        if (!view_) return;
        webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, onScriptDone, nullptr);
    }

private:
    static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
    static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
    static gboolean onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
    static void onStartup(GApplication*, gpointer self);
    static void onActivate(GApplication*, gpointer self);
    static gboolean onSetup(gpointer self);
    static void onScriptDone(GObject* view, GAsyncResult* res, gpointer);
    void serveSamples(WebKitURISchemeRequest* request);
    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* ev, gpointer self);
    static gboolean onVisibility(GtkWidget*, GdkEventVisibility* ev, gpointer self);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent ev, gpointer self);

    // Whether any of the window can be seen: mapped, not minimised and not
    // fully covered. The page learns each change (event "window-visibility")
    // and draws nothing while it is false; its samples then come in batches.
    bool windowSeen() const { return mapped_ && !iconified_ && !obscured_; }
    void visibilityChanged();
    void refuseDrops();
    static void onWebProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean onRestartGrace(gpointer self);
    static constexpr guint kRestartGraceMs = 500;
    unsigned webProcessEnds_ = 0;    // web processes that ended, counted by their notices
    unsigned restartSeenEnds_ = 0;   // that count when the watchdog asked for a restart
    guint restartTimer_ = 0;

    void answerMessage(JSCValue* value, WebKitScriptMessageReply* reply);
    void serveAsset(WebKitURISchemeRequest* request, const char* path);
    void createWindow();
    void setWindowIcon();
    void raise();
    void present();
    void handleRequest(WindowRequest request);
    int handOver();

    ShellConfig cfg_;
    GtkApplication* app_ = nullptr;
    bool activated_ = false;
    bool signalled_ = false;  // SIGTERM or SIGINT has closed the window
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* ucm_ = nullptr;
    X11Shortcut shortcut_;
    PortalShortcut portal_;
    SingleInstance instance_;
    bool handedOver_ = false;  // this start handed its request to a running instance
    std::unique_ptr<DisplayPace> pace_;
    std::unique_ptr<WindowMemory> memory_;
    int exitStatus_ = 0;
    bool mapped_ = false, iconified_ = false, obscured_ = false;
    bool toldSeen_ = true;  // what the page was last told; a new page assumes it is seen
};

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
                             atEdge("a request of another start",
                                    [&] { if (req) static_cast<GtkShell*>(self)->handleRequest(*req); });
                         }),
                         p);
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
        g_object_unref(action);
    }
    // SIGTERM and SIGINT close the window as its close button does, so the
    // program ends the usual way: the helper is ended and the status is 0.
    // A second one while closing quits at once.
    for (int sig : {SIGTERM, SIGINT}) {
        g_unix_signal_add(sig, +[](gpointer q) -> gboolean {
            auto* self = static_cast<GtkShell*>(q);
            atEdge("a signal", [&] {
                writeDiagnostic(std::string("[host] ") + (self->signalled_ ? "SIGTERM or SIGINT again: quitting"
                                                                           : "SIGTERM or SIGINT: closing the window"));
                if (self->window_ && !self->signalled_)
                    gtk_window_close(self->window_);
                else
                    g_application_quit(G_APPLICATION(self->app_));
                self->signalled_ = true;
            });
            return G_SOURCE_CONTINUE;
        }, p);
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

void GtkShell::handleRequest(WindowRequest request) {
    if (!window_) return;
    if (request == WindowRequest::Open)
        raise();
    else if (cfg_.onRequest)
        cfg_.onRequest(*this, request);
}

// Finds out whether the program already runs for this user and, if so, hands
// this start's request to it. Returns -1 when this start is the one to run,
// otherwise the exit status.
int GtkShell::handOver() {
    const char* title = cfg_.window.title.c_str();
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus) g_object_unref(bus);
    if (!g_application_register(G_APPLICATION(app_), nullptr, &err)) {
        std::fprintf(stderr, "error while running %s: %s\n", title, err->message);
        g_error_free(err);
        return 1;
    }
    GApplication* app = G_APPLICATION(app_);
    if (g_application_get_is_remote(app)) {
        // Another instance owns the name on the session bus.
        if (cfg_.request == WindowRequest::Open)
            g_application_activate(app);
        else
            g_action_group_activate_action(G_ACTION_GROUP(app), std::string(requestName(cfg_.request)).c_str(),
                                           nullptr);
        if (GDBusConnection* c = g_application_get_dbus_connection(app)) g_dbus_connection_flush_sync(c, nullptr, nullptr);
        handedOver_ = true;
        return 0;
    }
    // The first on the bus, or there is no bus: the lock in the runtime
    // folder finds an instance started without the bus (or with another one).
    std::string why;
    const std::string folder = SingleInstance::runtimeFolder(cfg_.appName, why);
    SingleInstance::Role role = SingleInstance::Role::Unavailable;
    if (!folder.empty()) role = instance_.claim(folder, cfg_.appId, why);
    if (role == SingleInstance::Role::Second) {
        std::optional<std::string> failed = SingleInstance::send(folder, cfg_.appId, requestName(cfg_.request), 5000);
        if (!failed) return 0;
        // The holder may have been ending: then this start is the one to run.
        role = instance_.claim(folder, cfg_.appId, why);
        if (role != SingleInstance::Role::First) {
            std::fprintf(stderr, "%s already runs (it holds %s/%s.lock), but this start cannot reach it: %s\n", title,
                         folder.c_str(), cfg_.appId.c_str(), failed->c_str());
            return 1;
        }
    }
    if (!why.empty()) {
        if (bus)
            std::fprintf(stderr, "[host] starts without the session bus will not find this instance: %s\n", why.c_str());
        else
            std::fprintf(stderr, "[host] no session bus, and %s: a second start cannot find this instance\n",
                         why.c_str());
    }
    // Requests are read on a thread of the instance's own, so that a peer
    // that connects and says nothing never holds up the window.
    instance_.serve([this](std::string line) {
        dispatch([this, line = std::move(line)] {
            if (std::optional<WindowRequest> r = requestNamed(line)) handleRequest(*r);
        });
    });
    return -1;
}

void GtkShell::setWindowIcon() {
    gtk_window_set_icon_name(window_, cfg_.appId.c_str());
    if (cfg_.iconSvg.empty()) return;
    // The program's own copy of the icon, so that a build tree shows it too.
    GInputStream* in = g_memory_input_stream_new_from_data(cfg_.iconSvg.data(),
                                                           static_cast<gssize>(cfg_.iconSvg.size()), nullptr);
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
    WebKitWebsiteDataManager* dm = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(dm);
    g_object_unref(dm);

    // The page's scheme: served from the program's assets, a secure context.
    webkit_web_context_register_uri_scheme(context_, kScheme, onSchemeRequest, this, nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);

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
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         ucm_, "website-policies", policies, nullptr));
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
                     }), this);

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
        std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", w.background[0],
                      w.background[1], w.background[2]);
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css, -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                       GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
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

    std::string uri = std::string(kScheme) + "://localhost/" + w.page;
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

gboolean GtkShell::onRestartGrace(gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    self->restartTimer_ = 0;
    if (self->view_ && self->webProcessEnds_ == self->restartSeenEnds_)
        webkit_web_view_terminate_web_process(self->view_);
    return G_SOURCE_REMOVE;
}

void GtkShell::onWebProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    ++self->webProcessEnds_;
    atEdge("reloading the page", [&] {
        const bool hung = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
        const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                          : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                          : hung                                               ? "stopped answering"
                                                                               : "was ended";
        writeDiagnostic(std::string("[host] the page's web process ") + why + ": reloading the page");
        // Events queued for the dead page are of no use to the new one.
        self->cfg_.bridge->pageReplaced();
        // The page tells the user what happened when it sees "recovered"
        // ("hung": the host ended it), and comes back in its last state.
        const std::string uri = std::string(kScheme) + "://localhost/" + self->cfg_.window.page +
                                (hung ? "?recovered=hung" : "?recovered=1");
        webkit_web_view_load_uri(view, uri.c_str());
    });
}

void GtkShell::onSchemeRequest(WebKitURISchemeRequest* request, gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    bool answered = false;
    atEdge("a page request", [&] {
        const char* path = webkit_uri_scheme_request_get_path(request);
        answered = true;  // each branch finishes the request
        if (path && std::string_view(path) == kSamplesPath)
            self->serveSamples(request);
        else
            self->serveAsset(request, path);
    });
    if (!answered) failRequest(request, G_IO_ERROR, G_IO_ERROR_FAILED, "the request failed");
}

void GtkShell::serveAsset(WebKitURISchemeRequest* request, const char* path) {
    std::optional<Asset> asset = cfg_.assets ? cfg_.assets->find(path ? path : "") : std::nullopt;
    if (!asset) {
        failRequest(request, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, std::string("no asset at ") + (path ? path : "(none)"));
        return;
    }
    gsize len = asset->bytes.size();
    GBytes* bytes = g_bytes_new(asset->bytes.data(), len);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(len));
    std::string type = asset->mimeType + "; charset=utf-8";
    webkit_uri_scheme_response_set_content_type(resp, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void GtkShell::serveSamples(WebKitURISchemeRequest* request) {
    SampleStream::Opened opened = cfg_.bridge->samples().open();
    if (!opened.reader.valid()) {
        failRequest(request, G_IO_ERROR, g_io_error_from_errno(opened.error),
                    std::string("sample stream: ") + g_strerror(opened.error));
        return;
    }
    GInputStream* stream = g_unix_input_stream_new(opened.reader.release(), TRUE);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, -1);
    webkit_uri_scheme_response_set_content_type(resp, "application/octet-stream");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
    g_object_unref(stream);
}

gboolean GtkShell::onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // The page may capture audio (Live Input) and share a screen's audio
    // (Capture); everything else is refused.
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

gboolean GtkShell::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own choice
    atEdge("a navigation", [&] {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* u = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string uri = u ? u : "";
        // Only the program's own pages load in the view, in its window (and
        // empty frames, which bring nothing from elsewhere).
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            (isOwnPage(uri) || uri == "about:blank" || uri == "about:srcdoc")) {
            webkit_policy_decision_use(decision);
            return;
        }
        webkit_policy_decision_ignore(decision);
        // A link to the web that the user followed opens in the user's browser.
        const bool followed = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                              webkit_navigation_action_is_user_gesture(action);
        if (!followed || !report::isOpenableUrl(uri)) {
            writeDiagnostic("[host] refused to load " + uri.substr(0, 200) + " in the window");
            return;
        }
        if (int err = report::spawnDetached({{"xdg-open", {uri}}}))
            writeDiagnostic("[host] cannot open " + uri.substr(0, 200) + " in the browser: " + g_strerror(err));
    });
    return TRUE;
}

gboolean GtkShell::onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer p) {
    bool answered = false;
    atEdge("a page message", [&] {
        static_cast<GtkShell*>(p)->answerMessage(value, reply);
        answered = true;
    });
    if (!answered) webkit_script_message_reply_return_error_message(reply, "the host failed to answer");
    return TRUE;
}

void GtkShell::answerMessage(JSCValue* value, WebKitScriptMessageReply* reply) {
    char* text = jsc_value_to_json(value, 0);
    const std::string message = text ? text : "";
    g_free(text);
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    // The reply and the script context are held until the answer comes: at
    // once for most commands, from a thread of its own for one that waits on
    // another program; it is always given on the main thread.
    webkit_script_message_reply_ref(reply);
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    auto give = [reply, context](const BridgeReply& answer) {
        if (!answer.ok) {
            webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
        } else {
            JSCValue* v = jsc_value_new_from_json(context, answer.text.c_str());
            webkit_script_message_reply_return_value(reply, v);
            g_object_unref(v);
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    };
    const std::thread::id mainThread = std::this_thread::get_id();
    cfg_.bridge->answerLater(message, uri ? uri : "", [give, mainThread](BridgeReply answer) {
        if (std::this_thread::get_id() == mainThread) return give(answer);
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runDispatched,
                                   new std::function<void()>([give, answer] { give(answer); }), freeDispatched);
    });
}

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

void GtkShell::onLoadChanged(WebKitWebView*, WebKitLoadEvent ev, gpointer p) {
    auto* self = static_cast<GtkShell*>(p);
    // A newly loaded page assumes it is seen; tell it otherwise.
    if (ev == WEBKIT_LOAD_FINISHED) {
        self->toldSeen_ = true;
        atEdge("page loaded", [&] {
            self->visibilityChanged();
            if (self->pace_) self->pace_->tell();
        });
    }
}

void GtkShell::refuseDrops() {
    // The web view takes drops again once realized, and its toplevel then
    // announces itself to drag sources (XdndAware): without that property
    // no source offers the window a drop at all.
    if (view_) gtk_drag_dest_unset(GTK_WIDGET(view_));
    GdkWindow* gw = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
    if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
    GdkDisplay* display = gdk_window_get_display(gw);
    XDeleteProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gw),
                    gdk_x11_get_xatom_by_name_for_display(display, "XdndAware"));
}

void GtkShell::visibilityChanged() {
    const bool seen = windowSeen();
    cfg_.bridge->samples().setBatched(!seen);
    if (seen == toldSeen_) return;
    toldSeen_ = seen;
    cfg_.bridge->emit("window-visibility", seen ? R"({"visible":true})" : R"({"visible":false})");
}

void GtkShell::onScriptDone(GObject* view, GAsyncResult* res, gpointer) {
    GError* err = nullptr;
    JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &err);
    if (v) g_object_unref(v);
    if (err) g_error_free(err);  // a failure to deliver is dropped
}

}  // namespace

std::unique_ptr<WindowShell> createWindowShell(ShellConfig config, std::string& error) {
    if (!config.bridge) {
        error = "no page bridge";
        return nullptr;
    }
    auto shell = std::make_unique<GtkShell>(std::move(config));
    if (!shell->build(error)) return nullptr;
    return shell;
}

}  // namespace tracelux
