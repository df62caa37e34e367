#include "core/os_error.hpp"

#include <cstring>

namespace tracelux {

std::string systemErrorText(int err) {
    // strerrordesc_np is thread-safe and never localised; fall back for
    // numbers it does not know.
    const char* desc = ::strerrordesc_np(err);
    std::string text = desc ? desc : "Unknown error " + std::to_string(err);
    text += " (os error ";
    text += std::to_string(err);
    text += ')';
    return text;
}

}  // namespace tracelux
