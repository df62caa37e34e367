// The GTK window shell's one class, shared by the files that own its parts:
// the application and its window (gtk_shell.cpp), the page in its web view
// (gtk_page.cpp), the single-instance handover (gtk_handover.cpp) and the
// window's visibility (gtk_visibility.cpp).
// Internal to the shell: everything else sees WindowShell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>

#include "core/desktop/single_instance.hpp"
#include "shell/display_pace.hpp"
#include "shell/portal_shortcut.hpp"
#include "shell/window_memory.hpp"
#include "shell/window_shell.hpp"
#include "shell/x11_shortcut.hpp"

namespace tracelux::gtkshell {

// Runs work handed to `dispatch` on the main thread, once (a GSourceFunc
// and its GDestroyNotify for a heap-held std::function<void()>).
gboolean runDispatched(gpointer work);
void freeDispatched(gpointer work);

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
        webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, onScriptDone, nullptr);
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
    unsigned webProcessEnds_ = 0;   // web processes that ended, counted by their notices
    unsigned restartSeenEnds_ = 0;  // that count when the watchdog asked for a restart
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

}  // namespace tracelux::gtkshell
