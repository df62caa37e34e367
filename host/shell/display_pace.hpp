// What the page needs to know to pace its drawing: whether the web view
// paints on a GPU, and whether the desktop's power saver is on (GLib's power
// profile monitor). Told to the page as the event "display-pace" with
// {"rendering": "gpu" | "software", "powerSaver": bool} when a page has
// loaded and whenever the power saver goes on or off.
#pragma once

#include <gio/gio.h>

#include "core/bridge/page_bridge.hpp"

namespace tracelux {

class DisplayPace {
public:
    DisplayPace(PageBridge& bridge, bool gpu);
    ~DisplayPace();
    DisplayPace(const DisplayPace&) = delete;
    DisplayPace& operator=(const DisplayPace&) = delete;

    void tell();  // to the page now

private:
    static void onPowerSaver(GObject*, GParamSpec*, gpointer self);

    PageBridge& bridge_;
    const bool gpu_;
    GPowerProfileMonitor* monitor_ = nullptr;
    bool saver_ = false;
};

}  // namespace tracelux
