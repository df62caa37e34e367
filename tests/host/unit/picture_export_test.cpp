// The picture export: base64 and PNG checks, the pictures folder, and the
// save_picture / copy_picture / export_spectrum commands through the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <optional>
#include <unistd.h>
#include <vector>

#include "core/reports/log_export.hpp"
#include "core/reports/picture_export.hpp"

namespace tracelux {
namespace {

namespace fs = std::filesystem;

// A valid 2x1 PNG (8-bit grey), base64.
constexpr const char* kPng2x1 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAAAAADRSSBWAAAAC0lEQVR4nGNg+A8AAQIBAEK+vGgAAAAASUVORK5CYII=";

// The decoder is strict: whole groups of four, padding only at the very end, no blanks, and the
// standard alphabet with + and /.
TEST(PictureExport, Base64) {
    struct Case {
        const char* text;
        bool ok;
        std::string bytes;
    };
    // "TWE=" gives 3 - 1 = 2 bytes, "Ma". The case "+/+/" is the values 62, 63, 62, 63, whose 24
    // bits regroup into fb ff bf, so both special characters are covered.
    const Case cases[] = {
        {"", true, ""},
        {"TWFu", true, "Man"},
        {"TWE=", true, "Ma"},
        {"TQ==", true, "M"},
        {"+/+/", true, std::string("\xfb\xff\xbf", 3)},
        {"TWF", false, ""},       // not whole groups
        {"TW=u", false, ""},      // padding inside
        {"T===", false, ""},      // too much padding
        {"TQ==TWFu", false, ""},  // padding before the end
        {"TW u", false, ""},      // a space
        {"TW-_", false, ""},      // the URL alphabet
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(picture::decodeBase64(c.text, out), c.ok) << c.text;
        // Only the return value counts on failure. What is left in out is not promised, so callers
        // must not use it.
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
        }
    }
}

TEST(PictureExport, PngChecked) {
    // checkPng takes base64 text and reports success by an empty error, so the error has to be
    // looked at before the size is used.
    picture::CheckedPng good = picture::checkPng(kPng2x1);
    ASSERT_EQ(good.error, "");
    EXPECT_EQ(good.size.width, 2u);
    EXPECT_EQ(good.size.height, 1u);

    std::string png;
    ASSERT_TRUE(picture::decodeBase64(kPng2x1, png));
    // Overwrites the width and height in a copy of the valid picture. They start at byte 16, after
    // the 8-byte signature and the 4-byte length and 4-byte type of the first chunk. The chunk's
    // checksum is left as it was, and pngSize still accepts the result, so it does not verify
    // checksums.
    auto withSize = [&](std::uint32_t w, std::uint32_t h) {
        std::string b = png;
        for (int k = 0; k < 4; ++k) {
            // PNG stores numbers with the high byte first, so the shifts are 24, 16, 8 and 0:
            // 16385 becomes 00 00 40 01.
            b[16 + k] = static_cast<char>(w >> (24 - 8 * k));
            b[20 + k] = static_cast<char>(h >> (24 - 8 * k));
        }
        return b;
    };
    // Each side may be 1 to 16384, both included, and the largest square passes.
    EXPECT_TRUE(picture::pngSize(withSize(16384, 16384)));
    EXPECT_FALSE(picture::pngSize(withSize(0, 10)));
    EXPECT_FALSE(picture::pngSize(withSize(16385, 10)));
    // Twenty bytes hold the width but end just before the height.
    EXPECT_FALSE(picture::pngSize(png.substr(0, 20)));         // cut short
    // Only the first six bytes change, so the size fields are still good and the signature alone
    // decides.
    EXPECT_FALSE(picture::pngSize("GIF89a" + png.substr(6)));  // another format
    std::string noHeader = png;
    // Byte 12 is the first letter of the chunk type IHDR, which has to be the first chunk.
    noHeader[12] = 'X';
    EXPECT_FALSE(picture::pngSize(noHeader));

    EXPECT_EQ(picture::checkPng("R0lGODlhAQABAAAAACw=").error, "the picture is not a PNG");
    EXPECT_EQ(picture::checkPng("iVBOR w0K").error, "the picture did not arrive whole (not base64)");
    // The expression is the base64 length of the largest allowed picture, rounded up to whole
    // groups, plus one group more. For a limit of 10 bytes it would be 16 + 4 = 20 characters.
    // Text made only of "A" decodes to zeros, which are no PNG, so this error also shows that the
    // size is checked before the signature.
    EXPECT_EQ(picture::checkPng(std::string((picture::kMaxPngBytes + 2) / 3 * 4 + 4, 'A')).error,
              "the picture is larger than 32 MB");
}

// env plays the value of XDG_PICTURES_DIR, with null for unset.
TEST(PictureExport, PicturesFolder) {
    struct Case {
        const char* userDirs;
        const char* env;
        const char* want;
    };
    // The order is the user-dirs text, then the environment, then Pictures under home. A value
    // that is relative or is the home folder itself is passed over, and TRACELUX is added below
    // whichever folder is chosen.
    const Case cases[] = {
        {"", nullptr, "/home/u/Pictures/TRACELUX"},
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", nullptr, "/home/u/Bilder/TRACELUX"},
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/srv/pics", "/home/u/Bilder/TRACELUX"},  // the file first
        {"", "/srv/pics/", "/srv/pics/TRACELUX"},
        {"", "pics", "/home/u/Pictures/TRACELUX"},                               // not absolute
        {"XDG_PICTURES_DIR=\"$HOME\"\n", nullptr, "/home/u/Pictures/TRACELUX"},  // turned off
        {"", "/home/u", "/home/u/Pictures/TRACELUX"},
    };
    for (const Case& c : cases) EXPECT_EQ(picture::picturesFolder("/home/u", c.userDirs, c.env), c.want) << c.userDirs;
}

// HOME and the config folder in a fresh temporary folder for one test.
class PictureCommands : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("picture-export-" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_ / "cfg");
        // The old values are saved before being replaced. XDG_PICTURES_DIR is then unset, so the
        // tester's own setting cannot steer where the pictures go.
        keep("HOME", keepHome_);
        keep("XDG_CONFIG_HOME", keepCfg_);
        keep("XDG_PICTURES_DIR", keepPics_);
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / "cfg").c_str(), 1);
        ::unsetenv("XDG_PICTURES_DIR");
    }
    void TearDown() override {
        restore("HOME", keepHome_);
        restore("XDG_CONFIG_HOME", keepCfg_);
        restore("XDG_PICTURES_DIR", keepPics_);
        // Owner rights are added to the top folder only. The read-only Pictures folder left by one
        // test is empty, and removing an empty folder needs write access to its parent, not to
        // itself.
        fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(home_);
    }
    // An unset variable leaves the optional empty, so restore can tell it from one set to an empty
    // string. The value is copied because it must outlive the setenv calls.
    static void keep(const char* name, std::optional<std::string>& into) {
        const char* v = std::getenv(name);
        if (v) into = v;
    }
    static void restore(const char* name, const std::optional<std::string>& v) {
        if (v)
            ::setenv(name, v->c_str(), 1);
        else
            ::unsetenv(name);
    }
    fs::path home_;
    std::optional<std::string> keepHome_, keepCfg_, keepPics_;
};

