#include "core/bridge/page_bridge.hpp"

#include <exception>

namespace tracelux {

namespace {

constexpr const char* kBridgeScript =
#include "core/bridge/page_bridge.js.inc"
    ;

constexpr const char* kMalformed = "malformed bridge message";

}  // namespace

BridgeReply answerMessage(const CommandTable& commands, std::string_view messageJson) {
    try {
        const Json msg = Json::parse(messageJson, nullptr, false);
        if (msg.is_discarded() || !msg.is_object() || msg.value("kind", Json()) != "invoke") return {false, kMalformed};
        const auto command = msg.find("command");
        if (command == msg.end() || !command->is_string()) return {false, kMalformed};
        const auto args = msg.find("args");
        CommandResult result =
            commands.dispatch(command->get<std::string>(), args == msg.end() ? Json::object() : *args);
        if (auto* err = std::get_if<CommandError>(&result)) return {false, std::move(err->text)};
        return {true, std::get<Json>(result).dump(-1, ' ', false, Json::error_handler_t::replace)};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

void registerWindowCommands(CommandTable& table, std::function<bool(bool)> apply) {
    table.add(Command{"set_always_on_top", {{"onTop", ArgType::Boolean}},
                      [apply = std::move(apply)](const Json& args) -> CommandResult {
                          if (!apply(args.at("onTop").get<bool>())) return CommandError{"window not found"};
                          return Json(nullptr);
                      }});
}

void registerSampleStreamCommands(CommandTable& table, SampleStream& samples) {
    table.add(Command{"set_frame_interval", {{"ms", ArgType::Number}}, [&samples](const Json& args) -> CommandResult {
                          const double ms = args.at("ms").get<double>();
                          if (!(ms >= 0 && ms <= 1e6)) return CommandError{"frame interval out of range"};
                          samples.setShownWait(std::chrono::milliseconds(static_cast<long long>(ms + 0.5)));
                          return Json(nullptr);
                      }});
}

std::string_view PageBridge::script() { return kBridgeScript; }

void PageBridge::attach(PageView* view) {
    std::lock_guard<std::mutex> g(lock_);
    view_ = view;
    pending_.clear();
    flushScheduled_ = false;
}

void PageBridge::pageReplaced() {
    std::lock_guard<std::mutex> g(lock_);
    pending_.clear();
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
        pending_ += Json(std::string(event)).dump();
        pending_ += ',';
        pending_ += payloadJson;
        pending_ += ");";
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
        flushScheduled_ = false;
        view = view_;
    }
    if (view && !calls.empty()) view->evaluateScript("if(window.__hostDeliver){" + calls + "}");
}

}  // namespace tracelux
