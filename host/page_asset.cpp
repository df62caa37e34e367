// The analyzer page, compressed at build time and linked in (page_asset.S).
#include "core/assets.hpp"

extern "C" const unsigned char tracelux_page_br[];
extern "C" const unsigned char tracelux_page_br_end[];

namespace tracelux {

const AssetTable& embeddedAssets() {
    static const AssetTable table({EmbeddedAsset{
        "/index.html", "text/html",
        std::span<const unsigned char>(tracelux_page_br,
                                       static_cast<size_t>(tracelux_page_br_end - tracelux_page_br))}});
    return table;
}

}  // namespace tracelux
