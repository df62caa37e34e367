// The window shell's single instance: a second start hands its request
// (--show, --hide, --toggle, or a plain start) to the running window and
// ends; the running one serves such requests.
#include <cstdio>
#include <string>

#include "core/reports/report_text.hpp"
#include "shell/callback_edge.hpp"
#include "shell/gtk_shell.hpp"

namespace tracelux::gtkshell {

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
        if (GDBusConnection* c = g_application_get_dbus_connection(app))
            g_dbus_connection_flush_sync(c, nullptr, nullptr);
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
            std::fprintf(stderr, "[host] starts without the session bus will not find this instance: %s\n",
                         why.c_str());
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

}  // namespace tracelux::gtkshell
