// The analyzer page, compressed at build time and linked in (page_asset.S).
#include "core/bridge/assets.hpp"

// Each pair marks the first byte and one past the last, so their difference is the length.
extern "C" const unsigned char tracelux_page_br[];
extern "C" const unsigned char tracelux_page_br_end[];
extern "C" const char tracelux_icon_svg[];
extern "C" const char tracelux_icon_svg_end[];

namespace tracelux {

const AssetTable& embeddedAssets() {
    // Built once, on the first call. The span copies nothing; it points at data linked into the
    // program, which outlives the table.
    static const AssetTable table(
        {EmbeddedAsset{"/index.html", "text/html",
                       std::span<const unsigned char>(tracelux_page_br,
                                                      static_cast<size_t>(tracelux_page_br_end - tracelux_page_br))}});
    return table;
}

std::string_view applicationIcon() {
    return std::string_view(tracelux_icon_svg, static_cast<size_t>(tracelux_icon_svg_end - tracelux_icon_svg));
}

}  // namespace tracelux
