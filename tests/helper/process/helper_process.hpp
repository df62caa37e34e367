// The helper as a child process with its three standard streams on pipes:
// stderr lines and stdout bytes are collected by two reader threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <atomic>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sonvane::testing {

using namespace std::chrono_literals;

class HelperProcess {
public:
    // Starts `exe` with `env` added to this process's environment. With
    // `viaMiddle`, a short-lived middle process starts it and stays its parent
    // until `endMiddle` (for tests of a vanished parent).
    // Without `readStdout`, nothing reads the helper's standard output.
    HelperProcess(const std::string& exe, const std::map<std::string, std::string>& env, bool viaMiddle = false,
                  bool readStdout = true, const std::vector<std::string>& args = {}) {
        int in[2], out[2], err[2], pidPipe[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) || pipe2(pidPipe, O_CLOEXEC)) return;
        pid_t first = fork();
        if (first == 0) {
            auto exec = [&] {
                dup2(in[0], 0);
                dup2(out[1], 1);
                dup2(err[1], 2);
                signal(SIGPIPE, SIG_DFL);
                for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
                std::vector<char*> argv{const_cast<char*>(exe.c_str())};
                for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
                argv.push_back(nullptr);
                execv(exe.c_str(), argv.data());
                _exit(127);
            };
            if (!viaMiddle) exec();
            pid_t helper = fork();
            if (helper == 0) exec();
            (void)!write(pidPipe[1], &helper, sizeof helper);
            for (;;) pause();  // until endMiddle
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        close(pidPipe[1]);
        inFd_ = in[1];
        outFd_ = out[0];
        if (viaMiddle) {
            middle_ = first;
            (void)!read(pidPipe[0], &pid_, sizeof pid_);
        } else {
            pid_ = first;
        }
        close(pidPipe[0]);
        errThread_ = std::thread([this, fd = err[0]] { readLines(fd); });
        if (readStdout) outThread_ = std::thread([this] { readSamples(); });
    }

