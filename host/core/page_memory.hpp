// The page's last state, kept by the host across reloads of the page.
//
// The page reports what the user has set up (power, source, view, device:
// a small JSON object of its own making) whenever it changes. When the page
// is loaded again in the same run (after its web process ended, or when it
// is reloaded because it stopped answering) it asks for that state and
// brings itself back to it. The host does not look into the object; it only
// keeps the newest one, bounded in size.
//   page_state_put {state: text}  -> null; a text over kMaxBytes is refused
//   page_state_get {}             -> the newest text, or null before any
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "core/bridge/commands.hpp"

namespace tracelux {

class PageMemory {
public:
    static constexpr std::size_t kMaxBytes = 16 * 1024;
    // False when `state` is too long; the one held stays.
    bool put(std::string state);
    std::optional<std::string> get() const;

private:
    mutable std::mutex m_;
    std::optional<std::string> state_;
};

void registerPageMemoryCommands(CommandTable& table, PageMemory& memory);

}  // namespace tracelux
