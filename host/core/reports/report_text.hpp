// The bug report's text: the pure parts (text rules, report layout, file
// name, URL checks), separate from running programs and writing files.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tracelux::report {

inline constexpr std::size_t kHelperLinesInReport = 120;

// Calls `onLine(std::string_view)` for each line of `text` (without its line
// feed; a last line without one counts too) until it returns false.
template <class OnLine>
void forEachLine(std::string_view text, OnLine&& onLine) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        if (!onLine(text.substr(pos, end - pos))) return;
        pos = end + 1;
    }
}

struct SystemFacts {
    std::string generated;    // local date and time with the zone abbreviation
    std::string stamp;        // local time for the file name, YYYYMMDD-HHMMSS
    std::string osName;       // the distribution's pretty name
    std::string kernel;       // the kernel release
    std::string model;        // the machine's DMI product name
    std::string soundServer;  // name and version as the capture helper gave them; empty: none answers
};

// The file-name time stamp, YYYYMMDD-HHMMSS, and the report's date line.
inline constexpr const char* kStampFormat = "%Y%m%d-%H%M%S";
inline constexpr const char* kGeneratedFormat = "%Y-%m-%d %H:%M:%S %Z";

// `when` in local time, formatted by strftime.
std::string localTimeText(std::time_t when, const char* format);

// The time now, to the second, from the precise clock. (Not time(): it reads
// a coarse clock that can still show the last second for a few milliseconds
// after the next has begun.)
std::time_t currentTime();

// "(tester left this blank)" for an empty or white-space note, else the note.
std::string noteText(std::string_view note);

// The lines under the helper-log heading: the newest `kHelperLinesInReport`
// of `lines` (oldest first), joined by line feeds.
std::string helperLogText(const std::vector<std::string>& lines);

std::string buildReportText(std::string_view version, const SystemFacts& facts, std::string_view note,
                            std::string_view context, std::string_view helperLog);

// folder + "/TRACELUX-bug-" + stamp + ".txt"
std::string reportPath(std::string_view folder, std::string_view stamp);

// The n-th name for a file at `path`: `path` itself for n <= 1, else with
// " <n>" before the file name's extension ("a/R-1.txt" -> "a/R-1 2.txt";
// "a.b/log" -> "a.b/log 2").
std::string numberedPath(std::string_view path, int n);
// How many numbered names are tried before giving up.
inline constexpr int kMaxNumberedName = 999;

// A file URI for an absolute path: everything but the unreserved characters
// and "/" percent-encoded.
std::string fileUri(std::string_view absolutePath);

// The value of PRETTY_NAME in the text of an os-release file (shell-style
// quoting undone); empty when there is none.
std::string prettyNameFromOsRelease(std::string_view text);

// The URL's scheme in lower case; empty when it has none.
std::string urlScheme(std::string_view url);

// True for an http, https or mailto URL (the scheme compared without regard
// to case). The only URLs the page may hand to the desktop's opener.
bool isOpenableUrl(std::string_view url);
std::string refusedUrlText(std::string_view url);

}  // namespace tracelux::report
