// Stands in for the capture helper in the host's process tests. Takes no
// arguments, like the helper; the environment variable HELPER_STANDIN picks
// what it does:
//   script   samples on stdout in uneven writes, log and device lines on stderr, exit 3
//   stdin    reads stdin to its end, then writes "stdin <count> <hex bytes>" on stderr
//   exit     exits at once with status 0
//   crash    writes one line on stderr, then aborts
//   signals  writes "sigpipe=<default|other> mask=<empty|blocked>" on stderr
//   echo     echoes each stdin line on stderr as "got <line>", until stdin ends
//   deaf     writes "deaf" on stderr, then never reads stdin; with
//            HELPER_STANDIN_PIPE_BYTES its stdin pipe first shrinks to that
//            size (at least a page), so that a writer fills it soon
//   flood    writes HELPER_STANDIN_BYTES bytes of a counting float sequence
//   paced    a device-like stream for benchmarks: from the first stdin line
//            starting "PROBE", HELPER_STANDIN_RATE stereo frames per second in
//            10 ms blocks for HELPER_STANDIN_SECONDS seconds, every value the
//            write's time code ((wall clock in 0.1 ms) mod 2^24); each stdin
//            line is echoed on stderr with " written=<values so far>"
//   cuts     frames whose left value is their index from 0 and right its
//            negative, in odd writes, with format lines as the helper writes
//            them: at 0 (48000 Hz), at 1000 (44100 Hz, written long before)
//            and at 2500 (96000 Hz, written just before a write that holds
//            frames 2490 to 2509); 3000 frames in all, then exit
//   pattern  as paced, but frame k (counted from 0) holds left (k mod 2^22) +
//            0.25 and right -((k mod 2^22) + 0.75), on the wire right first,
//            and each block goes out in writes of odd sizes that cut values
//            and frames (1, 3, 4101, 7 and 2053 bytes, then the rest); every
//            2 s a format line cuts the stream at the next block's first
//            frame, and k counts from 0 again there
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <time.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#include <cerrno>

namespace {

void writeAll(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0) std::_Exit(90);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void say(const std::string& s) { writeAll(2, s.data(), s.size()); }

void gap() { ::usleep(20000); }

std::string floatsLe(std::initializer_list<float> values) {
    std::string out;
    for (float v : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
    }
    return out;
}

int script() {
    const std::string s = floatsLe({0.5f, -0.25f, 1.0f, 2.0f, 1e-7f, -3.0f});
    // Cut inside values, with pauses so the reads do not merge.
    writeAll(1, s.data(), 8);
    gap();
    writeAll(1, s.data() + 8, 3);
    gap();
    writeAll(1, s.data() + 11, 6);
    gap();
    writeAll(1, s.data() + 17, s.size() - 17);
    say("  > standin up\r\n");
    say("@DEVICES [{\"uid\":\"in-1\",\"name\":\"Mic \\\"A\\\"\",\"ch\":2,\"default\":true}]\n");
    say("\n");
    say("@DEVICES\n");
    say("last words");
    return 3;
}

int readStdin() {
    std::string got;
    char buf[256];
    for (;;) {
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0) return 91;
        if (n == 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    std::string line = "stdin " + std::to_string(got.size()) + " ";
    char hex[3];
    for (unsigned char c : got) {
        std::snprintf(hex, sizeof hex, "%02x", c);
        line += hex;
    }
    say(line + "\n");
    return 0;
}

int signals() {
    struct sigaction sa;
    sigaction(SIGPIPE, nullptr, &sa);
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    bool blocked = false;
    for (int s = 1; s < 32; ++s) blocked = blocked || sigismember(&mask, s) == 1;
    say(std::string("sigpipe=") + (sa.sa_handler == SIG_DFL ? "default" : "other") +
        " mask=" + (blocked ? "blocked" : "empty") + "\n");
    return 0;
}

// Value i of the stream is the float i; writes come in uneven sizes so that
// reads end inside values.
int flood() {
    const char* env = std::getenv("HELPER_STANDIN_BYTES");
    const std::uint64_t total = env ? std::strtoull(env, nullptr, 10) : 0;
    std::string chunk;
    std::uint64_t pos = 0;
    for (std::uint64_t turn = 1; pos < total; ++turn) {
        const std::uint64_t n = std::min<std::uint64_t>(total - pos, 1 + (turn * 2654435761u) % 6000);
        chunk.clear();
        for (std::uint64_t k = pos; k < pos + n; ++k) {
            const float v = static_cast<float>(k / 4);
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            chunk.push_back(static_cast<char>(bits >> (8 * (k % 4))));
        }
        writeAll(1, chunk.data(), chunk.size());
        pos += n;
    }
    return 0;
}

int cuts() {
    auto frames = [](std::uint32_t from, std::uint32_t to) {
        std::string out;
        for (std::uint32_t k = from; k < to; ++k) out += floatsLe({-static_cast<float>(k), static_cast<float>(k)});
        return out;
    };
    say("@FORMAT {\"rate\":48000,\"channels\":2,\"at\":0}\n");
    const std::string a = frames(0, 600);
    writeAll(1, a.data(), 1001);
    gap();
    say("@FORMAT {\"rate\":44100,\"channels\":2,\"at\":1000}\n");
    writeAll(1, a.data() + 1001, a.size() - 1001);
    gap();
    const std::string b = frames(600, 2490);
    writeAll(1, b.data(), 3203);
    gap();
    writeAll(1, b.data() + 3203, b.size() - 3203);
    gap();
    say("@FORMAT {\"rate\":96000,\"channels\":2,\"at\":2500}\n");
    const std::string c = frames(2490, 3000);
    writeAll(1, c.data(), 160);
    writeAll(1, c.data() + 160, c.size() - 160);
    return 0;
}

int paced(bool pattern) {
    const char* r = std::getenv("HELPER_STANDIN_RATE");
    const char* d = std::getenv("HELPER_STANDIN_SECONDS");
    const long rate = r ? std::atol(r) : 48000;
    const long seconds = d ? std::atol(d) : 10;
    std::atomic<bool> go{false};
    std::atomic<std::uint64_t> written{0};
    std::thread reader([&] {
        std::string pending;
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) std::_Exit(0);  // the host has gone
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t lf;
            while ((lf = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, lf);
                pending.erase(0, lf + 1);
                if (line.rfind("PROBE", 0) == 0) go = true;
                say(line + " written=" + std::to_string(written.load()) + "\n");
            }
        }
    });
    reader.detach();
    while (!go) ::usleep(10000);

