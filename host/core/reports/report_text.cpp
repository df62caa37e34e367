/*
 * Lays out the bug report and supplies the small text rules around it: time stamps, file names,
 * file URIs, the os-release name and the check of URL schemes. buildReportText works on facts its
 * caller has gathered. It passes the note through noteText but inserts the helper log as given, so
 * shortening the log with helperLogText has to come first.
 */
#include "core/reports/report_text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "common/utf8.hpp"

namespace tracelux::report {

std::string localTimeText(std::time_t when, const char* format) {
    std::tm tm{};
    // localtime_r fills the caller's own struct, so threads do not share a result as they could
    // with localtime.
    if (!::localtime_r(&when, &tm)) return {};
    char buf[128];
    // strftime returns 0 when the text and its terminator do not fit in the buffer, and the result
    // is then empty.
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::time_t currentTime() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

std::string noteText(std::string_view note) {
    // Trimming serves only this test: a note with other text in it keeps its own spaces and line
    // feeds.
    if (utf8::trim(note, utf8::Space::WhiteSpace).empty()) return "(tester left this blank)";
    return std::string(note);
}

std::string helperLogText(const std::vector<std::string>& lines) {
    if (lines.empty()) return "(no helper output captured this session)";
    std::size_t from = lines.size() > kHelperLinesInReport ? lines.size() - kHelperLinesInReport : 0;
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) out += '\n';
        out += utf8::repair(lines[i]);
    }
    return out;
}

std::string buildReportText(std::string_view version, const SystemFacts& f, std::string_view note,
                            std::string_view context, std::string_view helperLog) {
    std::string t;
    t += "TRACELUX bug report\n";
    t += "Generated: " + f.generated + "\n";
    t += "\n";
    t += "App version: " + std::string(version) + "\n";
    t += "Linux: " + f.osName + " (" + f.kernel + ")\n";
    // Many computers report no model: the line is left out then.
    if (!f.model.empty()) t += "Model: " + f.model + "\n";
    // Unlike a missing model, a silent sound server is worth reporting, so this line always
    // appears.
    t += "Sound server: " + (f.soundServer.empty() ? std::string("none answering") : f.soundServer) + "\n";
    t += "\n";
    t += "--- What the tester saw ---\n";
    t += noteText(note) + "\n";
    t += "\n";
    t += "--- App state ---\n";
    t += std::string(context) + "\n";
    t += "\n";
    t += "--- Helper log (recent) ---\n";
    t += std::string(helperLog) + "\n";
    return t;
}

std::string reportPath(std::string_view folder, std::string_view stamp) {
    return std::string(folder) + "/TRACELUX-bug-" + std::string(stamp) + ".txt";
}

std::string numberedPath(std::string_view path, int n) {
    if (n <= 1) return std::string(path);
    const std::size_t slash = path.rfind('/');
    const std::size_t nameAt = slash == std::string_view::npos ? 0 : slash + 1;
    // The last dot may belong to a folder: in "a.b/log" it is at 1 while the name starts at 4, so
    // the number goes at the end.
    std::size_t dot = path.rfind('.');
    // A dot that starts the name (a hidden file) is no extension's.
    if (dot == std::string_view::npos || dot <= nameAt) dot = path.size();
    return std::string(path.substr(0, dot)) + " " + std::to_string(n) + std::string(path.substr(dot));
}

std::string fileUri(std::string_view absolutePath) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    // The bytes are read as unsigned so that c >> 4 stays within 0 to 15 for values above 127. A
    // space, 0x20, becomes "%20", and a UTF-8 character is encoded byte by byte.
    for (unsigned char c : absolutePath) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string prettyNameFromOsRelease(std::string_view text) {
    constexpr std::string_view key = "PRETTY_NAME=";
    std::string out;
    forEachLine(text, [&](std::string_view line) {
        if (line.substr(0, key.size()) != key) return true;
        std::string_view v = line.substr(key.size());
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
        if (v.empty() || (v.front() != '"' && v.front() != '\'')) {
            out = std::string(v);
            // Returning false ends forEachLine, so the first PRETTY_NAME line counts, even with an
            // empty value; in userDirFromText the last valid line does.
            return false;
        }
        const char q = v.front();
        for (std::size_t i = 1; i < v.size(); ++i) {
            char c = v[i];
            if (c == q) break;
            // As in a shell, a backslash escapes only between double quotes; between single quotes
            // it is an ordinary character.
            if (c == '\\' && q == '"' && i + 1 < v.size()) c = v[++i];
            out += c;
        }
        return false;
    });
    return out;
}

std::string urlScheme(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return {};
    std::string scheme(url.substr(0, colon));
    // Only ASCII letters are changed, so the result does not depend on the locale, as it would
    // with tolower.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return scheme;
}

// The whole text before the first colon has to equal one of the three names, so "file:", a leading
// space or a missing colon is refused.
bool isOpenableUrl(std::string_view url) {
    const std::string scheme = urlScheme(url);
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::string refusedUrlText(std::string_view url) {
    std::size_t colon = url.find(':');
    // The scheme is quoted as it was written, not in lower case.
    std::string scheme = colon == std::string_view::npos ? std::string() : std::string(url.substr(0, colon));
    // Text before the colon can be of any length or hold broken UTF-8, so it is put in the message
    // only when it is short and valid.
    if (scheme.empty() || scheme.size() > 32 || !utf8::isValid(scheme))
        return "refused to open a URL without an http, https or mailto scheme";
    return "refused to open a URL with the scheme \"" + scheme + "\": only http, https and mailto are opened";
}

}  // namespace tracelux::report
