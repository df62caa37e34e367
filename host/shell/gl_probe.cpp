/*
 * Learns the OpenGL renderer by forking a child that loads EGL and writes one short text to a
 * pipe, while the parent waits under a deadline. A leading "!" in that text marks a failure
 * reason, anything else is the renderer's name, and no text at all means the child crashed or had
 * nothing to say. startupRendering runs this only when neither the command line nor the
 * environment has settled the mode, then passes the result to chooseRendering.
 */
#include "shell/gl_probe.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tracelux {

namespace {

// The few EGL and GL names the probe needs, from the Khronos headers' values;
// the libraries are opened at run time, so the host does not link them.
using EGLDisplay = void*;
using EGLConfig = void*;
using EGLContext = void*;
using EGLSurface = void*;
using EGLint = int32_t;
using EGLBoolean = unsigned;
using EGLenum = unsigned;
constexpr EGLint kEglNone = 0x3038;
constexpr EGLint kEglExtensions = 0x3055;
constexpr EGLint kEglRenderableType = 0x3040;
constexpr EGLint kEglSurfaceType = 0x3033;
constexpr EGLint kEglDontCare = -1;
constexpr EGLint kEglOpenGlEs2Bit = 0x0004;
constexpr EGLint kEglContextClientVersion = 0x3098;
constexpr EGLenum kEglOpenGlEsApi = 0x30A0;
constexpr EGLenum kEglPlatformSurfacelessMesa = 0x31DD;
constexpr unsigned kGlRenderer = 0x1F01;

using GetProcAddress = void* (*)(const char*);
using GetPlatformDisplay = EGLDisplay (*)(EGLenum, void*, const EGLint*);
using Initialize = EGLBoolean (*)(EGLDisplay, EGLint*, EGLint*);
using QueryString = const char* (*)(EGLDisplay, EGLint);
using BindApi = EGLBoolean (*)(EGLenum);
using ChooseConfig = EGLBoolean (*)(EGLDisplay, const EGLint*, EGLConfig*, EGLint, EGLint*);
using CreateContext = EGLContext (*)(EGLDisplay, EGLConfig, EGLContext, const EGLint*);
using MakeCurrent = EGLBoolean (*)(EGLDisplay, EGLSurface, EGLSurface, EGLContext);
using GetString = const unsigned char* (*)(unsigned);

// Looks in the library's exports first, then asks the EGL loader. A null lib skips the first step,
// and the result is null when neither source knows the name, so callers test it before use.
template <typename F>
F symbol(void* lib, GetProcAddress proc, const char* name) {
    void* p = lib ? dlsym(lib, name) : nullptr;
    if (!p && proc) p = proc(name);
    return reinterpret_cast<F>(p);
}

// In the child: the renderer's name, or "!" and why there is none.
std::string rendererName() {
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!egl) return "!no EGL library";
    auto proc = reinterpret_cast<GetProcAddress>(dlsym(egl, "eglGetProcAddress"));
    auto queryString = symbol<QueryString>(egl, proc, "eglQueryString");
    if (!proc || !queryString) return "!EGL library incomplete";
    // Querying without a display returns the client extensions, which can be read before any
    // display exists. The result is null where EGL does not support that query.
    const char* clientExts = queryString(nullptr, kEglExtensions);
    if (!clientExts || !std::strstr(clientExts, "EGL_MESA_platform_surfaceless"))
        return "!EGL has no surfaceless platform";
    // An extension function need not be exported by the library, so it is looked up through
    // eglGetProcAddress alone.
    auto getDisplay = symbol<GetPlatformDisplay>(nullptr, proc, "eglGetPlatformDisplayEXT");
    auto initialize = symbol<Initialize>(egl, proc, "eglInitialize");
    auto bindApi = symbol<BindApi>(egl, proc, "eglBindAPI");
    auto chooseConfig = symbol<ChooseConfig>(egl, proc, "eglChooseConfig");
    auto createContext = symbol<CreateContext>(egl, proc, "eglCreateContext");
    auto makeCurrent = symbol<MakeCurrent>(egl, proc, "eglMakeCurrent");
    if (!getDisplay || !initialize || !bindApi || !chooseConfig || !createContext || !makeCurrent)
        return "!EGL library incomplete";
    EGLDisplay dpy = getDisplay(kEglPlatformSurfacelessMesa, nullptr, nullptr);
    EGLint major = 0, minor = 0;
    if (!dpy || !initialize(dpy, &major, &minor)) return "!eglInitialize failed";
    // The bound API decides what kind of context eglCreateContext makes, so this must come before
    // it.
    if (!bindApi(kEglOpenGlEsApi)) return "!eglBindAPI failed";
    // any surface type: the surfaceless platform has no window configs
    const EGLint configAttrs[] = {kEglRenderableType, kEglOpenGlEs2Bit, kEglSurfaceType, kEglDontCare, kEglNone};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, leaving the count at 0, so both are
    // tested.
    if (!chooseConfig(dpy, configAttrs, &config, 1, &count) || count < 1) return "!no EGL config";
    const EGLint contextAttrs[] = {kEglContextClientVersion, 2, kEglNone};
    EGLContext ctx = createContext(dpy, config, nullptr, contextAttrs);
    if (!ctx) return "!eglCreateContext failed";
    // glGetString answers only with a current context. No surface is needed, since nothing is
    // drawn.
    if (!makeCurrent(dpy, nullptr, nullptr, ctx)) return "!eglMakeCurrent failed";
    void* gles = dlopen("libGLESv2.so.2", RTLD_NOW | RTLD_LOCAL);
    auto getString = symbol<GetString>(gles, proc, "glGetString");
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    if (!name || !*name) return "!GL_RENDERER empty";
    return reinterpret_cast<const char*>(name);
}

