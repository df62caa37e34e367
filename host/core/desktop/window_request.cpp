/*
 * Converts window requests to and from their names through one table, which is also where
 * takeWindowRequest looks up an option once its two dashes are off.
 */
#include "core/desktop/window_request.hpp"

#include <string>

namespace tracelux {

namespace {
constexpr std::pair<WindowRequest, std::string_view> kNames[] = {
    {WindowRequest::Open, "open"},
    {WindowRequest::Toggle, "toggle"},
    {WindowRequest::Show, "show"},
    {WindowRequest::Hide, "hide"},
};
}  // namespace

std::string_view requestName(WindowRequest request) {
    for (const auto& [r, name] : kNames)
        if (r == request) return name;
    return "open";
}

std::optional<WindowRequest> requestNamed(std::string_view name) {
    for (const auto& [r, n] : kNames)
        if (n == name) return r;
    return std::nullopt;
}

WindowRequest takeWindowRequest(int& argc, char** argv) {
    if (argc < 2) return WindowRequest::Open;
    const std::string_view arg = argv[1];
    if (!arg.starts_with("--")) return WindowRequest::Open;
    const std::optional<WindowRequest> r = requestNamed(arg.substr(2));
    // "--open" is in the table but is no option: it stays in argv like an unknown one.
    if (!r || *r == WindowRequest::Open) return WindowRequest::Open;
    // {prog, --show, x} becomes {prog, x, null} and argc drops from 3 to 2.
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    argv[--argc] = nullptr;
    return *r;
}

}  // namespace tracelux
