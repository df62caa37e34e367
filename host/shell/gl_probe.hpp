// Finds out which OpenGL renderer the system offers: a surfaceless EGL
// context asked for GL_RENDERER, in a child process (a faulty driver cannot
// take the host with it, and the driver's libraries stay out of the host),
// and whether a GPU render node exists.
#pragma once

#include <optional>
#include <string>

#include "core/rendering_choice.hpp"

namespace tracelux {

// Waits at most timeoutMs for the child.
GlProbe probeOpenGl(int timeoutMs);

// The rendering at start: the command line's request (`option`), else the
// environment's (TRACELUX_RENDERING), else what the probe finds; the choice
// and its reason go to the log. An invalid command-line value gives nullopt
// and an error text; an invalid environment value is logged and ignored.
std::optional<RenderingChoice> startupRendering(const std::optional<std::string>& option, std::string& error);

}  // namespace tracelux
