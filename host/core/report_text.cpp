/*
 * Turns gathered facts, the tester's note, the page's context and the helper's lines into the
 * plain text of a bug report, and holds the text rules around it: UTF-8 checks, file URIs,
 * os-release parsing and the URL schemes that may be opened. One strict decoder serves validation,
 * repair and trimming, so they agree on what a valid character is. The functions work on their
 * arguments alone, keep no state and touch no files, so they can be called in any order.
 */
#include "core/report_text.hpp"

#include <algorithm>
#include <cstdint>

namespace tracelux::report {

namespace {

// Decodes one code point at s[i]; returns its length, or 0 when the bytes
// there are not valid UTF-8.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    std::size_t len;
    // The smallest code point that needs this length; anything below it is an overlong form and is
    // refused at the end.
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this must come before the loop reads
    // the following bytes.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 130, then 8364
        // (U+20AC), which is above the minimum of 0x800.
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // Refuses overlong forms (C0 80 gives 0, below 0x80), values past the end of Unicode, and
    // surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = decode(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossyUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = decode(s, i, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte only, so a valid character right after a bad byte survives. A
            // cut-off E2 82 therefore becomes two replacement characters.
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string trimUnicodeSpace(std::string_view s) {
    // Find the first and the end of the last non-space code point.
    std::size_t first = s.size(), last = 0;
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = decode(s, i, cp);
        bool space = n != 0 && isWhiteSpace(cp);
        // An invalid byte counts as one visible character: it is never trimmed, and the loop still
        // advances.
        if (n == 0) n = 1;
        if (!space) {
            first = std::min(first, i);
            last = i + n;
        }
        i += n;
    }
    // No visible character was found, so `first` still has its starting value; an empty text ends
    // here too.
    if (first == s.size()) return {};
    return std::string(s.substr(first, last - first));
}

std::string noteText(std::string_view note) {
    // Trimming only decides whether the note is blank; a note with content goes in with its own
    // spacing.
    if (trimUnicodeSpace(note).empty()) return "(tester left this blank)";
    return std::string(note);
}

std::string helperLogText(const std::vector<std::string>& lines) {
    if (lines.empty()) return "(no helper output captured this session)";
    // Compared before subtracting, since the unsigned difference would wrap for a short list. With
    // three lines too many, `from` is 3 and the oldest three are left out.
    std::size_t from = lines.size() > kHelperLinesInReport ? lines.size() - kHelperLinesInReport : 0;
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) out += '\n';
        out += lossyUtf8(lines[i]);
    }
    return out;
}

// Only the note is adapted here; context and helper log go in as given, so the caller prepares the
// log with helperLogText first.
std::string buildReportText(std::string_view version, const SystemFacts& f, std::string_view note,
                            std::string_view context, std::string_view helperLog) {
    std::string t;
    t += "TRACELUX bug report\n";
    t += "Generated: " + f.generated + "\n";
    t += "\n";
    t += "App version: " + std::string(version) + "\n";
    t += "Linux: " + f.osName + " (" + f.kernel + ")\n";
    t += "Model: " + f.model + "\n";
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

std::string fileUri(std::string_view absolutePath) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    // Unsigned, so that bytes from 0x80 up give table indexes 0 to 15: 0xC3 becomes %C3, and a
    // space becomes %20. '/' is kept, or the path would lose its separators.
    for (unsigned char c : absolutePath) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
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
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Set before any `continue`, so every line moves the search on; after a last line without
        // a newline it lies past the end and stops the loop.
        pos = end + 1;
        if (line.substr(0, key.size()) != key) continue;
        std::string_view v = line.substr(key.size());
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
        // An unquoted value is taken as it stands, with no handling of backslashes.
        if (v.empty() || (v.front() != '"' && v.front() != '\'')) return std::string(v);
        const char q = v.front();
        std::string out;
        for (std::size_t i = 1; i < v.size(); ++i) {
            char c = v[i];
            if (c == q) break;
            // Only double quotes have escapes. Stepping over the escaped character here keeps \"
            // from being taken for the closing quote: "A \"B\"" gives A "B".
            if (c == '\\' && q == '"' && i + 1 < v.size()) c = v[++i];
            out += c;
        }
        return out;
    }
    return {};
}

bool isOpenableUrl(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    // Folds ASCII letters only, whatever the locale, so "HTTPS:" passes. Nothing is trimmed: a
    // leading blank makes the scheme unknown.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::string refusedUrlText(std::string_view url) {
    std::size_t colon = url.find(':');
    std::string scheme = colon == std::string_view::npos ? std::string() : std::string(url.substr(0, colon));
    // A scheme is quoted back only when it is short and valid UTF-8; otherwise the message leaves
    // it out.
    if (scheme.empty() || scheme.size() > 32 || !isValidUtf8(scheme))
        return "refused to open a URL without an http, https or mailto scheme";
    return "refused to open a URL with the scheme \"" + scheme + "\": only http, https and mailto are opened";
}

}  // namespace tracelux::report
