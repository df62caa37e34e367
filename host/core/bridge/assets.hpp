// Assets compiled into the program: looked up by path, stored compressed with
// Brotli and decompressed on request.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tracelux {

struct EmbeddedAsset {
    std::string_view path;      // "/index.html"
    std::string_view mimeType;  // "text/html"
    std::span<const unsigned char> brotli;
};

struct Asset {
    std::string mimeType;
    std::string bytes;
};

class AssetTable {
public:
    explicit AssetTable(std::vector<EmbeddedAsset> assets) : assets_(std::move(assets)) {}

    // Normalises the request path ("", "/" and "index.html" name "/index.html";
    // a query or fragment is ignored) and returns the decompressed asset, or
    // nothing for an unknown path or bytes that do not decompress.
    std::optional<Asset> find(std::string_view requestPath) const;

private:
    std::vector<EmbeddedAsset> assets_;
};

// Brotli-decompresses `data`; nothing if it is not a valid, complete stream.
std::optional<std::string> brotliDecompress(std::span<const unsigned char> data);

// The page compiled into this program.
const AssetTable& embeddedAssets();

// The application icon compiled into this program (SVG text).
std::string_view applicationIcon();

}  // namespace tracelux