    ~HelperProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitExit(10s);
        }
        endMiddle();
        if (writer_.joinable()) writer_.join();
        closeStdin();
        errThread_.join();
        if (outThread_.joinable()) outThread_.join();
        if (outFd_ >= 0) close(outFd_);
    }

    pid_t pid() const { return pid_; }

    // A number from /proc/<pid>/status ("VmHWM", in kB); -1 when unreadable.
    long statusKb(const std::string& field) const {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(f, line);)
            if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
        return -1;
    }

    // Waits until the helper has started: its command reader begins after the
    // start-up's lines are written, so the answer to a PING comes after them.
    bool started(std::chrono::milliseconds timeout = 20s) { return ping("started", timeout); }
    // A PING round trip: the helper runs and its standard error flows.
    bool ping(const std::string& token, std::chrono::milliseconds timeout = 20s) {
        const auto from = lines().size();
        send("PING " + token);
        return waitLine("@PONG " + token, timeout, from).has_value();
    }

    void send(const std::string& line) {
        std::string text = line + "\n";
        (void)!write(inFd_, text.data(), text.size());
    }
    // Writes all of `bytes` (from a thread of its own, so a helper that reads
    // slowly cannot stall the test).
    void sendRaw(std::string bytes) {
        signal(SIGPIPE, SIG_IGN);  // a helper that has gone shows as EPIPE
        if (writer_.joinable()) writer_.join();
        {
            std::lock_guard lock(m_);
            rawSent_ = false;
        }
        writer_ = std::thread([this, fd = inFd_, b = std::move(bytes)] {
            std::size_t at = 0;
            while (at < b.size()) {
                ssize_t n = write(fd, b.data() + at, b.size() - at);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            std::lock_guard lock(m_);
            rawSent_ = true;
            cv_.notify_all();
        });
    }
    // Waits until the helper has taken all of sendRaw's bytes into its reader
    // (or the write failed).
    bool waitRawSent(std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, timeout, [&] { return rawSent_; });
    }
    // Without readStdout: waits until the pipe to standard output has filled
    // and takes no more (its content unchanged for 300 ms), so that the
    // helper's sample writer is blocked in a write.
    bool waitStdoutFull(std::chrono::milliseconds timeout = 20s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        auto since = std::chrono::steady_clock::now();
        int last = -1;
        for (;;) {
            int queued = 0;
            if (ioctl(outFd_, FIONREAD, &queued) != 0) return false;
            const auto now = std::chrono::steady_clock::now();
            if (queued != last) {
                last = queued;
                since = now;
            } else if (queued > 0 && now - since >= 300ms) {
                return true;
            }
            if (now >= until) return false;
            std::this_thread::sleep_for(10ms);
        }
    }
    void closeStdin() {
        if (inFd_ >= 0) close(inFd_);
        inFd_ = -1;
    }
    // Stops reading standard output and closes its read end.
    void closeStdout() {
        stopOut_ = true;
        if (outThread_.joinable()) outThread_.join();
        close(outFd_);
        outFd_ = -1;
    }
    void endMiddle() {
        if (middle_ > 0) {
            kill(middle_, SIGKILL);
            waitpid(middle_, nullptr, 0);
            middle_ = 0;
        }
    }

    // Waits until a line satisfies `pred`, counting from line `from`. Gives its
    // index.
    std::optional<std::size_t> waitLine(const std::function<bool(const std::string&)>& pred,
                                        std::chrono::milliseconds timeout = 20s, std::size_t from = 0) {
        std::unique_lock lock(m_);
        std::optional<std::size_t> found;
        cv_.wait_for(lock, timeout, [&] {
            for (std::size_t i = from; i < lines_.size(); ++i)
                if (pred(lines_[i])) return (found = i).has_value();
            return errClosed_;
        });
        return found;
    }
    std::optional<std::size_t> waitLine(const std::string& exact, std::chrono::milliseconds timeout = 20s,
                                        std::size_t from = 0) {
        return waitLine([&](const std::string& l) { return l == exact; }, timeout, from);
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_);
        return lines_;
    }
    // Waits until standard error has closed (the process has ended).
    bool waitErrClosed(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, timeout, [&] { return errClosed_; });
    }

    std::size_t sampleBytes() {
        std::lock_guard lock(m_);
        return bytes_.size();
    }
    // The whole floats received from byte `from` on.
    std::vector<float> samples(std::size_t from = 0) {
        std::lock_guard lock(m_);
        if (from > bytes_.size()) from = bytes_.size();
        std::vector<float> v((bytes_.size() - from) / 4);
        std::memcpy(v.data(), bytes_.data() + from, v.size() * 4);
        return v;
    }
    // Waits until at least `n` bytes have arrived.
    bool waitBytes(std::size_t n, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, timeout, [&] { return bytes_.size() >= n; });
    }

    // Waits until no byte has arrived on standard output for `quiet`.
    bool waitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(m_);
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto seen = bytes_.size();
            if (!cv_.wait_for(lock, quiet, [&] { return bytes_.size() != seen; })) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
        }
    }

    // Waits for the exit; gives the wait status, or nothing on timeout.
    std::optional<int> waitExit(std::chrono::milliseconds timeout) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return status;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

private:
    void readLines(int fd) {
        std::string pending;
        char buf[4096];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::lock_guard lock(m_);
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (std::size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1)
                lines_.push_back(pending.substr(start, lf - start));
            pending.erase(0, start);
            cv_.notify_all();
        }
        close(fd);
        std::lock_guard lock(m_);
        if (!pending.empty()) lines_.push_back(pending);
        errClosed_ = true;
        cv_.notify_all();
    }
    void readSamples() {
        char buf[65536];
        while (!stopOut_) {
            pollfd p{outFd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = read(outFd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::lock_guard lock(m_);
            bytes_.insert(bytes_.end(), buf, buf + n);
            cv_.notify_all();
        }
    }

    pid_t pid_ = -1, middle_ = 0;
    bool exited_ = false;
    int inFd_ = -1, outFd_ = -1;
    std::atomic<bool> stopOut_{false};
    std::thread errThread_, outThread_, writer_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::vector<char> bytes_;
    bool errClosed_ = false;
    bool rawSent_ = true;
};

inline bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

// The "at" of a "@FORMAT " line.
inline std::uint64_t cutAt(const std::string& line) {
    const auto p = line.find("\"at\":");
    return p == std::string::npos ? UINT64_MAX : std::stoull(line.substr(p + 5));
}

inline bool isState(const std::string& line, const std::string& route, const std::string& state,
                    const std::string& reason = "") {
    return line == "@STATE {\"reason\":\"" + reason + "\",\"route\":\"" + route + "\",\"state\":\"" + state + "\"}";
}

}  // namespace sonvane::testing
