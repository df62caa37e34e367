/*
 * Converts a uid's bytes to text and back: what plain() rejects is written as prefixed hex, which
 * uidFromText decodes to the same bytes.
 */
#include "uid_text.hpp"

#include "common/utf8.hpp"

namespace sonvane {
namespace {

bool plain(std::string_view uid) {
    // A uid that itself starts with the prefix must be escaped, or uidFromText could decode it
    // into other bytes.
    if (uid.starts_with(kUidHexPrefix) || !tracelux::utf8::isValid(uid)) return false;
    // As unsigned char, UTF-8 bytes from 0x80 up cannot turn negative and count as control
    // characters.
    for (unsigned char c : uid)
        if (c < 0x20 || c == 0x7F) return false;
    return tracelux::utf8::trim(uid, tracelux::utf8::Space::Blanks).size() == uid.size();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string uidText(std::string_view uid) {
    if (plain(uid)) return std::string(uid);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(kUidHexPrefix);
    text.reserve(text.size() + 2 * uid.size());
    for (unsigned char c : uid) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

std::string uidFromText(std::string_view text) {
    if (!text.starts_with(kUidHexPrefix)) return std::string(text);
    const std::string_view hex = text.substr(kUidHexPrefix.size());
    // Malformed hex is no error: the whole text, prefix included, is then the uid.
    if (hex.size() % 2 != 0) return std::string(text);
    std::string uid;
    uid.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::string(text);
        // High digit first, as uidText writes it: "6d" gives 6 << 4 | 13, the byte 0x6D.
        uid += static_cast<char>(hi << 4 | lo);
    }
    return uid;
}

}  // namespace sonvane
