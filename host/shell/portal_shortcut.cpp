/*
 * Binds one global shortcut over D-Bus as a chain of asynchronous steps: bind asks for the
 * interface's version, onVersion creates a session, onSessionCreated subscribes to the key signals
 * and sends the shortcut, and onBound checks the answer. Both portal requests go through request,
 * and their outcome arrives later as a Response signal, which onResponseSignal hands to the next
 * step. A step that fails ends the chain through finish, while a cancelled call ends it silently.
 * Impl holds the state these steps share and is the user data of their callbacks, so its
 * destructor has to detach them before the memory goes.
 */
#include "shell/portal_shortcut.hpp"

#include <gio/gio.h>

#include <cctype>
#include <map>

#include "shell/callback_edge.hpp"

namespace tracelux {

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// Limits the wait for a method's reply, not for the user: the outcome of a dialog comes as a
// Response signal, which has no time limit here.
constexpr int kCallTimeoutMs = 10000;

// Keys by UI Events code, as the desktop portal's shortcut triggers name them (XKB key names).
const std::map<std::string, std::string> kKeyNames = {
    {"KeyA", "a"}, {"KeyO", "o"}, {"KeyP", "p"}, {"KeyQ", "q"}, {"KeyS", "s"}, {"KeyT", "t"},
};

std::string errorText(GError* err) {
    std::string s = err ? err->message : "unknown error";
    return s;
}

}  // namespace

// Modifiers are added in a fixed order, so super and shift with "KeyO" give "SHIFT+LOGO+o". An
// empty result does not stop the binding: onSessionCreated then leaves out preferred_trigger.
std::string portalTrigger(const Shortcut& sc) {
    auto it = kKeyNames.find(sc.code);
    if (it == kKeyNames.end()) return "";
    std::string t;
    if (sc.ctrl) t += "CTRL+";
    if (sc.alt) t += "ALT+";
    if (sc.shift) t += "SHIFT+";
    if (sc.super) t += "LOGO+";
    return t + it->second;
}

struct PortalShortcut::Impl {
    GDBusConnection* bus = nullptr;
    GCancellable* cancel = g_cancellable_new();
    std::string id, description, trigger;
    std::string session;  // the session's object path
    std::string requestPath;
    // Zero means not subscribed; the destructor and watchResponse rely on that.
    guint responseSub = 0, activatedSub = 0, deactivatedSub = 0;
    unsigned tokens = 0;
    std::function<void(ShortcutState)> handler;
    std::function<void(std::optional<std::string>)> done;
    void (*onResponse)(Impl*, guint32, GVariant*) = nullptr;

    // Calls still in flight end with G_IO_ERROR_CANCELLED, and their callbacks then return without
    // touching the freed Impl. An outcome still awaited is dropped, so done is not called after
    // destruction.
    ~Impl() {
        g_cancellable_cancel(cancel);
        for (guint* sub : {&responseSub, &activatedSub, &deactivatedSub})
            if (*sub && bus) g_dbus_connection_signal_unsubscribe(bus, *sub);
        g_object_unref(cancel);
        if (bus) g_object_unref(bus);
    }

    void finish(std::optional<std::string> why) {
        if (!done) return;
        // Moved out and cleared before the call, so a later or nested finish does nothing, and the
        // callback runs from a local that does not depend on this object.
        auto d = std::move(done);
        done = nullptr;
        d(std::move(why));
    }

    // The object path the portal will give the request with `token`.
    std::string predictedRequestPath(const std::string& token) const {
        // For the unique name ":1.42" and the token "tracelux1" the result is
        // "/org/freedesktop/portal/desktop/request/1_42/tracelux1".
        std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without ':'
        for (char& c : sender)
            if (c == '.') c = '_';
        return std::string(kPath) + "/request/" + sender + "/" + token;
    }

    // Keeps at most one Response subscription: the former one is dropped before the new path is
    // watched.
    void watchResponse(const std::string& path) {
        if (responseSub) g_dbus_connection_signal_unsubscribe(bus, responseSub);
        requestPath = path;
        responseSub = g_dbus_connection_signal_subscribe(bus, nullptr, kRequest, "Response", path.c_str(), nullptr,
                                                         G_DBUS_SIGNAL_FLAGS_NONE, onResponseSignal, this, nullptr);
    }

