// The command bridge's checking and dispatch, before any handler runs.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/bridge/commands.hpp"

using namespace tracelux;

namespace {

// googletest builds a new fixture for every test, so runs starts at 0 and the table holds just
// these three commands each time.
struct Table : ::testing::Test {
    CommandTable table;
    int runs = 0;
    Json seen;
    void SetUp() override {
        // Two declared arguments of different types let the checks be tried on each. The handler
        // captures this, which is how runs and seen get out to the tests.
        table.add(Command{"echo", {{"line", ArgType::String}, {"n", ArgType::Number}}, [this](const Json& a) {
                              ++runs;
                              seen = a;
                              return CommandResult{Json{{"line", a["line"]}}};
                          }});
        table.add(Command{"fails", {}, [](const Json&) { return CommandResult{CommandError{"it failed"}}; }});
        // The return type is spelled out because a lambda that only throws would be deduced to
        // return void.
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
        {"string given a number", "echo", Json{{"line", 5}, {"n", 1}}, "command echo: argument line must be a string"},
        {"number given a string", "echo", Json{{"line", "x"}, {"n", "1"}}, "command echo: argument n must be a number"},
        {"null is not a string", "echo", Json{{"line", nullptr}, {"n", 1}},
         "command echo: argument line must be a string"},
    };
    for (const Case& c : cases) {
        // The whole text is compared, so the wording of each error is fixed here. The case name is
        // added only to the failure message.
        EXPECT_EQ(table.dispatch(c.command, c.args), CommandResult{CommandError{c.error}}) << c.name;
    }
    // Of the commands named above only echo counts its runs, so 0 proves that the five echo cases
    // were stopped by the checks.
    EXPECT_EQ(runs, 0);
}

TEST_F(Table, RunsTheCommandWithItsArguments) {
    // The undeclared key extra is no error. The handler gives back line alone, so n has to be
    // looked up in seen.
    CommandResult r = table.dispatch("echo", Json{{"line", "LIST"}, {"n", 2}, {"extra", true}});
    const CommandResult want{Json{{"line", "LIST"}}};
    EXPECT_EQ(r, want);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen["n"], 2);
}

TEST_F(Table, HandlerFailuresBecomeErrorTexts) {
    EXPECT_EQ(table.dispatch("fails", Json::object()), CommandResult{CommandError{"it failed"}});
    // An error the handler returns passes unchanged, while an exception's text gets the command's
    // name in front: "boom" becomes "command throws failed: boom". Null does as arguments here,
    // where none are declared.
    EXPECT_EQ(table.dispatch("throws", nullptr), CommandResult{CommandError{"command throws failed: boom"}});
}

TEST_F(Table, AddingAgainReplacesTheCommand) {
    // SetUp already added a command of this name that fails. A null result is still a success, so
    // it can't be mistaken for the old error.
    table.add(Command{"fails", {}, [](const Json&) { return CommandResult{Json(nullptr)}; }});
    EXPECT_EQ(table.dispatch("fails", Json::object()), CommandResult{Json(nullptr)});
}

// A command that waits on another program (an opener watched for a moment)
// must not hold up the caller, the window's main thread: it runs on a thread
// of its own and its result comes later. Everything else, the rejections
// included, is answered at once on the calling thread.
TEST_F(Table, ACommandThatWaitsRunsOnAThreadOfItsOwn) {
    std::promise<void> release;
    // The handler captures a copy, which a plain std::future does not allow.
    std::shared_future<void> released = release.get_future().share();
    Command slow{"slow", {{"path", ArgType::String}}, [released](const Json& a) {
                     released.wait();
                     return CommandResult{Json{{"path", a["path"]}}};
                 }};
    // Without this flag the handler would run on this thread and wait forever for the release
    // further down.
    slow.waits = true;
    table.add(slow);

    const std::thread::id caller = std::this_thread::get_id();
    std::promise<std::pair<CommandResult, std::thread::id>> answered;
    auto answer = answered.get_future();
    table.dispatchLater("slow", Json{{"path", "/tmp/x"}}, [&](CommandResult r) {
        answered.set_value({std::move(r), std::this_thread::get_id()});
    });
    // Returned while the handler still waits.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Until this line the handler cannot return, so the timeout expected above does not depend on
    // the machine's speed.
    release.set_value();
    // The 10 seconds are only a ceiling. A missing answer ends the test here, since get() would
    // block.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto [result, thread] = answer.get();
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(result, (CommandResult{Json{{"path", "/tmp/x"}}}));
    EXPECT_NE(thread, caller);

    // The first case shows that a waiting command with bad arguments is refused on the caller's
    // thread too.
    struct Case {
        const char* command;
        Json args;
        CommandResult want;
    } inline_cases[] = {
        {"slow", Json{{"path", 1}}, CommandError{"command slow: argument path must be a string"}},
        {"echo", Json{{"line", "x"}, {"n", 1}}, Json{{"line", "x"}}},
        {"nope", Json::object(), CommandError{"unknown command: nope"}},
    };
    for (const Case& c : inline_cases) {
        // These need no lock, because the callback is expected to run before dispatchLater
        // returns.
        std::optional<CommandResult> got;
        std::thread::id where;
        table.dispatchLater(c.command, c.args, [&](CommandResult r) {
            got = std::move(r);
            where = std::this_thread::get_id();
        });
        ASSERT_TRUE(got.has_value()) << c.command << " was not answered at once";
        EXPECT_EQ(*got, c.want) << c.command;
        EXPECT_EQ(where, caller) << c.command;
    }
}

}  // namespace
