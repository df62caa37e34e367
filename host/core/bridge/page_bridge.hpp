// The bridge between the page and the host, without the web view: the script
// that gives the page `window.__host`, the page's messages and the commands
// they call, and the event channel back to the page.
//
// The page posts each call as a JSON message {kind: "invoke", command, args}
// to the script-message handler "tracelux"; the answer is the command's JSON
// value or its error text. Events go to the page as calls of
// `__hostDeliver(name, payload)`; those emitted before the page's thread gets
// to them travel together in one script, in the order they were emitted.
// The sample stream is served at tracelux://localhost/samples.
//
// Only the program's own page may call the host: the script is given to the
// top frame of the program's own pages alone, with a key made afresh for each
// run, and a message is answered only when the view shows such a page and the
// message carries that key (which a sub-frame or a page of another origin
// cannot know).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "core/bridge/commands.hpp"
#include "core/bridge/events.hpp"
#include "core/bridge/sample_stream.hpp"

namespace tracelux {

// The origin of the program's own pages (the web view's custom scheme).
inline constexpr const char* kPageScheme = "tracelux";
inline constexpr const char* kPageOrigin = "tracelux://localhost";
// True for a URI of the program's own pages: kPageOrigin + "/...".
bool isOwnPage(std::string_view uri);

// The name of the page's script-message handler.
inline constexpr const char* kBridgeHandler = "tracelux";
// The path of the sample stream under the page's scheme.
inline constexpr std::string_view kSamplesPath = "/samples";

// What the bridge needs from a web view.
class PageView {
public:
    virtual ~PageView() = default;
    // Runs `work` on the page's (the main) thread: at once when called there,
    // otherwise soon, in the order of the calls. Safe from any thread.
    virtual void dispatch(std::function<void()> work) = 0;
    // Runs a script in the page; its result and failures are dropped. Main thread.
    virtual void evaluateScript(const std::string& script) = 0;
};

// The answer to one message: a JSON value, or the text the page's promise is
// rejected with.
struct BridgeReply {
    bool ok = false;
    std::string text;
    bool operator==(const BridgeReply&) const = default;
};

// Parses one message (its JSON text) and runs the command it names. Never
// throws; anything but an object {kind: "invoke", command: <string>, args}
// is answered "malformed bridge message". Main thread.
BridgeReply answerMessage(const CommandTable& commands, std::string_view messageJson);

// `set_always_on_top {onTop}` -> null: keeps the window above the others, or
// not; fails with "window not found" when `apply` gives false.
void registerWindowCommands(CommandTable& table, std::function<bool(bool onTop)> apply);

// `set_frame_interval {ms}` -> null: the page draws a frame every `ms`
// milliseconds while shown, so its samples come in batches as often (see
// SampleStream::setShownWait).
void registerSampleStreamCommands(CommandTable& table, SampleStream& samples);

class PageBridge final : public EventSink {
public:
    explicit PageBridge(const CommandTable& commands);

    // The script injected into the program's own page before its own
    // scripts run; it holds this run's key.
    const std::string& script() const { return script_; }

    // Answers a message posted while the view showed `pageUri`: refused
    // unless that is one of the program's own pages and the message carries
    // this run's key; otherwise as answerMessage.
    BridgeReply answer(std::string_view messageJson, std::string_view pageUri) const;
    // As answer, with the reply handed to `done`: at once on the calling
    // thread, or, for a command that waits on other programs, later on a
    // thread of its own (see CommandTable::dispatchLater).
    void answerLater(std::string_view messageJson, std::string_view pageUri,
                     std::function<void(BridgeReply)> done) const;

    // Events go to `view` from now on; null drops them. Any thread.
    void attach(PageView* view);
    // The page is being loaded afresh: events queued for the old one are dropped.
    void pageReplaced();
    // How many times the page was loaded afresh (pageReplaced). Any thread.
    std::uint64_t replacements() const { return replacements_.load(); }
    // Runs `work` on the page's thread; dropped while no view is attached. Any thread.
    void dispatch(std::function<void()> work);

    SampleStream& samples() { return samples_; }

    // EventSink, safe from any thread.
    void emit(std::string_view event, std::string payloadJson) override;
    void emitFrames(std::span<const unsigned char> frames) override { samples_.push(frames); }
    void emitCut(StreamFormat format) override { samples_.cut(format); }
    std::optional<std::chrono::steady_clock::time_point> framesDue() override { return samples_.due(); }
    void flushDueFrames(bool all) override { samples_.flushDue(all); }

private:
    // The message, when the page may send it; otherwise the refusal.
    std::variant<Json, BridgeReply> admit(std::string_view messageJson, std::string_view pageUri) const;
    void flush();

    const CommandTable& commands_;
    std::string key_;
    std::string script_;
    SampleStream samples_;
    std::mutex lock_;
    std::atomic<std::uint64_t> replacements_{0};
    PageView* view_ = nullptr;
    std::string pending_;  // calls waiting for the main thread, in emit order
    bool flushScheduled_ = false;
};

}  // namespace tracelux