    // Calls a portal method that answers through a Request object; the
    // Response goes to `next`.
    void request(const char* method, GVariant* params, const std::string& token,
                 void (*next)(Impl*, guint32, GVariant*)) {
        // The next step and the subscription are in place before the call goes out; otherwise a
        // quick Response could arrive with nobody listening.
        onResponse = next;
        watchResponse(predictedRequestPath(token));
        g_dbus_connection_call(bus, kService, kPath, kShortcuts, method, params, G_VARIANT_TYPE("(o)"),
                               G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel, onRequestCalled, this);
    }

    // Counts up for each request, so CreateSession gets "tracelux1" and BindShortcuts "tracelux2",
    // and their request paths differ.
    std::string newToken() { return "tracelux" + std::to_string(++tokens); }

    // Handles the method's direct reply, which holds just the request's path. Success is not
    // reported here, since the decision comes with the Response.
    static void onRequestCalled(GObject* source, GAsyncResult* res, gpointer p) {
        GError* err = nullptr;
        GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
        if (!v) {
            // On cancellation p may already be freed, so it is not used until this case is ruled
            // out.
            if (!g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                auto* self = static_cast<Impl*>(p);
                atEdge("the desktop portal", [&] { self->finish("the desktop portal refused: " + errorText(err)); });
            }
            g_error_free(err);
            return;
        }
        auto* self = static_cast<Impl*>(p);
        const gchar* path = nullptr;
        // The path is borrowed from v and must be used before v is released; watchResponse makes
        // its own copy.
        g_variant_get(v, "(&o)", &path);
        // An older portal may not use the predicted path.
        if (path && self->requestPath != path) self->watchResponse(path);
        g_variant_unref(v);
    }

