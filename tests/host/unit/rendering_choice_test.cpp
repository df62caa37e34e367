// The renderer choice: probe results and overrides to a rendering mode.
#include "core/rendering_choice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tracelux {
namespace {

// One row of the table. reasonHas is a fragment that must occur somewhere in the reason, so the
// rest of its wording can change without breaking the test.
struct Case {
    const char* what;
    RenderingRequest request;
    GlProbe probe;
    Rendering want;
    const char* reasonHas;
};

// The values go in by position, so they follow GlProbe's field order. The third is the probe's
// error text, left empty here because a renderer was found.
GlProbe found(const char* renderer, bool node = true) { return {true, renderer, "", node}; }

TEST(RenderingChoice, FromProbeAndOverride) {
    // Each row isolates one ground for the choice. The softpipe and swrast rows keep found()'s
    // render node, so only the renderer's name can make them Software, while the virgl row names
    // no software rasteriser and falls back for want of a node.
    const std::vector<Case> cases = {
        {"Intel GPU", RenderingRequest::Auto, found("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), Rendering::Gpu,
         "is a GPU"},
        {"AMD GPU", RenderingRequest::Auto, found("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)"),
         Rendering::Gpu, "Radeon"},
        {"NVIDIA", RenderingRequest::Auto, found("NVIDIA GeForce GTX 1650/PCIe/SSE2"), Rendering::Gpu, "GPU"},
        {"llvmpipe", RenderingRequest::Auto, found("llvmpipe (LLVM 15.0.6, 256 bits)", false), Rendering::Software,
         "in software"},
        // a software rasteriser stays software even where a render node exists
        {"llvmpipe beside a GPU", RenderingRequest::Auto, found("llvmpipe (LLVM 15.0.6, 256 bits)"),
         Rendering::Software, "llvmpipe"},
        {"softpipe", RenderingRequest::Auto, found("softpipe"), Rendering::Software, "in software"},
        {"swrast", RenderingRequest::Auto, found("Mesa DRI SWRast"), Rendering::Software, "in software"},
        {"generic software", RenderingRequest::Auto, found("Software Rasterizer"), Rendering::Software, "in software"},
        {"no render node", RenderingRequest::Auto, found("virgl (Intel UHD)", false), Rendering::Software,
         "render node"},
        {"no context",
         RenderingRequest::Auto,
         {true, "", "eglInitialize failed", false},
         Rendering::Software,
         "eglInitialize failed"},
        {"probe not run", RenderingRequest::Auto, {}, Rendering::Software, "no OpenGL probe"},
        {"forced gpu over llvmpipe", RenderingRequest::Gpu, found("llvmpipe", false), Rendering::Gpu, "--rendering"},
        {"forced software over a GPU", RenderingRequest::Software, found("Mesa Intel(R) Xe Graphics"),
         Rendering::Software, "--rendering"},
    };
    for (const Case& c : cases) {
        // The second argument names where the request came from. The forced rows look for that
        // same text in the reason, which shows that the override decided and not the probe.
        const RenderingChoice got = chooseRendering(c.request, "--rendering", c.probe);
        EXPECT_EQ(got.mode, c.want) << c.what;
        EXPECT_NE(got.reason.find(c.reasonHas), std::string::npos) << c.what << ": " << got.reason;
    }
}

// The result is an optional, and an empty one equals no value, so each equality also proves that
// the text was accepted.
TEST(RenderingChoice, RequestTexts) {
    EXPECT_EQ(parseRenderingRequest("auto"), RenderingRequest::Auto);
    EXPECT_EQ(parseRenderingRequest("gpu"), RenderingRequest::Gpu);
    EXPECT_EQ(parseRenderingRequest("software"), RenderingRequest::Software);
    // Matching is exact: upper case, a shortened word and a trailing space are all refused, as is
    // the empty text.
    for (const char* bad : {"", "GPU", "soft", "gpu ", "opengl"}) EXPECT_FALSE(parseRenderingRequest(bad)) << bad;
}

// The option is taken out of argv wherever it stands; the rest keeps its order
// for the other options' parser.
TEST(RenderingChoice, OptionTakenFromArguments) {
    struct Args {
        std::vector<std::string> in;
        std::vector<std::string> rest;
        std::optional<std::string> value;
        // True only where the option stands last with no value after it. An unknown value such as
        // "bogus" is still handed back without an error.
        bool error;
    };
    // With the option given twice, both are removed and the later value wins. Names that merely
    // begin alike, such as "--renderingx", stay in place.
    const std::vector<Args> table = {
        {{"tracelux"}, {"tracelux"}, std::nullopt, false},
        {{"tracelux", "--rendering=gpu"}, {"tracelux"}, "gpu", false},
        {{"tracelux", "--rendering", "software", "--help"}, {"tracelux", "--help"}, "software", false},
        {{"tracelux", "--version", "--rendering=auto"}, {"tracelux", "--version"}, "auto", false},
        {{"tracelux", "--rendering=gpu", "--rendering=software"}, {"tracelux"}, "software", false},
        {{"tracelux", "--rendering=bogus"}, {"tracelux"}, "bogus", false},  // refused by the caller
        {{"tracelux", "--rendering"}, {"tracelux"}, std::nullopt, true},
        {{"tracelux", "--renderingx", "--render=gpu"},
         {"tracelux", "--renderingx", "--render=gpu"},
         std::nullopt,
         false},
    };
    for (const Args& t : table) {
        // A copy, because argv needs writable char pointers and the table is const. It must
        // outlive argv and not grow, since argv points into its strings.
        std::vector<std::string> store = t.in;
        std::vector<char*> argv;
        for (std::string& s : store) argv.push_back(s.data());
        // Ends the array as main's argv does; argc leaves this entry out.
        argv.push_back(nullptr);
        int argc = static_cast<int>(store.size());
        std::optional<std::string> value;
        const auto err = takeRenderingOption(argc, argv.data(), value);
        // argc was lowered by the call, so this takes just the arguments that were kept.
        std::vector<std::string> rest(argv.begin(), argv.begin() + argc);
        EXPECT_EQ(rest, t.rest) << t.in.back();
        // The closing null has to move down with the arguments. For "tracelux --rendering=gpu",
        // argc falls from 2 to 1 and argv[1] must be null.
        EXPECT_EQ(argv[argc], nullptr);
        EXPECT_EQ(value, t.value) << t.in.back();
        EXPECT_EQ(err.has_value(), t.error) << t.in.back();
    }
}

}  // namespace
}  // namespace tracelux
