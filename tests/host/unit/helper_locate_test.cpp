#include "core/supervision/helper_locate.hpp"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tracelux {
namespace {

namespace fs = std::filesystem;

class HelperLocate : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/locate-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path touch(const fs::path& rel, fs::perms mode = fs::perms(0644)) {
        fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, mode);
        return p;
    }
    unsigned modeOf(const fs::path& p) {
        struct stat st;
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    fs::path root;
};

TEST_F(HelperLocate, CandidatesInOrder) {
    const auto list = helperCandidates(fs::path("/opt/t/bin/tracelux"));
    const std::vector<fs::path> want = {"/opt/t/bin/sonvane", "/opt/t/bin/../libexec/tracelux/sonvane",
                                        "/opt/t/bin/../lib/tracelux/sonvane", "/opt/t/bin/../helper/sonvane",
                                        "sonvane", "./host/sonvane"};
    EXPECT_EQ(list, want);
    EXPECT_EQ(helperCandidates(std::nullopt), (std::vector<fs::path>{"sonvane", "./host/sonvane"}));
    EXPECT_EQ(helperCandidates(fs::path("tracelux")), (std::vector<fs::path>{"sonvane", "./host/sonvane"}));
}

TEST_F(HelperLocate, FirstExistingCandidateWins) {
    const fs::path exe = root / "bin/tracelux";
    touch("bin/tracelux", fs::perms(0755));
    const auto candidates = helperCandidates(exe);

    EXPECT_EQ(firstExisting({root / "bin/sonvane", root / "helper/sonvane"}), std::nullopt);

    touch("helper/sonvane");
    touch("lib/tracelux/sonvane");
    EXPECT_EQ(firstExisting(candidates), root / "bin/../lib/tracelux/sonvane");

    // A folder counts; a dangling link does not.
    fs::create_directories(root / "libexec/tracelux/sonvane");
    EXPECT_EQ(firstExisting(candidates), root / "bin/../libexec/tracelux/sonvane");
    fs::create_symlink(root / "missing", root / "bin/sonvane");
    EXPECT_EQ(firstExisting(candidates), root / "bin/../libexec/tracelux/sonvane");
    fs::remove(root / "bin/sonvane");
    fs::create_symlink(root / "helper/sonvane", root / "bin/sonvane");
    EXPECT_EQ(firstExisting(candidates), root / "bin/sonvane");
}

TEST_F(HelperLocate, ExecuteBitsAreSetOnlyWhenNoneIsSet) {
    struct Case {
        unsigned before, after;
    };
    for (Case c : {Case{0644, 0755}, Case{0600, 0755}, Case{0744, 0744}, Case{0654, 0654}, Case{0645, 0645}}) {
        const fs::path p = touch("h", fs::perms(c.before));
        ensureExecutable(p);
        EXPECT_EQ(modeOf(p), c.after) << std::oct << c.before;
        fs::remove(p);
    }
    ensureExecutable(root / "absent");  // ignored
}

}  // namespace
}  // namespace tracelux