std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(PictureCommands, SavedPrivatelyIntoThePicturesFolderNeverOverAnother) {
    std::ofstream(home_ / "cfg" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    CommandTable table;
    registerPictureCommands(table, nullptr);
    std::string png;
    ASSERT_TRUE(picture::decodeBase64(kPng2x1, png));
    std::vector<std::string> paths;
    for (int i = 0; i < 2; ++i) {  // within one second: the second gets a number
        CommandResult r = table.dispatch("save_picture", Json{{"png", kPng2x1}});
        ASSERT_TRUE(std::holds_alternative<Json>(r)) << std::get<CommandError>(r).text;
        const Json& j = std::get<Json>(r);
        EXPECT_EQ(j["width"], 2);
        EXPECT_EQ(j["height"], 1);
        paths.push_back(j["path"].get<std::string>());
    }
    EXPECT_NE(paths[0], paths[1]);
    for (const std::string& p : paths) {
        EXPECT_EQ(fs::path(p).parent_path(), home_ / "Bilder" / "TRACELUX");
        EXPECT_EQ(fs::path(p).filename().string().rfind("TRACELUX-", 0), 0u) << p;
        EXPECT_EQ(fs::path(p).extension(), ".png");
        // The file holds exactly the decoded bytes; the picture is not encoded again on the way.
        EXPECT_EQ(fileText(p), png);
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    struct stat dir {};
    ASSERT_EQ(::stat((home_ / "Bilder" / "TRACELUX").c_str(), &dir), 0);
    EXPECT_EQ(dir.st_mode & 0777, 0700u);
    // nothing else is left in the folder (no temporary file)
    EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "Bilder" / "TRACELUX"), fs::directory_iterator()), 2);

    // A PNG that is not one is refused before anything is written.
    CommandResult bad = table.dispatch("save_picture", Json{{"png", "aGVsbG8="}});
    ASSERT_TRUE(std::holds_alternative<CommandError>(bad));
    // The text sent is valid base64 for "hello", so it passes the decoding and is stopped by the
    // PNG check, as the message shows.
    EXPECT_EQ(std::get<CommandError>(bad).text, "the picture is not a PNG");
    EXPECT_FALSE(table.dispatch("copy_picture", Json{{"png", kPng2x1}}).index() == 0);  // no clipboard: no command
}

