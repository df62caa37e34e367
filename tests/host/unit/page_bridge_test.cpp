// The page bridge without a web view: messages and their answers, the event
// queue's batching, and the sample stream's pipe.
#include "core/bridge/page_bridge.hpp"

#include <gtest/gtest.h>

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

struct Bridge : ::testing::Test {
    CommandTable table;
    std::vector<bool> onTopCalls;
    bool windowThere = true;
    void SetUp() override {
        table.add(Command{"echo", {{"line", ArgType::String}},
                          [](const Json& a) { return CommandResult{Json{{"line", a["line"]}}}; }});
        table.add(Command{"none", {}, [](const Json& a) { return CommandResult{Json(a.size())}; }});
        registerWindowCommands(table, [this](bool onTop) {
            onTopCalls.push_back(onTop);
            return windowThere;
        });
    }
};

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
    EXPECT_TRUE(onTopCalls.empty());
}

TEST_F(Bridge, AlwaysOnTopIsAnOrdinaryCommand) {
    const std::string on = R"({"kind":"invoke","command":"set_always_on_top","args":{"onTop":true}})";
    const std::string off = R"({"kind":"invoke","command":"set_always_on_top","args":{"onTop":false}})";
    EXPECT_EQ(answerMessage(table, on), (BridgeReply{true, "null"}));
    EXPECT_EQ(answerMessage(table, off), (BridgeReply{true, "null"}));
    EXPECT_EQ(answerMessage(table, R"({"kind":"invoke","command":"set_always_on_top","args":{"onTop":1}})"),
              (BridgeReply{false, "command set_always_on_top: argument onTop must be a boolean"}));
    windowThere = false;
    EXPECT_EQ(answerMessage(table, on), (BridgeReply{false, "window not found"}));
    EXPECT_EQ(onTopCalls, (std::vector<bool>{true, false, true}));
}

TEST(BridgeScript, DefinesTheHostObjectAndPostsToTheHandler) {
    const std::string_view script = PageBridge::script();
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
    bridge.emit("tap-devices", R"("[]")");  // before a view: dropped
    bridge.attach(&view);
    bridge.emit("tap-state", R"({"a":1})");
    bridge.emit("window-visibility", R"({"visible":false})");
    ASSERT_EQ(view.work.size(), 1u);  // one flush for both
    view.run();
    ASSERT_EQ(view.scripts.size(), 1u);
    EXPECT_EQ(view.scripts[0], R"(if(window.__hostDeliver){__hostDeliver("tap-state",{"a":1});)"
                               R"(__hostDeliver("window-visibility",{"visible":false});})");

    // A page loaded afresh gets nothing meant for the old one.
    bridge.emit("tap-state", "1");
    bridge.pageReplaced();
    view.run();
    EXPECT_EQ(view.scripts.size(), 1u);
    bridge.emit("tap-state", "2");
    view.run();
    ASSERT_EQ(view.scripts.size(), 2u);
    EXPECT_EQ(view.scripts[1], R"(if(window.__hostDeliver){__hostDeliver("tap-state",2);})");

    bridge.attach(nullptr);
    bridge.emit("tap-state", "3");
    EXPECT_TRUE(view.work.empty());
}

// Reads what `fd` holds now, waiting at most `ms` for the first byte, one
// packet per read as the page's reader does. Reads of exactly the largest
// packet: a longer one would lose its end.
std::string readAvailable(int fd, int ms) {
    std::string out;
    char buf[SampleStream::kPacketBytes];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, out.empty() ? ms : 0) > 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        EXPECT_EQ(n % 8, 0) << "a packet of cut frames";
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::vector<unsigned char> pattern(std::size_t bytes) {
    std::vector<unsigned char> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<unsigned char>(i * 7 + i / 251);
    return v;
}

TEST(SampleStreamSocket, ABusyPageLosesNothingAndANewStreamEndsTheOld) {
    std::signal(SIGPIPE, SIG_IGN);  // as in the host
    CommandTable table;
    PageBridge bridge(table);
    bridge.emitFrames(pattern(64));  // no stream yet: dropped
    bridge.emit("tap-format", R"({"rate":48000,"channels":2})");

    SampleStream::Opened first = bridge.samples().open();
    ASSERT_TRUE(first.reader.valid());
    EXPECT_EQ(first.format, R"({"rate":48000,"channels":2})");

    // Three times the room asked for in the socket, while the page reads nothing.
    const std::vector<unsigned char> sent = pattern(3u << 20);
    for (std::size_t at = 0; at < sent.size(); at += 8192)
        bridge.emitFrames(std::span(sent).subspan(at, 8192));
    std::string got;
    for (int i = 0; i < 200 && got.size() < sent.size(); ++i) {
        got += readAvailable(first.reader.get(), 100);
        bridge.emitFrames({});  // the next delivery moves the backlog on
    }
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), reinterpret_cast<const unsigned char*>(got.data())));
    // Caught up: the 2 MB the stall needed are given back.
    EXPECT_LE(bridge.samples().backlogMemory(), SampleStream::kKeptBacklogBytes);

    SampleStream::Opened second = bridge.samples().open();
    char c;
    EXPECT_EQ(::read(first.reader.get(), &c, 1), 0);  // the old stream has ended
    // A reader that has gone closes the stream; later frames are dropped quietly.
    second.reader.reset();
    bridge.emitFrames(pattern(64));
    bridge.emitFrames(pattern(64));
    SampleStream::Opened third = bridge.samples().open();
    bridge.emitFrames(pattern(16));
    EXPECT_EQ(readAvailable(third.reader.get(), 1000).size(), 16u);
}

// Hidden: frames wait for the batch, in order and complete; showing the
// window hands on what waits at once; shown, the short batches lose nothing
// either.
TEST(SampleStreamSocket, BatchesWhileHiddenLoseNothing) {
    std::signal(SIGPIPE, SIG_IGN);
    CommandTable table;
    PageBridge bridge(table);
    SampleStream::Opened s = bridge.samples().open();
    ASSERT_TRUE(s.reader.valid());
    const std::vector<unsigned char> sent = pattern(64000);
    auto part = [&](int k) { return std::span(sent).subspan(static_cast<std::size_t>(k) * 8000, 8000); };
    using Clock = std::chrono::steady_clock;
    std::string got;
    auto readUpTo = [&](std::size_t bytes) {
        const auto until = Clock::now() + std::chrono::seconds(2);
        while (got.size() < bytes && Clock::now() < until) got += readAvailable(s.reader.get(), 50);
    };

    // hidden: a batch waits, then goes on by itself when no more frames come
    bridge.samples().setBatched(true);
    const auto t0 = Clock::now();
    bridge.emitFrames(part(0));
    bridge.emitFrames(part(1));
    EXPECT_EQ(readAvailable(s.reader.get(), 20), "");
    readUpTo(16000);
    EXPECT_EQ(got.size(), 16000u);
    EXPECT_GE(Clock::now() - t0, SampleStream::kBatchWait - std::chrono::milliseconds(20));
    bridge.emitFrames(part(2));
    bridge.emitFrames(part(3));
    EXPECT_EQ(readAvailable(s.reader.get(), 20), "");
    bridge.samples().setBatched(false);  // shown: what waits goes at once
    got += readAvailable(s.reader.get(), 1000);
    EXPECT_EQ(got.size(), 32000u);
    // shown: short batches
    for (int k = 4; k < 8; ++k) bridge.emitFrames(part(k));
    readUpTo(sent.size());
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), reinterpret_cast<const unsigned char*>(got.data())));
}

}  // namespace
}  // namespace tracelux