    const std::size_t values = static_cast<std::size_t>(rate / 100) * 2;
    std::vector<unsigned char> block(values * 4);
    std::uint64_t cutAt = 0;  // the frame of the newest format line
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long cycle = 0; cycle < seconds * 100; ++cycle) {
        next.tv_nsec += 10'000'000;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            next.tv_sec += 1;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        const std::uint64_t tenthMs =
            static_cast<std::uint64_t>(now.tv_sec) * 10000 + static_cast<std::uint64_t>(now.tv_nsec) / 100000;
        const float code = static_cast<float>(tenthMs % 16777216u);
        auto put = [&](std::size_t i, float v) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            for (int b = 0; b < 4; ++b) block[i * 4 + b] = static_cast<unsigned char>(bits >> (8 * b));
        };
        if (!pattern) {
            for (std::size_t i = 0; i < values; ++i) put(i, code);
            writeAll(1, block.data(), block.size());
        } else {
            if (cycle % 200 == 0) {
                cutAt = written / 2;
                say("@FORMAT {\"rate\":" + std::to_string(rate) + ",\"channels\":2,\"at\":" + std::to_string(cutAt) +
                    "}\n");
            }
            const std::uint64_t first = written / 2 - cutAt;
            for (std::size_t f = 0; f < values / 2; ++f) {
                const float k = static_cast<float>((first + f) % 4194304u);
                put(2 * f, -(k + 0.75f));
                put(2 * f + 1, k + 0.25f);
            }
            std::size_t at = 0;
            for (std::size_t piece : {1, 3, 4101, 7, 2053}) {
                piece = std::min(piece, block.size() - at);
                writeAll(1, block.data() + at, piece);
                at += piece;
                ::usleep(200);  // so that the host's reads see the cuts
            }
            writeAll(1, block.data() + at, block.size() - at);
        }
        written += values;
    }
    for (;;) ::pause();
}

}  // namespace

int main() {
    const char* mode = std::getenv("HELPER_STANDIN");
    const std::string m = mode ? mode : "";
    if (m == "script") return script();
    if (m == "stdin") return readStdin();
    if (m == "exit") return 0;
    if (m == "crash") {
        say("about to crash\n");
        std::abort();
    }
    if (m == "signals") return signals();
    if (m == "flood") return flood();
    if (m == "cuts") return cuts();
    if (m == "echo") {
        std::string pending;
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) return 0;
            pending.append(buf, static_cast<std::size_t>(n));
            for (std::size_t lf; (lf = pending.find('\n')) != std::string::npos; pending.erase(0, lf + 1))
                say("got " + pending.substr(0, lf) + "\n");
        }
    }
    if (m == "deaf") {
        if (const char* b = std::getenv("HELPER_STANDIN_PIPE_BYTES")) ::fcntl(0, F_SETPIPE_SZ, std::atoi(b));
        say("deaf\n");
        for (;;) ::pause();
    }
    if (m == "paced") return paced(false);
    if (m == "pattern") return paced(true);
    say("unknown standin mode\n");
    return 2;
}
