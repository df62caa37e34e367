/*
 * Builds a list of absolute paths where the helper may lie and returns the first that exists, or
 * nothing. locateHelper joins the steps: own path, override variable, candidates, check.
 */
#include "core/supervision/helper_locate.hpp"

#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

#include "core/supervision/helper_log.hpp"

namespace tracelux {

namespace fs = std::filesystem;

std::vector<fs::path> helperCandidates(const std::optional<fs::path>& exe, const char* override) {
    // An empty variable counts as unset.
    if (override && *override) {
        const fs::path p(override);
        if (p.is_absolute()) return {p};
    }
    std::vector<fs::path> list;
    if (exe && exe->is_absolute() && exe->has_parent_path()) {
        const fs::path dir = exe->parent_path();
        // For /opt/app/bin/tracelux the two are /opt/app/bin/sonvane and
        // /opt/app/bin/../libexec/tracelux/sonvane; the ".." is left for the system to resolve.
        list.push_back(dir / "sonvane");
        list.push_back(dir / "../libexec/tracelux/sonvane");
    }
    return list;
}

std::optional<fs::path> firstExisting(const std::vector<fs::path>& candidates) {
    for (const fs::path& c : candidates) {
        struct stat st;
        if (::stat(c.c_str(), &st) == 0) return c;
    }
    return std::nullopt;
}

std::optional<fs::path> executablePath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

std::optional<fs::path> locateHelper() {
    auto found = firstExisting(helperCandidates(executablePath(), std::getenv(kHelperOverrideVar)));
    if (!found) writeDiagnostic("[helper] sonvane helper not found in any known location");
    return found;
}

}  // namespace tracelux
