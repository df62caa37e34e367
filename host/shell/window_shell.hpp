// The window shell seam: one window with an embedded web view showing the
// page from the program's assets, window operations and the global shortcut.
// The bridge to the page (its script, messages, events and sample stream) is
// the core's PageBridge: the shell only carries its strings and bytes, and
// runs work on the main thread through `dispatch`.
//
// Common host code (app.cpp) reaches the platform through the headers of
// shell/ alone: this interface for the window, and global_shortcut.hpp,
// gl_probe.hpp and clipboard.hpp beside it. Each platform supplies their
// backends; here GTK and X11: gtk_shell.cpp (the application and its
// window, with `createWindowShell`), gtk_page.cpp (the web view's page),
// gtk_handover.cpp (the single instance), gtk_visibility.cpp, and the
// shortcut, probe and clipboard files.
//
// Threads: everything but `dispatch` is called on the main thread. `dispatch`
// is safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/bridge/assets.hpp"
#include "core/bridge/page_bridge.hpp"
#include "core/desktop/window_request.hpp"

namespace tracelux {

struct WindowConfig {
    std::string label = "main";
    std::string title;
    std::string page = "index.html";
    int width = 900, height = 620;        // content size
    int minWidth = 480, minHeight = 360;  // minimum content size: the display and three deck rows
    uint8_t background[4] = {0x0F, 0x0F, 0x0E, 0xFF};
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool focused = true;
    bool alwaysOnTop = true;
    bool maximized = false;
    bool fullscreen = false;
};

// A shortcut press or release, as delivered by the registry.
enum class ShortcutState { Pressed, Released };

// How a global shortcut is had: a key grab on the X display, or through the
// desktop portal (Wayland sessions, where programs cannot grab keys).
enum class ShortcutVia { KeyGrab, DesktopPortal };

// The modifier set and the key by its position (a UI Events "code" such as "KeyO").
struct Shortcut {
    bool super = false;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    std::string code;
};

class WindowShell;

struct ShellConfig {
    std::string appId;         // reverse-DNS application identifier
    std::string appName;       // program name: window class and data folders
    std::string_view iconSvg;  // the application icon (SVG), set on the window
    WindowConfig window;
    const AssetTable* assets = nullptr;
    PageBridge* bridge = nullptr;  // required
    // The web view paints on the GPU (WebKit's default, accelerated
    // compositing); otherwise in software (hardware acceleration never).
    bool gpuRendering = false;
    // Called once on the main thread when the loop is ready and the window
    // exists. An error text aborts start-up.
    std::function<std::optional<std::string>(WindowShell&)> setup;
    // What this start asks of the window (--toggle, --show, --hide). When
    // the program already runs, the request goes to that instance.
    WindowRequest request = WindowRequest::Open;
    // Called on the main thread of the running instance for each such
    // request of a later start. A plain later start (Open) raises the window
    // without it; the first start's own Toggle or Show opens the window.
    std::function<void(WindowShell&, WindowRequest)> onRequest;
};

class WindowShell : public PageView {
public:
    ~WindowShell() override = default;

    // Runs the event loop until the window is closed; returns the exit status.
    // When the program already runs for this user (found on the session bus,
    // or without one through a lock in the runtime folder), hands this
    // start's request to that instance and returns 0 at once, or says why
    // it could not and returns 1. `--hide` with no instance running does
    // nothing and returns 0.
    virtual int run() = 0;

    // Window operations on the window with that label; false if there is none
    // (or, for isVisible, the question failed).
    virtual bool hasWindow(const std::string& label) const = 0;
    virtual std::optional<bool> isVisible(const std::string& label) const = 0;
    virtual bool show(const std::string& label) = 0;
    virtual bool hide(const std::string& label) = 0;
    virtual bool focus(const std::string& label) = 0;
    virtual bool setAlwaysOnTop(const std::string& label, bool onTop) = 0;

    // Ends the page's web process, as if it had crashed: the page is loaded
    // again and told that it was restarted because it stopped answering.
    virtual void restartPage() = 0;

    // Registers a system-wide shortcut `via` a key grab or the desktop portal.
    // `done` is called once on the main thread (at once for a key grab, when
    // the portal answers for the portal) with nothing when the shortcut is
    // had, or the reason it is not.
    virtual void registerShortcut(ShortcutVia via, const Shortcut& shortcut, std::function<void(ShortcutState)> handler,
                                  std::function<void(std::optional<std::string>)> done) = 0;
};

// Builds the shell, or writes a reason to `error` and returns null.
std::unique_ptr<WindowShell> createWindowShell(ShellConfig config, std::string& error);

}  // namespace tracelux
