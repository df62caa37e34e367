#include "app.hpp"

#include <csignal>
#include <sys/stat.h>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

#include <tracelux/build_config.h>

#include "common/program_options.hpp"
#include "core/app_state.hpp"
#include "core/stderr_lines.hpp"
#include "core/supervision/helper_log.hpp"
#include "core/reports/bug_report.hpp"
#include "core/supervision/helper_supervisor.hpp"
#include "core/reports/log_export.hpp"
#include "core/reports/opener.hpp"
#include "core/reports/show_in_folder.hpp"
#include "core/reports/picture_export.hpp"
#include "core/bridge/page_bridge.hpp"
#include "core/bridge/page_watchdog.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/gl_probe.hpp"
#include "shell/clipboard.hpp"
#include "shell/window_shell.hpp"

namespace tracelux {

namespace {

constexpr const char* kMainWindow = "main";

constexpr const char* kUsage =
    "Usage: tracelux [--toggle | --show | --hide] [--rendering=auto|gpu|software] [-h | --help | --version]\n";

// Start-up messages for the page's hint line, each handed over once.
std::mutex noticesLock;
std::vector<std::string> notices;

void addNotice(std::string text) {
    std::lock_guard<std::mutex> g(noticesLock);
    notices.push_back(std::move(text));
}

// host_notices {} -> [text, ...]: the start-up messages not yet taken; the
// page shows them on its hint line.
void registerNoticeCommand(CommandTable& table) {
    table.add(Command{"host_notices", {}, [](const Json&) -> CommandResult {
                          std::lock_guard<std::mutex> g(noticesLock);
                          Json out = Json::array();
                          for (std::string& n : notices) out.push_back(std::move(n));
                          notices.clear();
                          return out;
                      }});
}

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

// What a later start (tracelux --toggle, --show, --hide) asks of the window.
void answerWindowRequest(WindowShell& shell, WindowRequest request) {
    if (request == WindowRequest::Toggle) {
        toggleMainWindow(shell, ShortcutState::Pressed);
    } else if (request == WindowRequest::Show) {
        shell.show(kMainWindow);
        shell.focus(kMainWindow);
    } else if (request == WindowRequest::Hide) {
        shell.hide(kMainWindow);
    }
}

// The watchdog restarts the page through the window.
struct ShellRestarter final : PageRestarter {
    WindowShell* shell = nullptr;
    void restartPage() override {
        if (shell) shell->restartPage();
    }
};

std::optional<std::string> hostSetup(WindowShell& shell, HelperSupervisor& supervisor, PageBridge& bridge,
                                     PageWatchdog& watchdog, ShellRestarter& restarter) {
    Shortcut toggle{.super = true, .shift = true, .ctrl = false, .alt = false, .code = "KeyO"};
    // The shortcut is a convenience: when it cannot be had, the analyzer runs
    // on without it and says so. The desktop portal may answer after the
    // page has taken its notices: the page is told to take them again.
    setUpGlobalShortcut(
        shell, toggle, [&shell](ShortcutState s) { toggleMainWindow(shell, s); },
        [&bridge](std::string text) {
            addNotice(std::move(text));
            bridge.emit("host-notices", "{}");
        });
    // A missing or unstartable helper never fails start-up: it is reported on
    // standard error and in `helper-state` events.
    supervisor.start();
    restarter.shell = &shell;
    watchdog.start(restarter);
    return std::nullopt;
}

const ProgramText kProgramText{"tracelux", kUsage,
                               "\n" TRACELUX_PRODUCT_NAME
                               " is an audio analyzer styled as a small bench instrument: scope, spectrum,\n"
                               "goniometer, level and loudness meters and harmonics of what the computer plays,\n"
                               "of an input device, of audio shared through the desktop's screen-sharing service\n"
                               "(Capture) or of its own tone generator. It opens one window that stays\n"
                               "on top; Super+Shift+O hides and shows it. Starting it again brings the running\n"
                               "window to the front. On a Wayland desktop without global shortcuts for programs,\n"
                               "bind \"tracelux --toggle\" to a key in the desktop's keyboard settings.\n"
                               "\n  --toggle   hide the running window if it is shown, show it otherwise\n"
                               "             (starts the analyzer when it is not running)\n"
                               "  --show     show the running window and give it the focus (or start it)\n"
                               "  --hide     hide the running window\n"
                               "  --rendering=auto|gpu|software\n"
                               "             how the window is painted: auto (the default) uses the GPU when\n"
                               "             there is one and software otherwise; gpu or software forces it\n"
                               "             (the environment variable TRACELUX_RENDERING does the same)\n"
                               "  -h, --help show this text and exit\n  --version  show the version and exit\n",
                               TRACELUX_VERSION};

}  // namespace

int runHost(int argc, char** argv) {
    // A write past the file-size limit (ulimit -f) must fail with EFBIG and
    // be reported as a full disk is, not end the host (from the
    // first line on standard error, which may be a file).
    std::signal(SIGXFSZ, SIG_IGN);
    // What the host and the web engine write (reports, logs, the page's
    // settings, the window's place) holds device names and logs: the user's
    // alone. Programs opened for the user get the user's own mask back.
    report::keepUserFileMask(::umask(077));
    char helpOption[] = "--help";
    if (argc >= 2 && std::string_view(argv[1]) == "-h") argv[1] = helpOption;
    const WindowRequest request = takeWindowRequest(argc, argv);
    std::optional<std::string> renderingOption;
    if (auto err = takeRenderingOption(argc, argv, renderingOption)) {
        std::fprintf(stderr, "tracelux: %s\n%s", err->c_str(), kUsage);
        return 2;
    }
    if (int status = answerProgramOptions(argc, argv, kProgramText); status >= 0) return status;
    std::string renderingError;
    const std::optional<RenderingChoice> rendering = startupRendering(renderingOption, renderingError);
    if (!rendering) {
        std::fprintf(stderr, "tracelux: %s\n%s", renderingError.c_str(), kUsage);
        return 2;
    }

    // Writing to a helper that has gone must fail with EPIPE, not end the host.
    std::signal(SIGPIPE, SIG_IGN);
    // Standard error that nobody reads must not stop the window: from here on
    // it is relayed through a bounded queue (before any thread starts, so
    // that every thread and child writes into the relay).
    StderrLines::takeOverProcessStderr();

    static AppState app;
    static CommandTable commands;
    registerHelperCommands(commands, app);
    registerBugReportCommands(commands, app);
    registerNoticeCommand(commands);
    registerLogExportCommands(commands);
    registerShowInFolderCommand(commands);
    registerPictureCommands(commands, putPngOnClipboard);
    // Commands run inside shell->run(), by when `window` is set.
    WindowShell* window = nullptr;
    registerWindowCommands(
        commands, [&window](bool onTop) { return window != nullptr && window->setAlwaysOnTop(kMainWindow, onTop); });

    PageBridge bridge(commands);
    registerSampleStreamCommands(commands, bridge.samples());
    HelperSupervisor supervisor(app, bridge, {});
    PageWatchdog watchdog(bridge);
    ShellRestarter restarter;
    watchdog.registerCommands(commands);

    ShellConfig cfg;
    cfg.appId = TRACELUX_APP_ID;
    cfg.appName = "tracelux";
    cfg.iconSvg = applicationIcon();
    cfg.window.label = kMainWindow;
    cfg.window.title = TRACELUX_PRODUCT_NAME;
    cfg.assets = &embeddedAssets();
    cfg.bridge = &bridge;
    cfg.gpuRendering = rendering->mode == Rendering::Gpu;
    cfg.setup = [&supervisor, &bridge, &watchdog, &restarter](WindowShell& shell) {
        return hostSetup(shell, supervisor, bridge, watchdog, restarter);
    };
    cfg.request = request;
    cfg.onRequest = answerWindowRequest;

    std::string error;
    std::unique_ptr<WindowShell> shell = createWindowShell(std::move(cfg), error);
    if (!shell) {
        writeDiagnostic(std::string("error while running ") + TRACELUX_PRODUCT_NAME + ": " + error);
        StderrLines::standard().drain(std::chrono::milliseconds(500));
        return 1;
    }
    window = shell.get();
    const int status = shell->run();
    // The helper's relays and the watchdog end before the shell does: no event after this.
    watchdog.stop();
    supervisor.stop();
    StderrLines::standard().drain(std::chrono::milliseconds(500));
    return status;
}

}  // namespace tracelux
