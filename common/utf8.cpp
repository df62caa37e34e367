/*
 * Walks bytes front to back, asking decode() for one character at a time. The callers differ in
 * what they do with a failure: isValid() stops, repair() substitutes, and trim() treats the bytes
 * as text to keep. Both results of decode() are at least 1, so each loop advances and ends.
 * decode() reads its first byte unchecked, so callers must ensure p < end.
 */
#include "common/utf8.hpp"

namespace tracelux::utf8 {

namespace {

// The code point at `p`: its length (1 to 4), or 0 when the bytes there are
// ill-formed; `bad` is then the length of the ill-formed part (its lead byte
// and the continuation bytes that still fitted).
int decode(const unsigned char* p, const unsigned char* end, char32_t& cp, int& bad) {
    const unsigned c = *p;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    int more;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        more = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        more = 2;
        cp = c & 0x0F;
        // E0 80 would be overlong and ED A0 would begin a surrogate, so the second byte's range
        // shrinks here.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        more = 3;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    int i = 1;
    for (; i <= more; ++i) {
        if (p + i >= end) break;
        const unsigned low = i == 1 ? lo : 0x80, high = i == 1 ? hi : 0xBF;
        if (p[i] < low || p[i] > high) break;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (i > more) return more + 1;
    // The byte that did not fit is not counted, so it is decoded afresh: E2 82 41 gives 2, and 41
    // survives as a letter.
    bad = i;
    return 0;
}

bool isSpace(char32_t c, Space space) {
    const bool blank = c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
                       c == 0x202F || c == 0x205F || c == 0x3000;
    if (blank || space == Space::Blanks) return blank;
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

bool isValid(std::string_view bytes) {
    const unsigned char* p = bytesOf(bytes);
    const unsigned char* end = p + bytes.size();
    char32_t cp;
    int bad = 0;
    while (p < end) {
        const int n = decode(p, end, cp, bad);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

std::string repair(std::string_view bytes) {
    std::string out;
    // Only a first guess: a stray byte grows from one to three, and append() reallocates when
    // needed.
    out.reserve(bytes.size() + 8);
    const unsigned char* p = bytesOf(bytes);
    const unsigned char* end = p + bytes.size();
    char32_t cp;
    while (p < end) {
        int bad = 0;
        const int n = decode(p, end, cp, bad);
        if (n > 0) {
            out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
            p += n;
        } else {
            out.append("\xEF\xBF\xBD");
            p += bad;
        }
    }
    return out;
}

std::string_view trim(std::string_view text, Space space) {
    const unsigned char* begin = bytesOf(text);
    const unsigned char* end = begin + text.size();
    // The first and the end of the last character that is not space.
    std::size_t first = text.size(), last = 0;
    char32_t cp;
    for (const unsigned char* p = begin; p < end;) {
        int bad = 0;
        const int n = decode(p, end, cp, bad);
        const int len = n > 0 ? n : bad;
        // n is tested first because cp is stale or half built after a failure.
        if (n == 0 || !isSpace(cp, space)) {
            const auto at = static_cast<std::size_t>(p - begin);
            if (first == text.size()) first = at;
            last = at + static_cast<std::size_t>(len);
        }
        p += len;
    }
    if (first == text.size()) return {};
    // For " a b " first is 1 and last is 4, giving "a b". The view shares the caller's buffer and
    // must not outlive it.
    return text.substr(first, last - first);
}

}  // namespace tracelux::utf8
