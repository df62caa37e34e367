// The window shell's page: the web view's own scheme (the page's files and
// its sample stream), what it may load and open, its messages to the host,
// and a web process that ends.
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <gio/gunixinputstream.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "core/reports/opener.hpp"
#include "core/reports/report_text.hpp"
#include "shell/callback_edge.hpp"
#include "shell/gtk_shell.hpp"

namespace tracelux::gtkshell {

namespace {

// Fails a scheme request with a GIO error.
void failRequest(WebKitURISchemeRequest* request, GQuark domain, int code, const std::string& message) {
    GError* err = g_error_new_literal(domain, code, message.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
}

}  // namespace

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
        const std::string uri = std::string(kPageScheme) + "://localhost/" + self->cfg_.window.page +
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
        const bool followed =
            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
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

void GtkShell::onScriptDone(GObject* view, GAsyncResult* res, gpointer) {
    GError* err = nullptr;
    JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &err);
    if (v) g_object_unref(v);
    if (err) g_error_free(err);  // a failure to deliver is dropped
}

}  // namespace tracelux::gtkshell
