#include "core/supervision/helper_relay.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/helper_protocol.hpp"
#include "common/posix_io.hpp"
#include "common/utf8.hpp"
#include "core/supervision/capture_state.hpp"
#include "core/supervision/line_splitter.hpp"
#include "core/bridge/frame_cutter.hpp"
#include "core/bridge/stereo_frames.hpp"

namespace tracelux {

std::string droppedLineNote(std::size_t bytes) {
    return "  ! a line of " + std::to_string(bytes) + " bytes was dropped: log lines are kept to 1 MB";
}

bool relayHelperLine(std::string_view raw, EventSink& events, HelperLog& log, int echoFd, FrameCutter* cuts) {
    if (raw.size() > HELPER_LOG_LINE_MAX_BYTES && protocol::classifyLine(raw).kind != protocol::LineKind::Devices)
        return relayHelperLine(droppedLineNote(raw.size()), events, log, echoFd, cuts);
    std::string repaired;
    std::string_view line = raw;
    if (!utf8::isValid(raw)) {
        repaired = utf8::repair(raw);
        line = repaired;
    }
    const protocol::Line read = protocol::classifyLine(line);
    switch (read.kind) {
        case protocol::LineKind::Devices:
            // The page's parser reads the list: it goes on as JSON text.
            events.emit("helper-devices", nlohmann::json(std::string(read.payload)).dump());
            return true;
        case protocol::LineKind::Format:
            if (auto format = protocol::parseFormat(read.payload)) {
                if (cuts) cuts->announce({format->rate, format->channels}, format->at);
                // What the frames hold, for the page's device line ("3/4"); the
                // frames themselves are cut by the stream, exactly.
                format->at.reset();
                events.emit("helper-format", protocol::formatJson(*format));
                return true;
            }
            break;  // a malformed format line is kept as a log line, for bug reports
        case protocol::LineKind::State:
            if (auto state = protocol::parseState(read.payload)) events.emit("helper-state", captureStateJson(*state));
            break;  // and kept in the log
        case protocol::LineKind::Pong: return true;
        case protocol::LineKind::Server:
            if (auto name = protocol::parseServer(read.payload)) {
                log.setServer(boundedLogLine(*name));
                return true;
            }
            break;  // anything else is kept as a log line
        case protocol::LineKind::Log: break;
    }
    auto admitted = log.admit(boundedLogLine(line));
    if (!admitted) return true;
    std::string kept = std::move(*admitted);
    std::string echo;
    echo.reserve(9 + kept.size());
    echo.append("[helper] ").append(kept);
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
        // The poll waits no longer than the frames held for their batch.
        auto timeout = [&]() -> int {
            const auto due = events.framesDue();
            if (!due) return -1;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
            return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        };
        while (fds[0].fd >= 0 || fds[1].fd >= 0) {
            const int ready = ::poll(fds, 2, timeout());
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            events.flushDueFrames(false);
            if (ready == 0) continue;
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
                cuts.pass(
                    frames->frames(), [&](std::span<const unsigned char> run) { events.emitFrames(run); },
                    [&](StreamFormat format) { events.emitCut(format); });
            } catch (...) {
                // A failed delivery loses these frames only; keep reading.
            }
        }
        events.flushDueFrames(true);  // the last frames of this helper go on now
    } catch (...) {
    }
    // Reap the helper so no finished process is left behind.
    if (pid > 0) posix::waitForChild(pid);
    ::close(outFd);
    ::close(errFd);
}

}  // namespace tracelux
