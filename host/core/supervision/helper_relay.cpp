#include "core/supervision/helper_relay.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/posix_io.hpp"
#include "common/utf8.hpp"
#include "core/supervision/capture_state.hpp"
#include "core/supervision/line_splitter.hpp"
#include "core/bridge/frame_cutter.hpp"
#include "core/bridge/stereo_frames.hpp"

namespace tracelux {

namespace {

constexpr std::string_view kDevicesPrefix = "@DEVICES ";
constexpr std::string_view kFormatPrefix = "@FORMAT ";
constexpr std::string_view kStatePrefix = "@STATE ";
constexpr std::string_view kPongPrefix = "@PONG ";
constexpr std::string_view kServerPrefix = "@SERVER ";

}  // namespace

std::optional<FormatLine> parseFormatLine(std::string_view json) {
    const nlohmann::json f = nlohmann::json::parse(json, nullptr, false);
    if (f.is_discarded() || !f.is_object()) return std::nullopt;
    const auto rate = f.find("rate");
    const auto channels = f.find("channels");
    if (rate == f.end() || channels == f.end() || !rate->is_number() || !channels->is_number()) return std::nullopt;
    const double r = rate->get<double>(), c = channels->get<double>();
    if (!(r >= 1000 && r <= 1000000) || r != static_cast<double>(static_cast<long>(r))) return std::nullopt;
    if (!(c >= 1 && c <= 64) || c != static_cast<double>(static_cast<long>(c))) return std::nullopt;
    FormatLine line{{static_cast<int>(r), static_cast<int>(c)}, std::nullopt};
    if (const auto at = f.find("at"); at != f.end()) {
        if (!at->is_number_unsigned()) return std::nullopt;
        line.at = at->get<std::uint64_t>();
    }
    return line;
}

std::string droppedLineNote(std::size_t bytes) {
    return "  ! a line of " + std::to_string(bytes) + " bytes was dropped: log lines are kept to 1 MB";
}

bool relayHelperLine(std::string_view raw, EventSink& events, HelperLog& log, int echoFd, FrameCutter* cuts) {
    if (raw.size() > HELPER_LOG_LINE_MAX_BYTES && !raw.starts_with(kDevicesPrefix))
        return relayHelperLine(droppedLineNote(raw.size()), events, log, echoFd, cuts);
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
        if (auto format = parseFormatLine(line.substr(kFormatPrefix.size()))) {
            if (cuts) cuts->announce(format->format, format->at);
            return true;
        }
        // A malformed format line is kept as a log line, for bug reports.
    }
    if (line.starts_with(kStatePrefix)) {
        if (auto state = parseCaptureState(line.substr(kStatePrefix.size())))
            events.emit("tap-state", captureStateJson(*state));
    }
    if (line.starts_with(kPongPrefix) || line == "@PONG") return true;
    if (line.starts_with(kServerPrefix)) {
        const auto name = nlohmann::json::parse(line.substr(kServerPrefix.size()), nullptr, false);
        if (name.is_string()) {
            log.setServer(boundedLogLine(name.get<std::string>()));
            return true;
        }
        // Anything else is kept as a log line.
    }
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

void helperRelay(int outFd, int errFd, pid_t pid, EventSink& events, HelperLog& log, int echoFd,
                 HelperActivity* activity) {
    try {
        auto frames = std::make_unique<StereoFrameReader>();
        FrameCutter cuts;
        LineSplitter splitter(HELPER_LINE_MAX_BYTES);
        auto onLine = [&](std::string_view line) {
            if (activity) activity->sawLine();
            try {
                relayHelperLine(line, events, log, echoFd, &cuts);
            } catch (...) {
                // an emit that failed; the next line goes on
            }
            return true;
        };
        auto onDropped = [&](std::size_t bytes) { onLine(droppedLineNote(bytes)); };
        ::fcntl(errFd, F_SETFL, ::fcntl(errFd, F_GETFL) | O_NONBLOCK);
        char lines[8192];
        // Reads whatever waits on standard error; false once it has ended.
        auto readLines = [&]() {
            for (;;) {
                const ssize_t n = ::read(errFd, lines, sizeof lines);
                if (n > 0) {
                    splitter.feed(std::string_view(lines, static_cast<std::size_t>(n)), onLine, onDropped);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
                splitter.finish(onLine, onDropped);
                return false;
            }
        };
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        while (fds[0].fd >= 0 || fds[1].fd >= 0) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            std::size_t got = 0;
            if (fds[0].fd >= 0 && fds[0].revents) {
                auto space = frames->readSpace();
                const ssize_t n = posix::readSome(outFd, space.data(), space.size());
                if (n <= 0) {
                    fds[0].fd = -1;
                } else {
                    if (activity) activity->sawFrames();
                    got = frames->commit(static_cast<std::size_t>(n));
                }
            }
            // The helper writes a format line before the frame it cuts at, so
            // every cut among the frames just read is on standard error now.
            if (fds[1].fd >= 0 && (fds[1].revents || got) && !readLines()) fds[1].fd = -1;
            if (got == 0) continue;
            try {
                cuts.pass(frames->frames(), [&](std::span<const unsigned char> run) { events.emitFrames(run); },
                          [&](StreamFormat format) { events.emitCut(format); });
            } catch (...) {
                // A failed delivery loses these frames only; keep reading.
            }
        }
    } catch (...) {
    }
    // Reap the helper so no finished process is left behind.
    if (pid > 0) posix::waitForChild(pid);
    ::close(outFd);
    ::close(errFd);
}

}  // namespace tracelux
