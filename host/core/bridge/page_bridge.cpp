/*
 * Carries calls from the page to the command table and events from the host to the page. A message
 * passes admit (page address, JSON, key), callOf picks out the command and its arguments, the
 * table runs it, and replyOf turns the result into text. Events go the other way: emit appends
 * script calls to pending_, and one flush on the page's thread runs them together. lock_ guards
 * the view pointer, the queue and the flush flag, and is released before the view is called.
 */
#include "core/bridge/page_bridge.hpp"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <random>
#include <variant>

namespace tracelux {

namespace {

constexpr const char* kBridgeScript =
#include "core/bridge/page_bridge.js.inc"
    ;

constexpr const char* kMalformed = "malformed bridge message";
constexpr const char* kRefused = "refused: only the program's own page may call the host";
constexpr std::string_view kKeyPlaceholder = "@BRIDGE_KEY@";

// 128 bits from the kernel's random source, as hex.
std::string newKey() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof bytes) {  // no random source at all: the next best
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(),
                          static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
        std::mt19937_64 gen(seq);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(gen());
    }
    static const char* hex = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key += hex[b >> 4];
        key += hex[b & 15];
    }
    return key;
}

BridgeReply replyOf(CommandResult result) {
    if (auto* err = std::get_if<CommandError>(&result)) return {false, std::move(err->text)};
    // Bytes that are not valid UTF-8 become the replacement character; by default dump would throw
    // on them, and the callback in answerLater has no catch around this step.
    return {true, std::get<Json>(result).dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// The command and its arguments of a message, or why there is none.
struct Call {
    std::string command;
    Json args;
};
std::variant<Call, BridgeReply> callOf(const Json& msg) {
    // The object test comes first because value throws on other types. A missing kind reads as
    // null, which differs from "invoke" and is turned down.
    if (!msg.is_object() || msg.value("kind", Json()) != "invoke") return BridgeReply{false, kMalformed};
    const auto command = msg.find("command");
    if (command == msg.end() || !command->is_string()) return BridgeReply{false, kMalformed};
    const auto args = msg.find("args");
    return Call{command->get<std::string>(), args == msg.end() ? Json::object() : *args};
}

BridgeReply answerParsed(const CommandTable& commands, const Json& msg) {
    auto call = callOf(msg);
    if (auto* refused = std::get_if<BridgeReply>(&call)) return std::move(*refused);
    const Call& c = std::get<Call>(call);
    return replyOf(commands.dispatch(c.command, c.args));
}

}  // namespace

bool isOwnPage(std::string_view uri) {
    const std::string_view origin = kPageOrigin;
    // The slash matters: the origin followed by /index.html passes, the origin followed by x/ does
    // not. The length test comes first so that the index stays within the text.
    return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin && uri[origin.size()] == '/';
}

BridgeReply answerMessage(const CommandTable& commands, std::string_view messageJson) {
    try {
        const Json msg = Json::parse(messageJson, nullptr, false);
        if (msg.is_discarded()) return {false, kMalformed};
        return answerParsed(commands, msg);
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

PageBridge::PageBridge(const CommandTable& commands) : commands_(commands), key_(newKey()) {
    script_ = kBridgeScript;
    // key_ must be made before this runs, and the script must hold the placeholder: replace throws
    // std::out_of_range when find gives npos. Just the first occurrence is filled in.
    script_.replace(script_.find(kKeyPlaceholder), kKeyPlaceholder.size(), key_);
}

std::variant<Json, BridgeReply> PageBridge::admit(std::string_view messageJson, std::string_view pageUri) const {
    // The address is tested before the text is parsed, so a message from another page costs no
    // parsing.
    if (!isOwnPage(pageUri)) return BridgeReply{false, kRefused};
    try {
        Json msg = Json::parse(messageJson, nullptr, false);
        if (msg.is_discarded() || !msg.is_object()) return BridgeReply{false, kMalformed};
        const auto key = msg.find("key");
        if (key == msg.end() || !key->is_string() || key->get<std::string>() != key_)
            return BridgeReply{false, kRefused};
        return msg;
    } catch (const std::exception& e) {
        return BridgeReply{false, e.what()};
    }
}

BridgeReply PageBridge::answer(std::string_view messageJson, std::string_view pageUri) const {
    auto admitted = admit(messageJson, pageUri);
    if (auto* refused = std::get_if<BridgeReply>(&admitted)) return std::move(*refused);
    return answerParsed(commands_, std::get<Json>(admitted));
}

void PageBridge::answerLater(std::string_view messageJson, std::string_view pageUri,
                             std::function<void(BridgeReply)> done) const {
    auto admitted = admit(messageJson, pageUri);
    if (auto* refused = std::get_if<BridgeReply>(&admitted)) return done(std::move(*refused));
    auto call = callOf(std::get<Json>(admitted));
    if (auto* refused = std::get_if<BridgeReply>(&call)) return done(std::move(*refused));
    const Call& c = std::get<Call>(call);
    commands_.dispatchLater(c.command, c.args,
                            [done = std::move(done)](CommandResult r) { done(replyOf(std::move(r))); });
}

void registerWindowCommands(CommandTable& table, std::function<bool(bool)> apply) {
    table.add(Command{"set_always_on_top",
                      {{"onTop", ArgType::Boolean}},
                      [apply = std::move(apply)](const Json& args) -> CommandResult {
                          if (!apply(args.at("onTop").get<bool>())) return CommandError{"window not found"};
                          return Json(nullptr);
                      }});
}

void registerSampleStreamCommands(CommandTable& table, SampleStream& samples) {
    table.add(Command{"set_frame_interval", {{"ms", ArgType::Number}}, [&samples](const Json& args) -> CommandResult {
                          const double ms = args.at("ms").get<double>();
                          // Written as a negation so that NaN fails too. The upper bound keeps the
                          // cast below in range, and adding 0.5 rounds to the nearest millisecond:
                          // 16.67 becomes 17.
                          if (!(ms >= 0 && ms <= 1e6)) return CommandError{"frame interval out of range"};
                          samples.setShownWait(std::chrono::milliseconds(static_cast<long long>(ms + 0.5)));
                          return Json(nullptr);
                      }});
}

void PageBridge::attach(PageView* view) {
    std::lock_guard<std::mutex> g(lock_);
    view_ = view;
    pending_.clear();
    // A flush given to the old view may not run any more; with the flag left true, emit would
    // count on it and schedule none on the new view.
    flushScheduled_ = false;
}

void PageBridge::pageReplaced() {
    std::lock_guard<std::mutex> g(lock_);
    // flushScheduled_ stays as it is: a flush already scheduled still comes and sends whatever has
    // been queued since.
    pending_.clear();
    ++replacements_;
}

void PageBridge::dispatch(std::function<void()> work) {
    PageView* view = nullptr;
    {
        std::lock_guard<std::mutex> g(lock_);
        view = view_;
    }
    if (view) view->dispatch(std::move(work));
}

void PageBridge::emit(std::string_view event, std::string payloadJson) {
    PageView* view = nullptr;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!view_) return;
        pending_ += "__hostDeliver(";
        // Encoding the name as JSON quotes and escapes it, while the payload is pasted in as it
        // stands: a heartbeat with token 3 gives __hostDeliver("page-heartbeat",{"token":"3"});
        pending_ += Json(std::string(event)).dump();
        pending_ += ',';
        pending_ += payloadJson;
        pending_ += ");";
        // A flush is already on its way and will take this call along, so three quick emits can
        // share one script.
        if (flushScheduled_) return;
        flushScheduled_ = true;
        view = view_;
    }
    // Called on the main thread, the flush runs at once: the lock is free by then.
    view->dispatch([this] { flush(); });
}

void PageBridge::flush() {
    std::string calls;
    PageView* view = nullptr;
    {
        std::lock_guard<std::mutex> g(lock_);
        calls.swap(pending_);
        // Cleared under the same lock as the swap: a later emit then starts a new batch and
        // schedules its own flush, so no call is left waiting.
        flushScheduled_ = false;
        view = view_;
    }
    if (view && !calls.empty()) view->evaluateScript("if(window.__hostDeliver){" + calls + "}");
}

}  // namespace tracelux
