#include "core/supervision/helper_relay.hpp"

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/posix_io.hpp"
#include "common/utf8.hpp"
#include "core/supervision/capture_state.hpp"
#include "core/supervision/line_splitter.hpp"
#include "core/bridge/stereo_frames.hpp"

namespace tracelux {

namespace {

constexpr std::string_view kDevicesPrefix = "@DEVICES ";
constexpr std::string_view kFormatPrefix = "@FORMAT ";
constexpr std::string_view kStatePrefix = "@STATE ";
constexpr std::string_view kPongPrefix = "@PONG ";

}  // namespace

std::optional<std::string> tapFormatPayload(std::string_view json) {
    const nlohmann::json f = nlohmann::json::parse(json, nullptr, false);
    if (f.is_discarded() || !f.is_object()) return std::nullopt;
    const auto rate = f.find("rate");
    const auto channels = f.find("channels");
    if (rate == f.end() || channels == f.end() || !rate->is_number() || !channels->is_number()) return std::nullopt;
    const double r = rate->get<double>(), c = channels->get<double>();
    if (!(r >= 1000 && r <= 1000000) || r != static_cast<double>(static_cast<long>(r))) return std::nullopt;
    if (!(c >= 1 && c <= 64) || c != static_cast<double>(static_cast<long>(c))) return std::nullopt;
    return nlohmann::json{{"rate", static_cast<long>(r)}, {"channels", static_cast<long>(c)}}.dump();
}

std::string droppedLineNote(std::size_t bytes) {
    return "  ! a line of " + std::to_string(bytes) + " bytes was dropped: log lines are kept to 1 MB";
}

bool relayHelperLine(std::string_view raw, EventSink& events, HelperLog& log, int echoFd) {
    if (raw.size() > HELPER_LOG_LINE_MAX_BYTES && !raw.starts_with(kDevicesPrefix))
        return relayHelperLine(droppedLineNote(raw.size()), events, log, echoFd);
    std::string repaired;
    std::string_view line = raw;
    if (!utf8::isValid(raw)) {
        repaired = utf8::repair(raw);
        line = repaired;
    }
    if (line.starts_with(kDevicesPrefix)) {
        const std::string rest(line.substr(kDevicesPrefix.size()));
        events.emit("tap-devices", nlohmann::json(rest).dump());
        return true;
    }
    if (line.starts_with(kFormatPrefix)) {
        if (auto payload = tapFormatPayload(line.substr(kFormatPrefix.size()))) {
            events.emit("tap-format", std::move(*payload));
            return true;
        }
        // A malformed format line is kept as a log line, for bug reports.
    }
    if (line.starts_with(kStatePrefix)) {
        if (auto state = parseCaptureState(line.substr(kStatePrefix.size())))
            events.emit("tap-state", captureStateJson(*state));
    }
    if (line.starts_with(kPongPrefix) || line == "@PONG") return true;
    auto admitted = log.admit(boundedLogLine(line));
    if (!admitted) return true;
    std::string kept = std::move(*admitted);
    std::string echo;
    echo.reserve(6 + kept.size());
    echo.append("[tap] ").append(kept);
    writeDiagnosticLine(echoFd, echo);
    log.append(std::move(kept));
    return true;
}

void sampleRelay(int fd, pid_t pid, EventSink& events, HelperActivity* activity) {
    try {
        auto reader = std::make_unique<StereoFrameReader>();
        for (;;) {
            auto space = reader->readSpace();
            const ssize_t n = posix::readSome(fd, space.data(), space.size());
            if (n <= 0) break;
            if (activity) activity->sawFrames();
            if (reader->commit(static_cast<std::size_t>(n)) == 0) continue;
            try {
                events.emitFrames(reader->frames());
            } catch (...) {
                // A failed delivery loses these frames only; keep reading.
            }
        }
    } catch (...) {
    }
    // Reap the helper so no finished process is left behind.
    if (pid > 0) posix::waitForChild(pid);
    ::close(fd);
}

void lineRelay(int fd, EventSink& events, HelperLog& log, int echoFd, HelperActivity* activity) {
    try {
        LineSplitter splitter(HELPER_LINE_MAX_BYTES);
        auto onLine = [&](std::string_view line) {
            if (activity) activity->sawLine();
            try {
                return relayHelperLine(line, events, log, echoFd);
            } catch (...) {
                return true;  // an emit that failed; the next line goes on
            }
        };
        auto onDropped = [&](std::size_t bytes) { onLine(droppedLineNote(bytes)); };
        char buf[8192];
        for (;;) {
            const ssize_t n = posix::readSome(fd, buf, sizeof buf);
            if (n < 0) break;
            if (n == 0) {
                splitter.finish(onLine, onDropped);
                break;
            }
            if (!splitter.feed(std::string_view(buf, static_cast<std::size_t>(n)), onLine, onDropped)) break;
        }
    } catch (...) {
    }
    ::close(fd);
}

}  // namespace tracelux
