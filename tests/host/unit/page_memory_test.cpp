/*
 * Checks, through the command table, that the page's state is kept as one text, that a newer one
 * replaces it, and that an oversized one is refused.
 */
#include "core/page_memory.hpp"

#include <gtest/gtest.h>

namespace tracelux {
namespace {

TEST(PageMemory, KeepsTheNewestStateForTheNextPage) {
    PageMemory memory;
    CommandTable table;
    registerPageMemoryCommands(table, memory);
    // Before the first put, the answer is null and not an error.
    EXPECT_EQ(std::get<Json>(table.dispatch("page_state_get", Json::object())), Json(nullptr));
    for (const char* s : {R"({"power":true,"src":"system"})", R"({"power":true,"src":"mic","device":"u"})"})
        EXPECT_EQ(std::get<Json>(table.dispatch("page_state_put", Json{{"state", s}})), Json(nullptr));
    // Too long: refused, the one held stays.
    const CommandResult big =
        table.dispatch("page_state_put", Json{{"state", std::string(PageMemory::kMaxBytes + 1, 'x')}});
    EXPECT_TRUE(std::holds_alternative<CommandError>(big));
    // The state comes back as a JSON string holding the same text, not as a parsed object.
    EXPECT_EQ(std::get<Json>(table.dispatch("page_state_get", Json::object())),
              Json(R"({"power":true,"src":"mic","device":"u"})"));
}

}  // namespace
}  // namespace tracelux
