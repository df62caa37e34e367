// UTF-8 text: checking, repair and white-space trimming, with one decoder.
// Well-formed means what Unicode calls it: no overlong forms, no surrogates,
// nothing above U+10FFFF.
#pragma once

#include <string>
#include <string_view>

namespace tracelux::utf8 {

bool isValid(std::string_view bytes);

// `bytes` with each maximal ill-formed part replaced by one U+FFFD (a lead
// byte cut short counts once with its continuation bytes; any other stray
// byte counts alone), as Unicode recommends.
std::string repair(std::string_view bytes);

// Which characters a trim removes.
enum class Space {
    // Tabs and the space separators (U+0020, U+00A0, U+1680, U+2000 to
    // U+200A, U+202F, U+205F, U+3000); line breaks stay.
    Blanks,
    // Every character with the White_Space property, line breaks included.
    WhiteSpace,
};

// `text` without those characters at either end. An ill-formed byte is not
// space and stays.
std::string_view trim(std::string_view text, Space space);

}  // namespace tracelux::utf8