bool hasRenderNode() {
    glob_t g{};
    // The node only has to exist; it is not opened, so this can run in the host itself.
    const bool found = glob("/dev/dri/renderD*", 0, nullptr, &g) == 0 && g.gl_pathc > 0;
    globfree(&g);
    return found;
}

}  // namespace

GlProbe probeOpenGl(int timeoutMs) {
    GlProbe probe;
    probe.ran = true;
    probe.renderNode = hasRenderNode();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        probe.failure = "no pipe for the probe";
        return probe;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The driver's own messages stay out of the host's log.
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devnull >= 0) dup2(devnull, STDERR_FILENO);
        // At most 200 bytes go out, which an empty pipe takes in one write without blocking, even
        // if the parent has stopped reading.
        const std::string out = rendererName().substr(0, 200);
        ssize_t ignored = write(fds[1], out.data(), out.size());
        (void)ignored;
        // _exit skips the exit handlers and buffered output inherited from the host, which exit
        // would run a second time in this child.
        _exit(0);
    }
    // The parent must drop its own write end, or read would never see the end of the stream after
    // the child exits.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        probe.failure = "no process for the probe";
        return probe;
    }
    std::string got;
    bool ended = false;
    // A fixed end time keeps interruptions and partial reads from extending the wait: with 3000 ms
    // allowed and 1200 gone, the next poll gets 1800.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[256];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ended = true;
        else
            got.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    // A child stuck in a driver would otherwise block the waitpid below for good.
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child so that no zombie stays behind, and retries when a signal interrupts the
    // wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The timeout is tested first, because a child killed above would otherwise be reported as
    // ended by signal 9. Partial text is discarded too.
    if (!ended) {
        probe.failure = "the probe took longer than " + std::to_string(timeoutMs) + " ms";
    } else if (got.empty()) {
        // A crash leaves no text but a signal in the status: a segmentation fault on Linux gives
        // "the probe ended by signal 11".
        probe.failure = WIFSIGNALED(status) ? "the probe ended by signal " + std::to_string(WTERMSIG(status))
                                            : "the probe found nothing";
    } else if (got[0] == '!') {
        probe.failure = got.substr(1);
    } else {
        probe.renderer = got;
    }
    return probe;
}

std::optional<RenderingChoice> startupRendering(const std::optional<std::string>& option, std::string& error) {
    RenderingRequest request = RenderingRequest::Auto;
    const char* source = "";
    if (option) {
        std::optional<RenderingRequest> r = parseRenderingRequest(*option);
        if (!r) {
            error = "invalid value '" + *option + "' for --rendering: use auto, gpu or software";
            return std::nullopt;
        }
        request = *r;
        source = "--rendering";
    } else if (const char* env = std::getenv("TRACELUX_RENDERING"); env && *env) {
        if (std::optional<RenderingRequest> r = parseRenderingRequest(env)) {
            request = *r;
            source = "TRACELUX_RENDERING";
        } else {
            std::fprintf(stderr, "[host] TRACELUX_RENDERING='%s' is not auto, gpu or software: ignored\n", env);
        }
    }
    GlProbe probe;
    // An explicit gpu or software request skips the child and its wait of up to three seconds;
    // chooseRendering then receives a default GlProbe.
    if (request == RenderingRequest::Auto) probe = probeOpenGl(3000);
    RenderingChoice choice = chooseRendering(request, source, probe);
    std::fprintf(stderr, "[host] rendering: %s (%s)\n", renderingName(choice.mode), choice.reason.c_str());
    return choice;
}

}  // namespace tracelux
