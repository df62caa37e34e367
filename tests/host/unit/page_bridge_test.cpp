// The page bridge without a web view: messages and their answers, the event
// queue's batching.
#include "core/bridge/page_bridge.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <chrono>
#include <csignal>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tracelux {
namespace {

// Gives each test a table with two small commands and the window commands, wired to a pretend
// window. onTopCalls records what the window was asked for, and windowThere is the answer it
// gives, so a test can play a missing window.
struct Bridge : ::testing::Test {
    CommandTable table;
    std::vector<bool> onTopCalls;
    bool windowThere = true;
    void SetUp() override {
        table.add(Command{"echo", {{"line", ArgType::String}}, [](const Json& a) {
                              return CommandResult{Json{{"line", a["line"]}}};
                          }});
        // Answers with the number of arguments, so a reply of "0" shows that the handler received
        // an empty set and was not skipped.
        table.add(Command{"none", {}, [](const Json& a) { return CommandResult{Json(a.size())}; }});
        registerWindowCommands(table, [this](bool onTop) {
            onTopCalls.push_back(onTop);
            return windowThere;
        });
    }
};

// A reply pairs a success flag with JSON text, or with a plain error text. Messages that are not
// an object of kind "invoke" with a string command are all "malformed bridge message"; past that
// point, the errors name the command and what is wrong with its arguments.
TEST_F(Bridge, AnswersEachMessageWithAValueOrAnErrorText) {
    const struct {
        const char* message;
        BridgeReply reply;
    } cases[] = {
        {R"({"kind":"invoke","command":"echo","args":{"line":"LIST"}})", {true, R"({"line":"LIST"})"}},
        {R"({"kind":"invoke","command":"none"})", {true, "0"}},  // no args: an empty object
        {R"({"kind":"invoke","command":"echo","args":{}})", {false, "command echo missing required key line"}},
        {R"({"kind":"invoke","command":"nope","args":{}})", {false, "unknown command: nope"}},
        {R"({"kind":"invoke","command":"echo","args":[1]})", {false, "command echo: arguments must be an object"}},
        {"", {false, "malformed bridge message"}},
        {"{not json", {false, "malformed bridge message"}},
        {"[]", {false, "malformed bridge message"}},
        {R"({"command":"echo"})", {false, "malformed bridge message"}},
        {R"({"kind":"window","op":"setAlwaysOnTop","value":true})", {false, "malformed bridge message"}},
        {R"({"kind":"invoke","command":7})", {false, "malformed bridge message"}},
    };
    for (const auto& c : cases) EXPECT_EQ(answerMessage(table, c.message), c.reply) << c.message;
    // The message of kind "window" asked for the same effect, but it was refused as malformed and
    // did not reach the callback.
    EXPECT_TRUE(onTopCalls.empty());
}

// The command has no value to return, so success is the JSON text "null". A false from the
// callback becomes the error "window not found".
TEST_F(Bridge, AlwaysOnTopIsAnOrdinaryCommand) {
    const std::string on = R"({"kind":"invoke","command":"set_always_on_top","args":{"onTop":true}})";
    const std::string off = R"({"kind":"invoke","command":"set_always_on_top","args":{"onTop":false}})";
    EXPECT_EQ(answerMessage(table, on), (BridgeReply{true, "null"}));
    EXPECT_EQ(answerMessage(table, off), (BridgeReply{true, "null"}));
    EXPECT_EQ(answerMessage(table, R"({"kind":"invoke","command":"set_always_on_top","args":{"onTop":1}})"),
              (BridgeReply{false, "command set_always_on_top: argument onTop must be a boolean"}));
    windowThere = false;
    EXPECT_EQ(answerMessage(table, on), (BridgeReply{false, "window not found"}));
    // Four messages give three entries: the integer argument is refused before the callback runs,
    // while the call without a window is recorded before it fails.
    EXPECT_EQ(onTopCalls, (std::vector<bool>{true, false, true}));
}

// Only the program's own page gets an answer: a message needs this run's
// key (which only the bridge's script holds) and the view on the program's
// own origin. A refused message runs nothing.
TEST_F(Bridge, AnswersOnlyTheOwnPageWithTheKey) {
    PageBridge bridge(table);
    // A second bridge on the same table stands in for another run, with a key of its own.
    PageBridge other(table);
    auto keyOf = [](const PageBridge& b) {
        const std::string& s = b.script();
        // The 13 is the length of the searched text, which puts the start just past the opening
        // quote. The key then runs up to the next quote.
        const std::size_t at = s.find("const key = '") + 13;
        return s.substr(at, s.find('\'', at) - at);
    };
    const std::string key = keyOf(bridge);
    ASSERT_EQ(key.size(), 32u);
    EXPECT_NE(key, keyOf(other)) << "a key is made afresh for each run";
    // An empty k leaves the "key" member out altogether, so a missing key is tested and not an
    // empty one.
    auto message = [](const std::string& k) {
        return R"({"kind":"invoke","command":"set_always_on_top","args":{"onTop":true})" +
               (k.empty() ? std::string() : R"(,"key":")" + k + "\"") + "}";
    };
    const BridgeReply refused{false, "refused: only the program's own page may call the host"};
    const struct {
        std::string message;
        const char* uri;
        bool answered;
    } cases[] = {
        {message(key), "tracelux://localhost/index.html", true},
        {message(key), "tracelux://localhost/index.html?recovered=1", true},
        {message(""), "tracelux://localhost/index.html", false},            // no key: a sub-frame's
        {message(keyOf(other)), "tracelux://localhost/index.html", false},  // another run's
        {message(key), "http://127.0.0.1:8000/", false},                    // another origin
        {message(key), "tracelux://localhost.example/", false},
        {message(key), "tracelux://localhost", false},
        {message(key), "", false},
    };
    for (const auto& c : cases) {
        // Cleared for each case so that the count below belongs to this message alone. It is
        // checked before answerLater, which runs an accepted command a second time.
        onTopCalls.clear();
        const BridgeReply r = bridge.answer(c.message, c.uri);
        EXPECT_EQ(r, (c.answered ? BridgeReply{true, "null"} : refused)) << c.message << " at " << c.uri;
        EXPECT_EQ(onTopCalls.size(), c.answered ? 1u : 0u) << c.uri;
        // The same answer through the path the window takes.
        std::optional<BridgeReply> later;
        // The callback writes to a local by reference and the result is read on the next line, so
        // for these messages it has to be called before answerLater returns.
        bridge.answerLater(c.message, c.uri, [&](BridgeReply reply) { later = std::move(reply); });
        EXPECT_EQ(later, std::optional<BridgeReply>(r)) << c.message << " at " << c.uri;
    }
}

