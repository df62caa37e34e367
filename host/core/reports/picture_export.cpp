/*
 * Turns the base64 text of a command into checked PNG bytes, then writes them to a file or hands
 * them to a clipboard callback. Both commands go through checkPng, which limits the length,
 * decodes, and reads the size from the header, so a refused picture reaches neither the disk nor
 * the clipboard. A refusal travels as text in CheckedPng::error and becomes a CommandError. The
 * folder for a saved picture comes from the user-dirs text, else the environment, else the home
 * folder.
 */
#include "core/reports/picture_export.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/utf8.hpp"
#include "core/os_error.hpp"
#include "core/reports/bug_report.hpp"
#include "core/reports/log_export.hpp"
#include "core/reports/report_location.hpp"
#include "core/reports/report_text.hpp"

namespace tracelux {
namespace picture {

namespace {

// Gives 0 to 63 for a base64 character and -1 for anything else, '=' included, so the caller has
// to deal with padding first.
int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Nothing is checked here: the caller makes sure that at + 3 lies inside `b`. Each byte becomes
// unsigned before it is widened, since a negative char would spread its sign over the higher bits.
std::uint32_t bigEndian32(std::string_view b, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(b[at])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8) |
           std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}

}  // namespace

bool decodeBase64(std::string_view text, std::string& out) {
    out.clear();
    // Whole groups of four keep text[i + k] below in range. Empty text passes and decodes to no
    // bytes.
    if (text.size() % 4 != 0) return false;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            // '=' only at the end of the last group, and only as its last one or two
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            // Refuses a character that follows '=' in the last group, as in "QQ=A".
            if (pad != 0) return false;
            v[k] = sextet(c);
            if (v[k] < 0) return false;
        }
        // Four values of 6 bits make 24 bits, or three bytes, and each '=' takes one byte off the
        // end. "TWE=" gives 19, 22, 4 and 0, so n is 0x4D6100 and the two bytes kept are "Ma".
        const std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) |
                                std::uint32_t(v[3]);
        out.push_back(static_cast<char>(n >> 16));
        if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
    }
    return true;
}

std::optional<PngSize> pngSize(std::string_view bytes) {
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    // signature, then the header chunk: length 13, "IHDR", width, height
    if (bytes.size() < 8 + 8 + 13 + 4 || bytes.substr(0, 8) != kSignature) return std::nullopt;
    // The 33 bytes required above cover every offset read from here on: the chunk's length at 8,
    // its type at 12, the width at 16 and the height at 20.
    if (bigEndian32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    const PngSize s{bigEndian32(bytes, 16), bigEndian32(bytes, 20)};
    if (s.width == 0 || s.height == 0 || s.width > kMaxSide || s.height > kMaxSide) return std::nullopt;
    return s;
}

CheckedPng checkPng(std::string_view base64) {
    CheckedPng c;
    // Base64 takes four characters for each started group of three bytes, so 32 MB comes to
    // 44739244 characters. Testing the text's length refuses a larger picture before any memory is
    // reserved for decoding it.
    if (base64.size() > (kMaxPngBytes + 2) / 3 * 4) {
        c.error = "the picture is larger than 32 MB";
        return c;
    }
    if (!decodeBase64(base64, c.bytes)) {
        c.error = "the picture did not arrive whole (not base64)";
        // Decoding stops at the first bad character and may leave earlier bytes in place. They are
        // dropped so that a result with an error carries no bytes.
        c.bytes.clear();
        return c;
    }
    const std::optional<PngSize> s = pngSize(c.bytes);
    if (!s) {
        c.error = "the picture is not a PNG";
        c.bytes.clear();
        return c;
    }
    c.size = *s;
    return c;
}

std::string picturesFolder(std::string_view home, std::string_view userDirs, const char* envPictures) {
    std::string dir = report::userDirFromText(userDirs, "XDG_PICTURES_DIR", home);
    if (dir.empty() && envPictures != nullptr && envPictures[0] == '/' && utf8::isValid(envPictures)) {
        dir = envPictures;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        // A variable equal to `home` counts as unset, much as userDirFromText treats such an
        // entry, and the default below applies.
        if (dir == home) dir.clear();
    }
    if (dir.empty()) dir = std::string(home) + "/Pictures";
    return dir + "/TRACELUX";
}

std::string picturePath(std::string_view folder, std::string_view stamp) {
    return std::string(folder) + "/TRACELUX-" + std::string(stamp) + ".png";
}

namespace {

Json sizeJson(const PngSize& s) {
    Json j = Json::object();
    j["width"] = s.width;
    j["height"] = s.height;
    return j;
}

// The picture is checked before any folder is made, so a refused one leaves nothing on the disk.
CommandResult savePicture(const std::string& base64) {
    CheckedPng png = checkPng(base64);
    if (!png.error.empty()) return CommandError{png.error};
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0' || !utf8::isValid(home)) return CommandError{"no HOME"};
    const std::string folder = picturesFolder(home, report::userDirsText(home), std::getenv("XDG_PICTURES_DIR"));
    if (int err = logexport::makeFolders(folder)) return CommandError{systemErrorText(err)};
    std::string path;
    if (int err = report::writeReportFile(
            picturePath(folder, report::localTimeText(report::currentTime(), report::kStampFormat)), png.bytes, path))
        return CommandError{systemErrorText(err)};
    Json result = sizeJson(png.size);
    // writeReportFile fills in `path`. It can differ from the name asked for, because an existing
    // file is not overwritten, so the answer has to use this one.
    result["path"] = path;
    return result;
}

}  // namespace
}  // namespace picture

// The callback is taken by value and moved into the copy_picture command, which then owns it and
// does not depend on the caller's object.
void registerPictureCommands(CommandTable& table, ClipboardPng clipboard) {
    table.add(Command{
        "save_picture",
        {{"png", ArgType::String}},
        [](const Json& a) { return picture::savePicture(a["png"].get<std::string>()); },
    });
    if (!clipboard) return;
    table.add(Command{
        "copy_picture",
        {{"png", ArgType::String}},
        [clipboard = std::move(clipboard)](const Json& a) -> CommandResult {
            picture::CheckedPng png = picture::checkPng(a["png"].get<std::string>());
            if (!png.error.empty()) return CommandError{png.error};
            if (std::optional<std::string> err = clipboard(png.bytes)) return CommandError{*err};
            return picture::sizeJson(png.size);
        },
    });
}

}  // namespace tracelux
