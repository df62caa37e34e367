// The probe build's page: the analyzer page with probe.js added.
#include "core/bridge/assets.hpp"

extern "C" const unsigned char tracelux_probe_page_br[];
extern "C" const unsigned char tracelux_probe_page_br_end[];

namespace tracelux {

const AssetTable& embeddedAssets() {
    static const AssetTable table({EmbeddedAsset{
        "/index.html", "text/html",
        std::span<const unsigned char>(tracelux_probe_page_br,
                                       static_cast<size_t>(tracelux_probe_page_br_end - tracelux_probe_page_br))}});
    return table;
}

// Probe builds carry no icon of their own: the window names it only.
std::string_view applicationIcon() { return {}; }

}  // namespace tracelux
