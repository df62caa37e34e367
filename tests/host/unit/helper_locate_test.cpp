/*
 * Checks where the helper program is looked for, using real files in a throwaway folder under
 * /tmp. The tests first compare the path lists that helperCandidates builds, then pass such lists
 * to firstExisting to see which entry is picked from disk, and finally call locateHelper, which
 * takes no arguments and so depends on the process around it. The last test changes the working
 * folder and the override variable, which belong to the whole process, and puts both back before
 * it ends.
 */
#include "core/supervision/helper_locate.hpp"

#include <cstdlib>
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
        // mkdtemp writes the chosen name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/locate-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path touch(const fs::path& rel, fs::perms mode = fs::perms(0644)) {
        fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n";
        // The temporary stream above is already closed here. Setting the mode explicitly makes it
        // exact, whatever the umask gave the new file.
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

TEST_F(HelperLocate, OnlyBesideTheProgramItsInstallAndTheOverride) {
    using V = std::vector<fs::path>;
    // The program's own folder comes first. The ".." stays in the second path because fs::path
    // compares element by element, without resolving anything.
    EXPECT_EQ(helperCandidates(fs::path("/opt/t/bin/tracelux")),
              (V{"/opt/t/bin/sonvane", "/opt/t/bin/../libexec/tracelux/sonvane"}));
    // Nothing relative: an unknown or relative program path gives no candidate.
    EXPECT_EQ(helperCandidates(std::nullopt), V{});
    EXPECT_EQ(helperCandidates(fs::path("tracelux")), V{});
    EXPECT_EQ(helperCandidates(fs::path("bin/tracelux")), V{});
    // The override replaces the search; a relative one is ignored.
    EXPECT_EQ(helperCandidates(fs::path("/opt/t/bin/tracelux"), "/srv/h/sonvane"), V{"/srv/h/sonvane"});
    EXPECT_EQ(helperCandidates(fs::path("/opt/t/bin/tracelux"), "sonvane"),
              helperCandidates(fs::path("/opt/t/bin/tracelux")));
    // An empty override counts as none, so the normal search stays in force.
    EXPECT_EQ(helperCandidates(fs::path("/opt/t/bin/tracelux"), ""), helperCandidates(fs::path("/opt/t/bin/tracelux")));
}

TEST_F(HelperLocate, FirstExistingCandidateWins) {
    const fs::path exe = root / "bin/tracelux";
    touch("bin/tracelux", fs::perms(0755));
    // One list serves the whole test: firstExisting looks at the disk on each call, so its answer
    // changes as files come and go.
    const auto candidates = helperCandidates(exe);
    EXPECT_EQ(firstExisting(candidates), std::nullopt);

    touch("libexec/tracelux/sonvane", fs::perms(0755));
    EXPECT_EQ(firstExisting(candidates), root / "bin/../libexec/tracelux/sonvane");
    // A dangling link does not count; a good one does.
    fs::create_symlink(root / "missing", root / "bin/sonvane");
    EXPECT_EQ(firstExisting(candidates), root / "bin/../libexec/tracelux/sonvane");
    // create_symlink throws if the name is taken, so the dangling link has to go first.
    fs::remove(root / "bin/sonvane");
    fs::create_symlink(root / "libexec/tracelux/sonvane", root / "bin/sonvane");
    EXPECT_EQ(firstExisting(candidates), root / "bin/sonvane");
}

// A `sonvane` planted in the working folder (or under ./host) is never found,
// so never run, and its mode stays as it was.
TEST_F(HelperLocate, WorkingFolderHelperIsNeverUsedOrChanged) {
    const fs::path planted = touch("cwd/sonvane", fs::perms(0644));
    const fs::path plantedHost = touch("cwd/host/sonvane", fs::perms(0755));
    touch("bin/tracelux", fs::perms(0755));
    const fs::path before = fs::current_path();
    fs::current_path(root / "cwd");
    // The value is copied because setenv may invalidate the pointer. Afterwards the pointer is
    // only tested for null, which tells an unset variable from an empty one.
    const char* oldOverride = std::getenv(kHelperOverrideVar);
    const std::string saved = oldOverride ? oldOverride : "";
    for (const char* override : {static_cast<const char*>(nullptr), "sonvane", "./host/sonvane"}) {
        if (override)
            ::setenv(kHelperOverrideVar, override, 1);
        else
            ::unsetenv(kHelperOverrideVar);
        EXPECT_EQ(firstExisting(helperCandidates(root / "bin/tracelux", override)), std::nullopt);
        // The running test binary has no helper beside it either.
        EXPECT_EQ(locateHelper(), std::nullopt) << (override ? override : "(unset)");
    }
    if (oldOverride)
        ::setenv(kHelperOverrideVar, saved.c_str(), 1);
    else
        ::unsetenv(kHelperOverrideVar);
    // Leaves the folder before TearDown deletes it, so later tests do not run in a removed working
    // folder.
    fs::current_path(before);
    EXPECT_EQ(modeOf(planted), 0644u);
    EXPECT_EQ(modeOf(plantedHost), 0755u);
}

}  // namespace
}  // namespace tracelux