    static void onResponseSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* params, gpointer p) {
        auto* self = static_cast<Impl*>(p);
        guint32 code = 2;
        GVariant* results = nullptr;
        g_variant_get(params, "(u@a{sv})", &code, &results);
        // A request has one Response. Unsubscribing must come before the next step runs, because
        // that step may start another request and store a new subscription in responseSub, which
        // would be removed instead.
        g_dbus_connection_signal_unsubscribe(self->bus, self->responseSub);
        self->responseSub = 0;
        atEdge("the desktop portal", [&] {
            if (self->onResponse) self->onResponse(self, code, results);
        });
        // This reference belongs to the function ("@" in the format). After the step has run, only
        // locals are used, as done may have been called.
        if (results) g_variant_unref(results);
    }

    static std::string refusal(guint32 code) {
        return code == 1 ? "the user cancelled the desktop's shortcut dialog"
                         : "the desktop portal refused (response " + std::to_string(code) + ")";
    }

    // The version number itself is not read: any reply shows that the interface is there, and an
    // error reply ends the attempt.
    static void onVersion(GObject* source, GAsyncResult* res, gpointer p) {
        GError* err = nullptr;
        GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
        if (!v) {
            if (!g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                auto* self = static_cast<Impl*>(p);
                atEdge("the desktop portal",
                       [&] { self->finish("the desktop portal offers no global shortcuts (" + errorText(err) + ")"); });
            }
            g_error_free(err);
            return;
        }
        g_variant_unref(v);
        auto* self = static_cast<Impl*>(p);
        GVariantBuilder opts;
        g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
        const std::string token = self->newToken();
        g_variant_builder_add(&opts, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&opts, "{sv}", "session_handle_token", g_variant_new_string("tracelux"));
        self->request("CreateSession", g_variant_new("(a{sv})", &opts), token, onSessionCreated);
    }

    static void onSessionCreated(Impl* self, guint32 code, GVariant* results) {
        if (code != 0) return self->finish(refusal(code));
        const gchar* handle = nullptr;
        // The portal documentation says a string; some portals send an object path.
        if (!g_variant_lookup(results, "session_handle", "&s", &handle) &&
            !g_variant_lookup(results, "session_handle", "&o", &handle))
            return self->finish("the desktop portal gave no session");
        // Copied because the handle points into results, which the caller releases. onKey compares
        // against it later.
        self->session = handle;
        // Key signals are subscribed before the shortcut is bound, so none is missed once it is
        // active. Both go to onKey, which tells them apart by signal name.
        self->activatedSub =
            g_dbus_connection_signal_subscribe(self->bus, nullptr, kShortcuts, "Activated", kPath, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, onKey, self, nullptr);
        self->deactivatedSub =
            g_dbus_connection_signal_subscribe(self->bus, nullptr, kShortcuts, "Deactivated", kPath, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, onKey, self, nullptr);
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(self->description.c_str()));
        if (!self->trigger.empty())
            g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(self->trigger.c_str()));
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
        // The list has this one entry. Ending props gives a floating value, which "@a{sv}" takes
        // over, so it needs no release here.
        g_variant_builder_add(&list, "(s@a{sv})", self->id.c_str(), g_variant_builder_end(&props));
        GVariantBuilder opts;
        g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
        const std::string token = self->newToken();
        g_variant_builder_add(&opts, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        self->request("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", self->session.c_str(), &list, "", &opts),
                      token, onBound);
    }

    // Response code 0 alone is not taken as success: the returned list must also contain our id. A
    // missing list counts as not bound.
    static void onBound(Impl* self, guint32 code, GVariant* results) {
        if (code != 0) return self->finish(refusal(code));
        GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
        bool ours = false;
        if (list) {
            GVariantIter it;
            g_variant_iter_init(&it, list);
            const gchar* id = nullptr;
            GVariant* props = nullptr;
            // Runs to the end without a break, because g_variant_iter_loop releases props on its
            // next step; leaving early would leak it.
            while (g_variant_iter_loop(&it, "(&s@a{sv})", &id, &props))
                if (self->id == id) ours = true;
            g_variant_unref(list);
        }
        if (!ours) return self->finish("the desktop bound no key to the shortcut");
        self->finish(std::nullopt);
    }

    static void onKey(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* params,
                      gpointer p) {
        auto* self = static_cast<Impl*>(p);
        const gchar* session = nullptr;
        const gchar* id = nullptr;
        // Checked first because g_variant_get requires a matching type. The signals are subscribed
        // without a sender or session filter, so those for other sessions or ids are dropped
        // below.
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
        g_variant_get(params, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
        if (self->session != session || self->id != id || !self->handler) return;
        const ShortcutState state =
            std::string_view(signal) == "Activated" ? ShortcutState::Pressed : ShortcutState::Released;
        atEdge("the shortcut", [&] { self->handler(state); });
    }
};

void PortalShortcut::bind(const Shortcut& shortcut, const std::string& id, const std::string& description,
                          std::function<void(ShortcutState)> handler,
                          std::function<void(std::optional<std::string>)> done) {
    // impl_ stays set once an attempt has begun, whatever its outcome, so an object starts one
    // attempt. Without a session bus it remains null and bind may be called again.
    if (impl_) {
        done("a shortcut is already bound");
        return;
    }
    GError* err = nullptr;
    // Blocks until the bus is connected. The reference obtained passes to Impl, which releases it.
    // A failure up to here calls done before bind returns; later outcomes come from the main loop.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        std::string why = "no session bus (" + errorText(err) + ")";
        g_error_free(err);
        done(why);
        return;
    }
    impl_ = new Impl;
    impl_->bus = bus;
    impl_->id = id;
    impl_->description = description;
    impl_->trigger = portalTrigger(shortcut);
    impl_->handler = std::move(handler);
    impl_->done = std::move(done);
    // Whether the portal is there and has the interface at all.
    g_dbus_connection_call(bus, kService, kPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kShortcuts, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                           kCallTimeoutMs, impl_->cancel, Impl::onVersion, impl_);
}

PortalShortcut::~PortalShortcut() { delete impl_; }

}  // namespace tracelux
