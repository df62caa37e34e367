/*
 * Turns a float into a JSON numeral by letting std::to_chars find the shortest digits and then
 * laying them out again. The scientific text is split into sign, bare digits and exponent; the
 * exponent gives the place of the decimal point, and that place selects one of four layouts.
 */
#include "core/float_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tracelux {

namespace {

// Plain notation for decimal point positions in (-6, 13]; exponent form outside.
constexpr int kPlainMinPoint = -5;
constexpr int kPlainMaxPoint = 13;

char* writeInt(char* out, int v) {
    if (v < 0) {
        *out++ = '-';
        v = -v;
    }
    // Ample for a float's exponent, which has at most two digits.
    char tmp[8];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n > 0) *out++ = tmp[--n];
    return out;
}

}  // namespace

char* writeFloatJson(char* out, float value) {
    if (!std::isfinite(value)) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    // Shortest round-trip digits in scientific form, e.g. "-1.2345e-07".
    char sci[32];
    auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char* p = sci;
    const char* end = res.ptr;
    if (*p == '-') *out++ = *p++;

    // Nine digits are enough to tell any two floats apart, so the shortest form fits.
    char digits[16];
    int nd = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') digits[nd++] = *p;
        ++p;
    }
    int exp10 = 0;
    // p is at the 'e'. std::from_chars rejects a leading '+', so it is stepped over; a '-' is
    // parsed.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp10);

    // The sign is already written, so negative zero comes out as "-0.0".
    if (nd == 1 && digits[0] == '0') {
        std::memcpy(out, "0.0", 3);
        return out + 3;
    }
    // The decimal point sits after `point` digits (negative: zeros before them).
    const int point = exp10 + 1;
    // 1500 has digits "15" and point 4: two zeros are added, giving "1500.0".
    if (point >= nd && point <= kPlainMaxPoint) {
        std::memcpy(out, digits, static_cast<std::size_t>(nd));
        out += nd;
        for (int i = nd; i < point; ++i) *out++ = '0';
        *out++ = '.';
        *out++ = '0';
    } else if (point > 0 && point < nd) {
        std::memcpy(out, digits, static_cast<std::size_t>(point));
        out += point;
        *out++ = '.';
        std::memcpy(out, digits + point, static_cast<std::size_t>(nd - point));
        out += nd - point;
    } else if (point <= 0 && point >= kPlainMinPoint) {
        *out++ = '0';
        *out++ = '.';
        // 0.00123 has digits "123" and point -2, giving "0.", "00", "123".
        for (int i = point; i < 0; ++i) *out++ = '0';
        std::memcpy(out, digits, static_cast<std::size_t>(nd));
        out += nd;
    } else {
        *out++ = digits[0];
        if (nd > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, static_cast<std::size_t>(nd - 1));
            out += nd - 1;
        }
        *out++ = 'e';
        out = writeInt(out, exp10);
    }
    return out;
}

}  // namespace tracelux