TEST(BridgeScript, DefinesTheHostObjectAndPostsToTheHandler) {
    CommandTable table;
    PageBridge bridge(table);
    const std::string& script = bridge.script();
    // The placeholder must have been replaced by the real key. The other checks tie names in the
    // script text to those used on the C++ side, where a mismatch would show up only at run time
    // in a page.
    EXPECT_EQ(script.find("@BRIDGE_KEY@"), std::string::npos);
    EXPECT_NE(script.find("window.webkit.messageHandlers." + std::string(kBridgeHandler)), std::string::npos);
    EXPECT_NE(script.find("'set_always_on_top'"), std::string::npos);
    EXPECT_NE(script.find("'__hostDeliver'"), std::string::npos);
    EXPECT_NE(script.find("'" + std::string(kSamplesPath) + "'"), std::string::npos);
}

// A view whose main thread is the test: dispatched work waits until run().
struct FakeView : PageView {
    std::vector<std::function<void()>> work;
    std::vector<std::string> scripts;
    void dispatch(std::function<void()> w) override { work.push_back(std::move(w)); }
    void evaluateScript(const std::string& s) override { scripts.push_back(s); }
    // Takes the queue out before running it, so work dispatched by a running item waits for the
    // next run() and cannot disturb the loop. The clear() is there because a moved-from vector has
    // no specified content.
    void run() {
        auto todo = std::move(work);
        work.clear();
        for (auto& w : todo) w();
    }
};

TEST(PageEvents, EventsWaitingTogetherGoInOneScriptInOrder) {
    CommandTable table;
    PageBridge bridge(table);
    FakeView view;
    bridge.emit("helper-devices", R"("[]")");  // before a view: dropped
    bridge.attach(&view);
    bridge.emit("helper-state", R"({"a":1})");
    bridge.emit("window-visibility", R"({"visible":false})");
    ASSERT_EQ(view.work.size(), 1u);  // one flush for both
    view.run();
    ASSERT_EQ(view.scripts.size(), 1u);
    // The script first tests for __hostDeliver, so a page that has not defined it yet ignores the
    // events without an error. The name goes in as a quoted string, the payload as bare JSON.
    EXPECT_EQ(view.scripts[0], R"(if(window.__hostDeliver){__hostDeliver("helper-state",{"a":1});)"
                               R"(__hostDeliver("window-visibility",{"visible":false});})");

    // A page loaded afresh gets nothing meant for the old one.
    bridge.emit("helper-state", "1");
    // The flush for "1" may already be queued. Running it must produce no script, and the next
    // emit must still be able to schedule a new one.
    bridge.pageReplaced();
    view.run();
    EXPECT_EQ(view.scripts.size(), 1u);
    bridge.emit("helper-state", "2");
    view.run();
    ASSERT_EQ(view.scripts.size(), 2u);
    EXPECT_EQ(view.scripts[1], R"(if(window.__hostDeliver){__hostDeliver("helper-state",2);})");

    // The view is declared after the bridge and is destroyed first, so it is detached while it
    // still exists. From then on emit dispatches nothing.
    bridge.attach(nullptr);
    bridge.emit("helper-state", "3");
    EXPECT_TRUE(view.work.empty());
}

}  // namespace
}  // namespace tracelux
