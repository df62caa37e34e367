/*
 * Keeps a copy of the desktop's power saver state and sends it to the page together with the fixed
 * rendering kind. The constructor reads the first value without sending it; after that, a change
 * signal updates the copy and calls tell.
 */
#include "shell/display_pace.hpp"

#include <cstdio>
#include <string>

namespace tracelux {

DisplayPace::DisplayPace(PageBridge& bridge, bool gpu) : bridge_(bridge), gpu_(gpu) {
    monitor_ = g_power_profile_monitor_dup_default();
    // Without a monitor, saver_ stays false and no signal is connected.
    if (!monitor_) return;
    saver_ = g_power_profile_monitor_get_power_saver_enabled(monitor_) != FALSE;
    g_signal_connect(monitor_, "notify::power-saver-enabled", G_CALLBACK(onPowerSaver), this);
}

DisplayPace::~DisplayPace() {
    if (!monitor_) return;
    // The handler holds a bare pointer to this object, so it must go before the object does.
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_object_unref(monitor_);
}

void DisplayPace::onPowerSaver(GObject*, GParamSpec*, gpointer p) {
    auto* self = static_cast<DisplayPace*>(p);
    const bool on = g_power_profile_monitor_get_power_saver_enabled(self->monitor_) != FALSE;
    if (on == self->saver_) return;
    self->saver_ = on;
    std::fprintf(stderr, "[host] power saver %s: the trace views draw %s\n", on ? "on" : "off",
                 on ? "10 frames a second" : "at their normal rate");
    self->tell();
}

void DisplayPace::tell() {
    const std::string payload = std::string(R"({"rendering":")") + (gpu_ ? "gpu" : "software") + R"(","powerSaver":)" +
                                (saver_ ? "true" : "false") + "}";
    bridge_.emit("display-pace", payload);
}

}  // namespace tracelux
