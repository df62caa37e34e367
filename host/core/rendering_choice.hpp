// How the web view paints: on the GPU (WebKit's accelerated compositing) or
// in software. Decided once at start from what the OpenGL probe found and
// what the user asked for (--rendering, TRACELUX_RENDERING). Pure logic; the
// probe itself lives in the shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tracelux {

enum class Rendering { Gpu, Software };
enum class RenderingRequest { Auto, Gpu, Software };

// What the OpenGL probe found: the renderer's name (GL_RENDERER), or why
// there is none; and whether the system has a GPU render node.
struct GlProbe {
    bool ran = false;      // false: the probe was not run (an override decided)
    std::string renderer;  // empty when no context could be made
    std::string failure;   // why not, when renderer is empty
    bool renderNode = false;
};

struct RenderingChoice {
    Rendering mode = Rendering::Software;
    std::string reason;  // one line for the log
};

// "auto", "gpu" or "software" (as typed: lower case); nullopt for anything else.
std::optional<RenderingRequest> parseRenderingRequest(std::string_view text);

// Whether a GL_RENDERER string names a software rasteriser.
bool isSoftwareRenderer(std::string_view renderer);

// The choice. `requestSource` names where a forced request came from
// ("--rendering", "TRACELUX_RENDERING") for the reason text.
RenderingChoice chooseRendering(RenderingRequest request, std::string_view requestSource, const GlProbe& probe);

const char* renderingName(Rendering mode);  // "gpu" or "software"

// Takes every "--rendering=X" and "--rendering X" out of argv (the last one
// counts), leaving the other arguments in order. `value` receives the
// request's text; an error text when the option has no value.
std::optional<std::string> takeRenderingOption(int& argc, char** argv, std::optional<std::string>& value);

}  // namespace tracelux
