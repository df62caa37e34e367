#include "app.hpp"

#include <csignal>
#include <cstdio>

#include <tracelux/build_config.h>

#include "core/app_state.hpp"
#include "core/bug_report.hpp"
#include "core/log_export.hpp"
#include "core/helper_supervisor.hpp"
#include "shell/window_shell.hpp"

namespace tracelux {

namespace {

constexpr const char* kMainWindow = "main";

// Presses toggle the main window; releases do nothing. A window that is
// visible but covered still counts as visible, so the shortcut hides it.
void toggleMainWindow(WindowShell& shell, ShortcutState state) {
    if (state == ShortcutState::Released) return;
    if (!shell.hasWindow(kMainWindow)) return;
    std::optional<bool> visible = shell.isVisible(kMainWindow);
    if (!visible || *visible) {
        shell.hide(kMainWindow);
    } else {
        shell.show(kMainWindow);
        shell.focus(kMainWindow);
    }
}

std::optional<std::string> hostSetup(WindowShell& shell, AppState& app) {
    Shortcut toggle{.super = true, .shift = true, .ctrl = false, .alt = false, .code = "KeyO"};
    if (auto err = shell.registerShortcut(toggle, [&shell](ShortcutState s) { toggleMainWindow(shell, s); }))
        return err;
    startCaptureHelper(app, shell);
    return std::nullopt;
}

}  // namespace

int runHost() {
    // Writing to a helper that has gone must fail with EPIPE, not end the host.
    std::signal(SIGPIPE, SIG_IGN);

    static AppState app;
    static CommandTable commands;
    registerHelperCommands(commands, app);
    registerBugReportCommands(commands, app);
    registerLogExportCommands(commands);

    ShellConfig cfg;
    cfg.appId = TRACELUX_APP_ID;
    cfg.appName = "tracelux";
    cfg.window.label = kMainWindow;
    cfg.window.title = TRACELUX_PRODUCT_NAME;
    cfg.assets = &embeddedAssets();
    cfg.commands = &commands;
    cfg.setup = [](WindowShell& shell) { return hostSetup(shell, app); };

    std::string error;
    std::unique_ptr<WindowShell> shell = createWindowShell(std::move(cfg), error);
    if (!shell) {
        std::fprintf(stderr, "error while running %s: %s\n", TRACELUX_PRODUCT_NAME, error.c_str());
        return 1;
    }
    return shell->run();
}

}  // namespace tracelux
