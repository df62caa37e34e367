#include "core/supervision/helper_locate.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

#include "core/supervision/helper_log.hpp"

namespace tracelux {

namespace fs = std::filesystem;

std::vector<fs::path> helperCandidates(const std::optional<fs::path>& exe) {
    std::vector<fs::path> list;
    if (exe && exe->has_parent_path()) {
        const fs::path dir = exe->parent_path();
        list.push_back(dir / "sonvane");
        list.push_back(dir / "../libexec/tracelux/sonvane");
        list.push_back(dir / "../lib/tracelux/sonvane");
        list.push_back(dir / "../helper/sonvane");
    }
    list.push_back("sonvane");
    list.push_back("./host/sonvane");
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
    auto found = firstExisting(helperCandidates(executablePath()));
    if (!found) writeDiagnostic("[tap] sonvane helper not found in any known location");
    return found;
}

void ensureExecutable(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return;
    if (st.st_mode & 0111) return;
    while (::chmod(path.c_str(), 0755) != 0 && errno == EINTR) {
    }
}

}  // namespace tracelux
