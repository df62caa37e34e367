// Stands in for the desktop portal's GlobalShortcuts interface on a private
// session bus, as much of it as the host uses.
//   portal_standin [--refuse]
// Owns org.freedesktop.portal.Desktop and prints "ready" once it does.
// CreateSession and BindShortcuts answer through Request objects' Response
// signals, as the portal does; each BindShortcuts prints "bound <id>
// <preferred trigger>", or with --refuse answers "cancelled by the user"
// (response 1). A test presses the shortcut by calling the stand-in's own
// method org.tracelux.Test.PortalControl.Press: it emits Activated and then
// Deactivated for every bound shortcut.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both interfaces are registered on this object, and session and request paths are built by
// appending to it.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
// GDBus checks incoming calls against this description before onCall runs, so the g_variant_get
// formats there must be changed together with these argument types.
const char* kXml = R"XML(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/><arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.tracelux.Test.PortalControl">
    <method name="Press"/>
  </interface>
</node>)XML";

bool refuse = false;
// Set in main before any object is registered, because onCall and the idle callback in
// respondLater emit their signals through it.
GDBusConnection* bus = nullptr;
struct Bound {
    std::string session, id;
};
// Grows across BindShortcuts calls and is never cleared. An id bound twice therefore has two
// entries, and Press signals it twice.
std::vector<Bound> bound;

// Turns a unique bus name into an object path element, which may not hold a colon or a dot:
// ":1.42" becomes "1_42". The caller can work out the same string from its own name and subscribe
// to the Request path before it makes the call.
std::string senderPart(const char* sender) {
    std::string s = sender[0] == ':' ? sender + 1 : sender;
    for (char& c : s)
        if (c == '.') c = '_';
    return s;
}

// The "&s" lookup only borrows the text inside options, but the returned string is a copy, so
// callers may unref options afterwards. Without a handle_token the path gets a random number, and
// the caller learns it only from the method's reply.
std::string token(GVariant* options) {
    const char* t = nullptr;
    return g_variant_lookup(options, "handle_token", "&s", &t) ? t : "t" + std::to_string(g_random_int());
}

// Emits Response on `path` once the method's reply has gone out.
void respondLater(const std::string& path, guint32 code, GVariant* results) {
    // Holds what the signal needs after onCall has returned, when the caller's strings are gone.
    struct Later {
        std::string path;
        guint32 code;
        GVariant* results;
    };
    // The builder's result arrives as a floating reference. Sinking it makes this struct an owner
    // until the callback's unref.
    auto* l = new Later{path, code, g_variant_ref_sink(results)};
    // The idle callback runs from the main loop, after the current onCall has returned. Since
    // onCall hands over its reply before calling here, the caller gets the request path first and
    // Response second.
    g_idle_add(
        [](gpointer p) -> gboolean {
            auto* l = static_cast<Later*>(p);
            g_dbus_connection_emit_signal(bus, nullptr, l->path.c_str(), "org.freedesktop.portal.Request", "Response",
                                          g_variant_new("(u@a{sv})", l->code, l->results), nullptr);
            g_variant_unref(l->results);
            delete l;
            // Runs once only, as l has just been deleted.
            return G_SOURCE_REMOVE;
        },
        l);
}