TEST_F(PictureCommands, AFolderThatCannotBeWrittenIsSaid) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    fs::create_directories(home_ / "Pictures");
    // Read and enter but no write: the folder can be found, but TRACELUX cannot be created inside
    // it.
    fs::permissions(home_ / "Pictures", fs::perms::owner_read | fs::perms::owner_exec);
    CommandTable table;
    registerPictureCommands(table, nullptr);
    CommandResult r = table.dispatch("save_picture", Json{{"png", kPng2x1}});
    ASSERT_TRUE(std::holds_alternative<CommandError>(r));
    // Leaves out the first letter so that "Permission" and "permission" both match.
    EXPECT_NE(std::get<CommandError>(r).text.find("ermission"), std::string::npos) << std::get<CommandError>(r).text;
}

TEST_F(PictureCommands, CopyHandsTheCheckedBytesToTheClipboard) {
    std::string got;
    bool fail = false;
    CommandTable table;
    // The clipboard callback returns nothing on success or an error text, which the command passes
    // on unchanged. It receives decoded PNG bytes, not base64.
    registerPictureCommands(table, [&](const std::string& png) -> std::optional<std::string> {
        got = png;
        if (fail) return std::string("no display to hold a clipboard");
        return std::nullopt;
    });
    CommandResult r = table.dispatch("copy_picture", Json{{"png", kPng2x1}});
    ASSERT_TRUE(std::holds_alternative<Json>(r)) << std::get<CommandError>(r).text;
    std::string png;
    ASSERT_TRUE(picture::decodeBase64(kPng2x1, png));
    EXPECT_EQ(got, png);
    fail = true;
    r = table.dispatch("copy_picture", Json{{"png", kPng2x1}});
    ASSERT_TRUE(std::holds_alternative<CommandError>(r));
    EXPECT_EQ(std::get<CommandError>(r).text, "no display to hold a clipboard");
    // Emptied first, so that bytes from the earlier copies cannot be mistaken for a new call. The
    // next picture is the bare signature: good base64, but without the header that checkPng needs.
    got.clear();
    r = table.dispatch("copy_picture", Json{{"png", "iVBORw0KGgo="}});
    ASSERT_TRUE(std::holds_alternative<CommandError>(r));
    EXPECT_EQ(got, "");  // a refused picture never reaches the clipboard
}

// export_spectrum comes with the log export's commands and not the picture ones, so it follows the
// documents setting and adds no TRACELUX folder below it.
TEST_F(PictureCommands, SpectrumCsvBesideTheLog) {
    std::ofstream(home_ / "cfg" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
    CommandTable table;
    registerLogExportCommands(table);
    CommandResult r = table.dispatch("export_spectrum", Json{{"csv", "frequency_hz,mid_dbfs\n0.00,-120.00\n"}});
    ASSERT_TRUE(std::holds_alternative<Json>(r)) << std::get<CommandError>(r).text;
    const fs::path p = std::get<Json>(r)["path"].get<std::string>();
    EXPECT_EQ(p.parent_path(), home_ / "Docs");
    EXPECT_EQ(p.filename().string().rfind("TRACELUX-spectrum-", 0), 0u) << p;
    EXPECT_EQ(fileText(p), "frequency_hz,mid_dbfs\n0.00,-120.00\n");
}

}  // namespace
}  // namespace tracelux
