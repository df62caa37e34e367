// Embedded assets: path lookup and Brotli decompression.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "core/bridge/assets.hpp"

using namespace tracelux;

namespace {

std::vector<unsigned char> compress(const std::string& text) {
    // The buffer takes the encoder's worst case, so even text that does not shrink fits.
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    size_t size = out.size();
    // size goes in as the buffer's capacity and comes back as the bytes written, which the resize
    // relies on. EXPECT is used because ASSERT cannot return from a function that yields a value.
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

TEST(Assets, PathsNameTheirAsset) {
    std::string page = "<!doctype html><title>x</title>" + std::string(200000, 'a');  // several output blocks
    auto br = compress(page);
    AssetTable table({EmbeddedAsset{"/index.html", "text/html", br}});
    // All six must reach one asset: the leading slash is optional, an empty path or "/" means the
    // index page, and a query or fragment is ignored.
    for (const char* path : {"/index.html", "index.html", "/", "", "/index.html?x=1", "/index.html#top"}) {
        auto a = table.find(path);
        ASSERT_TRUE(a) << path;
        EXPECT_EQ(a->mimeType, "text/html");
        // Compared inside EXPECT_TRUE so that a mismatch does not print two pages of 200031 bytes.
        EXPECT_TRUE(a->bytes == page) << path;
    }
    for (const char* path : {"/other.html", "/index.htm", "/index.html/", "/../index.html"})
        EXPECT_FALSE(table.find(path)) << path;
}

TEST(Assets, DamagedStreamsAreRejected) {
    auto br = compress(std::string(5000, 'z') + "end");
    // The whole stream must pass first, or the refusals below would prove nothing.
    EXPECT_TRUE(brotliDecompress(br));
    // The first half starts as a valid stream but never reaches its end, so partial output must
    // not count as success.
    std::vector<unsigned char> cut(br.begin(), br.begin() + static_cast<long>(br.size() / 2));
    EXPECT_FALSE(brotliDecompress(cut));
    std::vector<unsigned char> junk = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x11};
    EXPECT_FALSE(brotliDecompress(junk));
    AssetTable table({EmbeddedAsset{"/index.html", "text/html", cut}});
    // The path is in the table, yet damaged data makes the lookup come back empty.
    EXPECT_FALSE(table.find("/index.html"));
}

TEST(Assets, TheProgramsPageIsEmbedded) {
    // Linked from the build's compressed page.
    auto a = embeddedAssets().find("/index.html");
    // Stops here when nothing is found, since the next lines dereference the result.
    ASSERT_TRUE(a);
    EXPECT_NE(a->bytes.find("<title>TRACELUX</title>"), std::string::npos);
    EXPECT_NE(a->bytes.find("POWER ON"), std::string::npos);
    // And the icon set on the window.
    EXPECT_TRUE(applicationIcon().starts_with("<?xml")) << applicationIcon().substr(0, 40);
    EXPECT_NE(applicationIcon().find("</svg>"), std::string_view::npos);
}

}  // namespace
