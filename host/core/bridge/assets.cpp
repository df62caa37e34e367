/*
 * Turns a request path into the bytes of a compiled-in asset. The path loses its query or fragment
 * and gains a leading slash if it lacks one, the table is scanned for an exact match, and that
 * entry's stream is decompressed afresh on each call, so the caller owns the result.
 */
#include "core/bridge/assets.hpp"

#include <brotli/decode.h>

namespace tracelux {

std::optional<std::string> brotliDecompress(std::span<const unsigned char> data) {
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return std::nullopt;
    std::string out;
    const uint8_t* next_in = data.data();
    size_t avail_in = data.size();
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    char buf[1 << 16];
    // Each turn offers the whole 64 KiB buffer and keeps just the filled part, so 150,000 bytes of
    // output take at least three turns. All input is given at once, so a request for more ends the
    // loop.
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t* next_out = reinterpret_cast<uint8_t*>(buf);
        size_t avail_out = sizeof buf;
        r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(buf, sizeof buf - avail_out);
    }
    BrotliDecoderDestroyInstance(st);
    // Anything but a finished stream (an error, or input that ends early) is rejected.
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

std::optional<Asset> AssetTable::find(std::string_view requestPath) const {
    std::string_view p = requestPath.substr(0, requestPath.find_first_of("?#"));
    std::string path;
    if (p.empty() || p == "/")
        path = "/index.html";
    else if (p.front() != '/')
        path.append(1, '/').append(p);  // not "/" + string: GCC 12 warns of overlapping copies there
    else
        path = std::string(p);
    for (const EmbeddedAsset& a : assets_) {
        if (a.path != path) continue;
        auto bytes = brotliDecompress(a.brotli);
        if (!bytes) return std::nullopt;
        return Asset{std::string(a.mimeType), std::move(*bytes)};
    }
    return std::nullopt;
}

}  // namespace tracelux
