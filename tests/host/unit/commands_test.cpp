// The command bridge's checking and dispatch, before any handler runs.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/bridge/commands.hpp"

using namespace tracelux;

namespace {

struct Table : ::testing::Test {
    CommandTable table;
    int runs = 0;
    Json seen;
    void SetUp() override {
        table.add(Command{"echo", {{"line", ArgType::String}, {"n", ArgType::Number}}, [this](const Json& a) {
                              ++runs;
                              seen = a;
                              return CommandResult{Json{{"line", a["line"]}}};
                          }});
        table.add(Command{"fails", {}, [](const Json&) { return CommandResult{CommandError{"it failed"}}; }});
        table.add(Command{"throws", {}, [](const Json&) -> CommandResult { throw std::runtime_error("boom"); }});
    }
};

TEST_F(Table, RejectsBadCallsBeforeTheHandlerRuns) {
    struct Case {
        const char* name;
        const char* command;
        Json args;
        std::string error;
    } cases[] = {
        {"unknown name", "nope", Json::object(), "unknown command: nope"},
        {"name differs in case", "Echo", Json::object(), "unknown command: Echo"},
        {"arguments not an object", "echo", Json::array({1, 2}), "command echo: arguments must be an object"},
        {"missing argument", "echo", Json{{"n", 1}}, "command echo missing required key line"},
        {"string given a number", "echo", Json{{"line", 5}, {"n", 1}},
         "command echo: argument line must be a string"},
        {"number given a string", "echo", Json{{"line", "x"}, {"n", "1"}},
         "command echo: argument n must be a number"},
        {"null is not a string", "echo", Json{{"line", nullptr}, {"n", 1}},
         "command echo: argument line must be a string"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.dispatch(c.command, c.args), CommandResult{CommandError{c.error}}) << c.name;
    }
    EXPECT_EQ(runs, 0);
}

TEST_F(Table, RunsTheCommandWithItsArguments) {
    CommandResult r = table.dispatch("echo", Json{{"line", "LIST"}, {"n", 2}, {"extra", true}});
    const CommandResult want{Json{{"line", "LIST"}}};
    EXPECT_EQ(r, want);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen["n"], 2);
}

TEST_F(Table, HandlerFailuresBecomeErrorTexts) {
    EXPECT_EQ(table.dispatch("fails", Json::object()), CommandResult{CommandError{"it failed"}});
    EXPECT_EQ(table.dispatch("throws", nullptr), CommandResult{CommandError{"command throws failed: boom"}});
}

TEST_F(Table, AddingAgainReplacesTheCommand) {
    table.add(Command{"fails", {}, [](const Json&) { return CommandResult{Json(nullptr)}; }});
    EXPECT_EQ(table.dispatch("fails", Json::object()), CommandResult{Json(nullptr)});
}

}  // namespace
