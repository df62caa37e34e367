// Stands in for the power-profiles service on the system bus (point
// DBUS_SYSTEM_BUS_ADDRESS at a private bus): owns its name, serves the
// ActiveProfile property, and changes it on each line of its standard input
// ("power-saver", "balanced", "performance"), announcing the change as the
// real service does. Prints "ready" once the name is owned.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// The one string is both the bus name and the interface name: announce() sends it as the first
// argument of PropertiesChanged, so it must stay equal to the interface name in kXml, or clients
// would not match the change to the property.
constexpr const char* kName = "net.hadess.PowerProfiles";
constexpr const char* kPath = "/net/hadess/PowerProfiles";
constexpr const char* kXml =
    "<node><interface name='net.hadess.PowerProfiles'>"
    "<property name='ActiveProfile' type='s' access='readwrite'/>"
    "</interface></node>";

// Set by main, setProperty and onInput, and read by getProperty and announce. The callbacks run on
// the main loop's thread, so there is no lock.
std::string profile = "balanced";
GDBusConnection* bus = nullptr;

GVariant* getProperty(GDBusConnection*, const char*, const char*, const char*, const char* name, GError** err,
                      gpointer) {
    if (std::string(name) == "ActiveProfile") return g_variant_new_string(profile.c_str());
    g_set_error(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

void announce() {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "ActiveProfile", g_variant_new_string(profile.c_str()));
    // A null destination broadcasts the signal. Passing &changed to g_variant_new consumes the
    // builder, so it needs no clearing, and the null after it makes an empty list of invalidated
    // properties.
    g_dbus_connection_emit_signal(bus, nullptr, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", kName, &changed, nullptr), nullptr);
    // Emitting only queues the message. The flush waits until it is written, so onInput prints its
    // "profile" line after the signal has left.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

gboolean setProperty(GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant* value,
                     GError** err, gpointer) {
    if (std::string(name) != "ActiveProfile") {
        g_set_error(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return FALSE;
    }
    // The string belongs to value, so it is copied. The text is stored as given, without a check
    // against the known profiles.
    profile = g_variant_get_string(value, nullptr);
    announce();
    return TRUE;
}

gboolean onInput(GIOChannel* ch, GIOCondition, gpointer loop) {
    char* line = nullptr;
    gsize len = 0;
    // End of input also lands here, so closing standard input ends the program.
    if (g_io_channel_read_line(ch, &line, &len, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }
    // len counts the line ending: "balanced\n" arrives as 9 bytes and is cut to 8 below.
    std::string text(line, len);
    g_free(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A blank line changes nothing and sends no signal.
    if (!text.empty()) {
        profile = text;
        announce();
        std::printf("profile %s\n", profile.c_str());
        std::fflush(stdout);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) profile = argv[1];
    GError* err = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &err);
    if (!bus) {
        std::fprintf(stderr, "power_profiles_standin: no bus: %s\n", err->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {nullptr, getProperty, setProperty, {}};
    // The object is registered before the name is requested, so a client that sees the name can
    // already read the property.
    if (!g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &vtable, nullptr, nullptr, &err)) {
        std::fprintf(stderr, "power_profiles_standin: %s\n", err->message);
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // This returns at once; the callbacks run only inside the main loop. The second one also runs
    // when the name cannot be had at all.
    g_bus_own_name_on_connection(
        bus, kName, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer) {
            std::printf("ready\n");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const char*, gpointer l) {
            std::fprintf(stderr, "power_profiles_standin: name lost\n");
            g_main_loop_quit(static_cast<GMainLoop*>(l));
        },
        loop, nullptr);
    GIOChannel* in = g_io_channel_unix_new(0);
    // G_IO_HUP wakes the loop when the writing end closes with no data left.
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onInput, loop);
    g_main_loop_run(loop);
    return 0;
}
