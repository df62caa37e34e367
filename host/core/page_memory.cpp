/*
 * Keeps a single text behind a mutex and serves it through two commands, each accepted put
 * replacing the text before; the handlers hold `memory` by reference, so it must outlive the
 * table.
 */
#include "core/page_memory.hpp"

namespace tracelux {

bool PageMemory::put(std::string state) {
    if (state.size() > kMaxBytes) return false;
    std::lock_guard<std::mutex> g(m_);
    state_ = std::move(state);
    return true;
}

std::optional<std::string> PageMemory::get() const {
    std::lock_guard<std::mutex> g(m_);
    return state_;
}

void registerPageMemoryCommands(CommandTable& table, PageMemory& memory) {
    table.add(Command{"page_state_put", {{"state", ArgType::String}}, [&memory](const Json& a) -> CommandResult {
                          if (!memory.put(a.at("state").get<std::string>()))
                              return CommandError{"page state over " + std::to_string(PageMemory::kMaxBytes) +
                                                  " bytes"};
                          return Json(nullptr);
                      }});
    table.add(Command{"page_state_get", {}, [&memory](const Json&) -> CommandResult {
                          auto s = memory.get();
                          // The test is on the optional, not its content: an empty text that was
                          // put comes back as "", not null.
                          return s ? Json(*s) : Json(nullptr);
                      }});
}

}  // namespace tracelux
