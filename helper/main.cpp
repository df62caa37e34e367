// sonvane: the capture helper. Streams the system's output (or one input
// device) as raw floats on standard output, writes log lines and device lists
// on standard error, and takes one-line commands on standard input.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <tracelux/build_config.h>

#include "command_line.hpp"
#include "helper_app.hpp"
#include "output.hpp"

namespace {

using sonvane::CommandLine;
using sonvane::Helper;

Helper* helper = nullptr;

// Commands travel from the reader thread to the main loop in arrival order.
std::mutex queueLock;
std::deque<CommandLine> queue;
bool drainScheduled = false;

gboolean drainCommands(gpointer) {
  for (;;) {
    CommandLine cmd;
    {
      std::lock_guard guard(queueLock);
      if (queue.empty()) {
        drainScheduled = false;
        return G_SOURCE_REMOVE;
      }
      cmd = std::move(queue.front());
      queue.pop_front();
    }
    helper->handleCommand(cmd);
  }
}

void post(CommandLine cmd) {
  std::lock_guard guard(queueLock);
  queue.push_back(std::move(cmd));
  if (!drainScheduled) {
    drainScheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drainCommands, nullptr, nullptr);
  }
}

void dispatchLine(const std::string& line) {
  if (auto cmd = sonvane::parseCommandLine(line)) post(std::move(*cmd));
}

// Background thread: reads standard input until its end, then returns.
void readCommands() {
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1)
      dispatchLine(pending.substr(start, lf - start));
    pending.erase(0, start);
  }
  if (!pending.empty()) dispatchLine(pending);
}

gboolean onTick(gpointer) {
  helper->watchdogTick();
  return G_SOURCE_CONTINUE;
}

gboolean onSignal(gpointer) {
  helper->shutdown();
  return G_SOURCE_REMOVE;
}

constexpr const char* kUsage = "Usage: sonvane [--help | --version]\n";

// Answers --help and --version (the first option decides), refuses anything
// else with status 2. Returns -1 when the helper is to run.
int handleOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(
          "\nThe capture helper of " TRACELUX_PRODUCT_NAME ". tracelux starts it with its three standard streams on\n"
          "pipes: it writes the captured audio to standard output as raw 32-bit floats (two\n"
          "interleaved channels), log lines and device lists to standard error, and takes the\n"
          "commands SYSTEM, INPUT <device id> and LIST on standard input, one a line.\n"
          "\n  --help     show this text and exit\n  --version  show the version and exit\n",
          stdout);
      return 0;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::fputs("sonvane " TRACELUX_VERSION "\n", stdout);
      return 0;
    }
    if (arg[0] == '-' && arg[1] != '\0')
      std::fprintf(stderr, "sonvane: unknown option '%s'\n", arg);
    else
      std::fprintf(stderr, "sonvane: unexpected argument '%s'\n", arg);
    std::fputs(kUsage, stderr);
    return 2;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = handleOptions(argc, argv); status >= 0) return status;
  // Raw samples are no use on a terminal (and would garble it).
  if (::isatty(STDOUT_FILENO)) {
    std::fputs("sonvane: this is the capture helper of " TRACELUX_PRODUCT_NAME
               ", started by tracelux; it writes raw audio samples to its standard output, "
               "which must not be a terminal. Run tracelux instead.\n",
               stderr);
    return 2;
  }

  // Exiting with _exit skips static destructors, which could race the reader
  // thread still blocked in read(); every output is already unbuffered.
  static Helper app({[](int status) { ::_exit(status); }, [] { return ::getppid(); }});
  helper = &app;

  if (!app.start()) {
    app.tap.teardown();
    return 1;
  }

  std::thread(readCommands).detach();
  g_timeout_add_full(G_PRIORITY_DEFAULT, 2000, onTick, nullptr, nullptr);
  g_unix_signal_add(SIGINT, onSignal, nullptr);
  g_unix_signal_add(SIGTERM, onSignal, nullptr);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
