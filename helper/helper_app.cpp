/*
 * Keeps one capture route running and reports its state as log lines. A command sets the wanted
 * route through choose, which closes the old one, and then trySystem or tryInput opens the new
 * one. While a wanted route is not open, tick tries again; the backend calls back through onHealth
 * when a capture is lost and through onDevicesChanged when the devices change. choice_ holds what
 * was asked for, open_ whether a capture runs, and fallback_ whether the system route stands in
 * for the input, so the three together decide what is retried.
 */
#include "helper_app.hpp"

#include <algorithm>

#include "output.hpp"
#include "uid_text.hpp"

namespace sonvane {
namespace {

std::string reasonOf(audio::Fault fault, const std::string& otherwise) {
    return fault == audio::Fault::NoServer ? "no-server" : otherwise;
}

}  // namespace

Helper::Helper(Hooks hooks) : hooks_(std::move(hooks)), backend_(audio::makeBackend(*this)) {}

// The body runs before the members are destroyed, so a callback made during close still finds
// them.
Helper::~Helper() { backend_->close(); }

RetryLog::Clock::time_point Helper::now() const { return hooks_.now ? hooks_.now() : RetryLog::Clock::now(); }

void Helper::state(const std::string& route, const std::string& st, const std::string& reason) {
    std::string line = protocol::stateLine({route, st, reason});
    // Repeats are dropped: a route that fails on every tick with the same reason gives one line,
    // not one per try.
    if (line == lastState_) return;
    lastState_ = line;
    log(line);
}

std::vector<audio::InputDevice> Helper::emitDevices(bool always) {
    std::vector<audio::InputDevice> list;
    if (!backend_->inputs(list)) list.clear();
    // The server that answers, whenever that changes (for bug reports).
    std::string server = protocol::serverLine(backend_->serverName());
    // Written on a change only, even when always is set.
    if (server != lastServer_) {
        lastServer_ = server;
        log(server);
    }
    std::vector<protocol::Device> entries;
    entries.reserve(list.size());
    for (const auto& d : list) entries.push_back({uidText(d.uid), d.name, d.channels, d.isDefault, d.channelNames});
    std::string line = protocol::devicesLine(entries);
    if (always || line != lastDevices_) {
        lastDevices_ = line;
        log(line);
    }
    return list;
}

void Helper::start(bool idle) {
    if (idle)
        stateIdle();
    else
        chooseSystem();
    emitDevices(true);
    log("  > ready. commands: SYSTEM | INPUT <uid> | STOP | LIST | PING <token>");
}

void Helper::handleCommand(const protocol::Command& cmd) {
    using protocol::Verb;
    switch (cmd.verb) {
        case Verb::System: chooseSystem(); break;
        case Verb::Input:
            if (cmd.device.empty())
                log("  x INPUT needs a device uid (INPUT-PAIR: two channels from 1, then the uid)");
            else
                chooseInput(uidFromText(cmd.device), cmd.channels);
            break;
        case Verb::Stop: stop(); break;
        case Verb::List: emitDevices(true); break;
        case Verb::Ping:
            if (auto line = protocol::pongLine(cmd.token.value_or("")))
                log(*line);
            else
                log("  x PING needs a token of 1 to 64 printable ASCII characters");
            break;
        case Verb::Unknown: log("unknown cmd: " + cmd.text); break;
    }
}

bool Helper::openRoute(const audio::Route& route, audio::Result& result) {
    audio::Opened opened;
    result = backend_->open(route, opened);
    open_ = static_cast<bool>(result);
    if (open_) writer_.begin(opened.segment, opened.format);
    if (open_) log("  > recording " + opened.source);
    return open_;
}

void Helper::retryFailed(const audio::Result& result) {
    if (auto line = retry_.failed(result.detail, now())) log(*line);
}

void Helper::choose(Choice choice, const std::string& uid, protocol::Channels channels) {
    choice_ = choice;
    inputUid_ = uid;
    inputChannels_ = channels;
    // Cleared before the next open, so that a chosen SYSTEM is reported as running and not as
    // fallback.
    fallback_ = false;
    inputLost_ = false;
    retry_.reset();
    backend_->close();
    open_ = false;
}

void Helper::chooseSystem() {
    choose(Choice::System, {});
    if (trySystem()) log("  > system capture started");
}

bool Helper::trySystem() {
    audio::Result r;
    if (openRoute({audio::Route::System, {}}, r)) {
        if (auto line = retry_.succeeded()) log(*line);
        // fallback_ survives failed tries, so a later success still reports the reason the input
        // was left.
        if (fallback_)
            state("system", "fallback", fallbackReason_);
        else
            state("system", "running");
        return true;
    }
    retryFailed(r);
    state("system", "lost", reasonOf(r.fault, "start-failed"));
    return false;
}

void Helper::chooseInput(const std::string& uid, protocol::Channels channels) {
    choose(Choice::Input, uid, channels);
    tryInput();
}

void Helper::tryInput() {
    audio::Result r;
    // Command channels count from 1 and route channels from 0: left 1 and right 2 become 0 and 1.
    if (openRoute({audio::Route::Input, inputUid_, inputChannels_.left - 1, inputChannels_.right - 1}, r)) {
        if (auto line = retry_.succeeded()) log(*line);
        fallback_ = false;
        state("input", "running");
        log((inputLost_ ? "  > input capture resumed: " : "  > input capture started: ") + uidText(inputUid_));
        inputLost_ = false;
        return;
    }
    if (r.fault == audio::Fault::NoServer) {
        // The same device comes back with its server.
        retryFailed(r);
        state("input", "lost", "no-server");
        return;
    }
    // The input's retry history ends here, since the system route uses retry_ next.
    retry_.reset();
    if (r.fault == audio::Fault::NotFound) {
        log("  x input device not found: " + uidText(inputUid_));
        // An input that ran and was then lost is gone; one without a recorded loss was not found.
        fallBack(inputLost_ ? "input-gone" : "input-not-found");
    } else {
        log("  x input capture failed: " + r.detail);
        fallBack("input-failed");
    }
}

// The system route stands in for the chosen input until the input is listed
// again (looked at whenever the devices change).
void Helper::fallBack(const std::string& reason) {
    log("  x input start failed; showing the system route meanwhile");
    // Flag and reason are set before trySystem, which reads both for its state line.
    fallback_ = true;
    fallbackReason_ = reason;
    trySystem();
}

void Helper::stop() {
    choose(Choice::None, {});
    stateIdle();
    log("  > capture stopped");
}

void Helper::tick() {
    poll();
    // Tested after the poll, so a loss reported during it is acted on in this same tick.
    if (open_ || choice_ == Choice::None) return;
    // During a fallback only the system route is retried here; the input's return is noticed in
    // onDevicesChanged.
    if (choice_ == Choice::System || fallback_)
        trySystem();
    else
        tryInput();
}

void Helper::poll() { backend_->poll(); }

void Helper::onHealth(const audio::Notice& notice) {
    // Taken before fallBack can change fallback_; during a fallback the lost capture is the system
    // route's.
    const bool input = choice_ == Choice::Input && !fallback_;
    // Anything but a loss means capture goes on under a new segment or format, so open_ and the
    // state line stay as they are.
    if (notice.kind != audio::Notice::Lost) {
        writer_.begin(notice.now.segment, notice.now.format);
        log((notice.kind == audio::Notice::FormatChanged ? "  > format changed: recording " : "  > now recording ") +
            notice.now.source);
        return;
    }
    open_ = false;
    log(std::string(input ? "  x input" : "  x system") + " capture lost: " + notice.detail);
    if (input) {
        // Set before the calls below, which read it for the reason or the wording.
        inputLost_ = true;
        if (notice.fault == audio::Fault::NotFound) {
            fallBack("input-gone");
        } else if (notice.fault == audio::Fault::NoServer) {
            // No restart is tried here; with open_ false, tick does it.
            state("input", "lost", "no-server");
        } else {
            state("input", "rebuilding", "capture-lost");
            tryInput();
        }
        return;
    }
    if (notice.fault == audio::Fault::NoServer) {
        state("system", "lost", "no-server");
    } else {
        state("system", "rebuilding", "capture-lost");
        trySystem();
    }
}

// Idle, and whether a sound server answers: nothing else tells the page's
// own audio (the generator) that the server went away or came back.
void Helper::stateIdle() { state("none", "idle", backend_->serverName().empty() ? "no-server" : ""); }

void Helper::onDevicesChanged() {
    const auto list = emitDevices(false);
    if (choice_ == Choice::None) stateIdle();
    if (!fallback_) return;
    const bool back = std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.uid == inputUid_; });
    if (!back) return;
    log("  > input device back: " + uidText(inputUid_));
    tryInput();
}

void Helper::onBlock(const audio::Block& block) { writer_.write(block); }

void Helper::wake() {
    if (hooks_.wake) hooks_.wake();
}

void Helper::shutdown(int status) {
    // Capture closes before the lines are drained, and the exit hook comes last with the status.
    // That hook is called without a test, so it must be set.
    backend_->close();
    open_ = false;
    drainLines(200);
    hooks_.exit(status);
}

}  // namespace sonvane
