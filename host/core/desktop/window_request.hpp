// What a start of the program asks of the window: the command-line options
// --toggle, --show and --hide, carried to the running instance by name.
#pragma once

#include <optional>
#include <string_view>

namespace tracelux {

enum class WindowRequest {
    Open,    // a plain start: open the window, or raise the running one
    Toggle,  // hide the running window if it is visible, show it otherwise
    Show,
    Hide,
};

// "open", "toggle", "show", "hide": the request's name between instances.
std::string_view requestName(WindowRequest request);
std::optional<WindowRequest> requestNamed(std::string_view name);

// Takes a leading --toggle, --show or --hide off the command line (argv[1]),
// leaving the other arguments as they were; Open when there is none.
WindowRequest takeWindowRequest(int& argc, char** argv);

}  // namespace tracelux
