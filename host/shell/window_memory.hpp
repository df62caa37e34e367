// The window's size, position and maximised state, kept from one run to the
// next in a small key file in the program's data folder.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "core/desktop/window_place.hpp"

namespace tracelux {

class WindowMemory {
public:
    // `file`: the key file; `limits`: the window's minimum and first size.
    WindowMemory(std::string file, PlaceLimits limits) : file_(std::move(file)), limits_(limits) {}

    // Before the window is first shown: sizes and places it as it was left,
    // fitted to the monitor it was on (or the nearest one today), and
    // follows its later changes.
    void restore(GtkWindow* window);

    // Writes what the window was last like. Called when it is hidden or
    // closed; a failure is logged, the window is unaffected.
    void save();

private:
    static gboolean onConfigure(GtkWidget*, GdkEvent* ev, gpointer self);
    static gboolean onState(GtkWidget*, GdkEventWindowState* ev, gpointer self);

    std::string file_;
    PlaceLimits limits_;
    GtkWindow* window_ = nullptr;
    WindowPlace place_;  // the last normal (not maximised or fullscreen) size and position
    bool fullscreen_ = false;
    bool changed_ = false;  // since it was last written
};

}  // namespace tracelux
