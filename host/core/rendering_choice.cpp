/*
 * Settles how the view paints in three steps: the option's text is taken out of argv, parsed into
 * a request, and weighed against the OpenGL probe. The steps do not call one another, so the
 * caller passes each result on. No state is kept between calls. A forced request wins outright;
 * under Auto, a probe that leaves doubt ends in software painting.
 */
#include "core/rendering_choice.hpp"

#include <algorithm>
#include <cctype>

namespace tracelux {

std::optional<RenderingRequest> parseRenderingRequest(std::string_view text) {
    if (text == "auto") return RenderingRequest::Auto;
    if (text == "gpu") return RenderingRequest::Gpu;
    if (text == "software") return RenderingRequest::Software;
    return std::nullopt;
}

bool isSoftwareRenderer(std::string_view renderer) {
    std::string lower(renderer);
    // Matches a name anywhere in the text, in either case: "LLVMpipe (256 bits)" counts. The
    // unsigned char parameter is needed because tolower is undefined for negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software", "lavapipe"}) {
        if (lower.find(name) != std::string::npos) return true;
    }
    return false;
}

const char* renderingName(Rendering mode) { return mode == Rendering::Gpu ? "gpu" : "software"; }

RenderingChoice chooseRendering(RenderingRequest request, std::string_view requestSource, const GlProbe& probe) {
    if (request != RenderingRequest::Auto) {
        const Rendering mode = request == RenderingRequest::Gpu ? Rendering::Gpu : Rendering::Software;
        return {mode, std::string(renderingName(mode)) + " as " + std::string(requestSource) + " asks"};
    }
    // The first condition that fails supplies the reason, so the later texts can rely on a
    // non-empty renderer name.
    if (!probe.ran) return {Rendering::Software, "no OpenGL probe"};
    if (probe.renderer.empty()) {
        return {Rendering::Software,
                "no OpenGL renderer" + (probe.failure.empty() ? std::string() : " (" + probe.failure + ")")};
    }
    const std::string quoted = "'" + probe.renderer + "'";
    if (isSoftwareRenderer(probe.renderer))
        return {Rendering::Software, "OpenGL renderer " + quoted + " paints in software"};
    if (!probe.renderNode) return {Rendering::Software, "OpenGL renderer " + quoted + " without a GPU render node"};
    return {Rendering::Gpu, "OpenGL renderer " + quoted + " is a GPU"};
}

std::optional<std::string> takeRenderingOption(int& argc, char** argv, std::optional<std::string>& value) {
    static constexpr std::string_view kOption = "--rendering";
    int out = 1;
    std::optional<std::string> error;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == kOption) {
            if (i + 1 >= argc) {
                error = "option '--rendering' needs a value: auto, gpu or software";
                // The bare option still leaves argv, and a value from an earlier occurrence stays
                // in `value` beside the error.
                continue;
            }
            value = argv[++i];
            continue;
        }
        // The length test keeps the index of '=' in range. "--rendering=" yields an empty text;
        // "--renderings" stays in argv.
        if (arg.size() > kOption.size() && arg.substr(0, kOption.size()) == kOption && arg[kOption.size()] == '=') {
            value = std::string(arg.substr(kOption.size() + 1));
            continue;
        }
        argv[out++] = argv[i];
    }
    argc = out;
    argv[argc] = nullptr;
    return error;
}

}  // namespace tracelux