// Serves both interfaces. Each path must answer inv exactly once, because returning a value or an
// error gives up the invocation.
void onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar* iface, const gchar* method,
            GVariant* params, GDBusMethodInvocation* inv, gpointer) {
    const std::string who = senderPart(sender);
    if (std::strcmp(iface, "org.tracelux.Test.PortalControl") == 0) {
        // For bindings A and B the order is A Activated, A Deactivated, B Activated, B
        // Deactivated, and then the reply to Press. With nothing bound no signal goes out, but
        // Press still succeeds. The timestamp is monotonic time, divided down from microseconds to
        // milliseconds.
        for (const Bound& b : bound)
            for (const char* sig : {"Activated", "Deactivated"})
                g_dbus_connection_emit_signal(
                    bus, nullptr, kPath, "org.freedesktop.portal.GlobalShortcuts", sig,
                    g_variant_new("(ost@a{sv})", b.session.c_str(), b.id.c_str(), g_get_monotonic_time() / 1000,
                                  g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                    nullptr);
        std::printf("pressed\n");
        std::fflush(stdout);
        g_dbus_method_invocation_return_value(inv, nullptr);
        return;
    }
    if (std::strcmp(method, "CreateSession") == 0) {
        GVariant* options = nullptr;
        g_variant_get(params, "(@a{sv})", &options);
        const char* st = nullptr;
        // Sender ":1.42" with token "a" gives kPath + "/session/1_42/a". Without a token the last
        // element is "s", so such sessions of one sender share a path.
        std::string session = std::string(kPath) + "/session/" + who + "/" +
                              (g_variant_lookup(options, "session_handle_token", "&s", &st) ? st : "s");
        const std::string request = std::string(kPath) + "/request/" + who + "/" + token(options);
        g_variant_unref(options);
        g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", request.c_str()));
        GVariantBuilder r;
        g_variant_builder_init(&r, G_VARIANT_TYPE_VARDICT);
        // The handle travels as a string inside the variant, not as an object path.
        g_variant_builder_add(&r, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
        respondLater(request, 0, g_variant_builder_end(&r));
        return;
    }
    if (std::strcmp(method, "BindShortcuts") == 0) {
        const char* session = nullptr;
        GVariant *list = nullptr, *options = nullptr;
        const char* parent = nullptr;
        // The "&" values are borrowed from params, while the "@" values are new references, which
        // is why list and options are unreferenced below.
        g_variant_get(params, "(&o@a(sa{sv})&s@a{sv})", &session, &list, &parent, &options);
        const std::string request = std::string(kPath) + "/request/" + who + "/" + token(options);
        g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", request.c_str()));
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(sa{sv})"));
        GVariantIter it;
        g_variant_iter_init(&it, list);
        const char* id = nullptr;
        GVariant* props = nullptr;
        // g_variant_iter_loop releases props itself before the next round, so leaving the loop
        // early would leak it. It also means id and trigger must be printed or copied within the
        // round.
        while (g_variant_iter_loop(&it, "(&s@a{sv})", &id, &props)) {
            // Stays empty when the shortcut names no preferred trigger; the printed line then ends
            // in a space after the id.
            const char* trigger = "";
            g_variant_lookup(props, "preferred_trigger", "&s", &trigger);
            std::printf("%s %s %s\n", refuse ? "refused" : "bound", id, trigger);
            if (!refuse) {
                bound.push_back({session, id});
                GVariantBuilder p;
                g_variant_builder_init(&p, G_VARIANT_TYPE_VARDICT);
                g_variant_builder_add(&p, "{sv}", "trigger_description", g_variant_new_string(trigger));
                g_variant_builder_add(&out, "(s@a{sv})", id, g_variant_builder_end(&p));
            }
        }
        // Standard output to a pipe is block buffered, and this process keeps running, so without
        // the flush a waiting test would not see the lines.
        std::fflush(stdout);
        g_variant_unref(list);
        g_variant_unref(options);
        GVariantBuilder r;
        g_variant_builder_init(&r, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&r, "{sv}", "shortcuts", g_variant_builder_end(&out));
        // A refusal still carries "shortcuts", as an empty array, because the loop added nothing
        // to out.
        respondLater(request, refuse ? 1 : 0, g_variant_builder_end(&r));
        return;
    }
    // GDBus itself turns away methods that kXml lacks, so this answers one that was added there
    // without a branch above.
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

// A null return must come with err set, since GDBus sends that error to the caller.
GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** err,
                        gpointer) {
    if (std::strcmp(name, "version") == 0) return g_variant_new_uint32(1);
    g_set_error(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    refuse = argc > 1 && std::strcmp(argv[1], "--refuse") == 0;
    GError* err = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        std::fprintf(stderr, "portal_standin: no session bus: %s\n", err->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, &err);
    if (!node) return 1;
    static const GDBusInterfaceVTable vtable = {onCall, onGetProperty, nullptr, {}};
    // The interface list ends with a null pointer. Registering before the name is requested means
    // that whoever sees the name appear finds the object in place.
    for (GDBusInterfaceInfo** i = node->interfaces; *i; ++i)
        if (!g_dbus_connection_register_object(bus, kPath, *i, &vtable, nullptr, nullptr, &err)) {
            std::fprintf(stderr, "portal_standin: %s\n", err->message);
            return 1;
        }
    // Flag 4 asks the bus not to queue for the name, so a name already owned fails at once. Reply
    // 1 means primary owner; got stays 0 when the call itself fails, so one test covers both
    // cases.
    GVariant* r =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    guint32 got = 0;
    if (r) g_variant_get(r, "(u)", &got);
    if (got != 1) {
        std::fprintf(stderr, "portal_standin: cannot own org.freedesktop.portal.Desktop\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // Nothing quits this loop, so the process serves calls until it is killed. Calls that arrive
    // between "ready" and this line wait for the loop to dispatch them.
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
