// Measures one sonvane run against the current PulseAudio server: it starts
// the helper, plays silence with a one-sample click every 250 ms into the
// default sink, and reports the helper's CPU use and the delay from each
// click's write time to its arrival on the helper's standard output (an upper
// bound: it includes the player's own buffer of about 20 ms), and from its
// nominal play time (write time + the playback latency then; a null sink
// renders ahead of that time, so this one can be below zero).
//   helper-capture-probe <sonvane> <rate> <seconds>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

// Field 2 of the stat line is the program name in parentheses, which may itself hold spaces or
// ")", so the split starts after the last ")". The text from there begins with field 3, hence the
// loop's start; fields 14 and 15 are user and system time in clock ticks. With 100 ticks a second,
// 150 and 50 give 2.0 s.
static double cpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    std::istringstream in(s.substr(s.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <sonvane> <rate> <seconds>\n", argv[0]);
        return 2;
    }
    const unsigned rate = static_cast<unsigned>(std::atoi(argv[2]));
    const double seconds = std::atof(argv[3]);

    int out[2];
    if (pipe(out)) return 1;
    int in[2];
    if (pipe(in)) return 1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        close(out[0]);
        // If the child kept this copy of its own input's write end, it could not see end of file
        // there when the probe closes its end.
        close(in[1]);
        execl(argv[1], argv[1], static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stdio buffers copied from the parent; it is reached
        // only when execl fails.
        _exit(127);
    }
    // With this copy left open, the reader's read would never return 0 after the helper ends, and
    // the join at the end would hang.
    close(out[1]);
    close(in[0]);

    std::mutex m;
    // Hands one click at a time from the main thread to the reader: the main thread stores both
    // times and then sets it, and the reader clears it on the first loud sample.
    std::atomic<bool> armed{false};
    Clock::time_point expected, written;
    std::vector<double> delays, fromWrite;
    std::atomic<long long> bytes{0};
    std::thread reader([&] {
        std::vector<char> buf(1 << 16);
        std::size_t carry = 0;
        for (;;) {
            // A read may end inside a float, so up to 3 bytes are carried over. With 10 bytes in
            // hand, `whole` is 8 and the last 2 move to the front for the next read to complete.
            ssize_t n = read(out[0], buf.data() + carry, buf.size() - carry);
            if (n <= 0) break;
            const auto now = Clock::now();
            bytes += n;
            const std::size_t have = carry + static_cast<std::size_t>(n);
            const std::size_t whole = have / 4 * 4;
            if (armed) {
                const float* v = reinterpret_cast<const float*>(buf.data());
                // The click is 1.0 on both sides, so 0.5 tells it from silence. Leaving at the
                // first hit counts a click once, and all samples of one read share the time taken
                // just after it.
                for (std::size_t i = 0; i < whole / 4; ++i)
                    if (std::fabs(v[i]) > 0.5f) {
                        std::lock_guard g(m);
                        delays.push_back(std::chrono::duration<double, std::milli>(now - expected).count());
                        fromWrite.push_back(std::chrono::duration<double, std::milli>(now - written).count());
                        armed = false;
                        break;
                    }
            }
            carry = have - whole;
            std::copy(buf.begin() + static_cast<long>(whole), buf.begin() + static_cast<long>(have), buf.begin());
        }
    });

    // Wait until samples flow.
    for (int i = 0; i < 500 && bytes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 2};
    const std::uint32_t chunkFrames = rate / 200;  // 5 ms
    // The target length is four chunks of 8-byte stereo frames: at 48000 Hz a chunk is 240 frames,
    // so 7680 bytes or 20 ms. The -1 values leave the other limits to the server.
    pa_buffer_attr attr{static_cast<std::uint32_t>(-1), chunkFrames * 8 * 4, static_cast<std::uint32_t>(-1),
                        static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
    int error = 0;
    pa_simple* play = pa_simple_new(nullptr, "helper-capture-probe", PA_STREAM_PLAYBACK, nullptr, "clicks", &spec,
                                    nullptr, &attr, &error);
    if (!play) {
        std::fprintf(stderr, "playback: %s\n", pa_strerror(error));
        kill(pid, SIGTERM);
        return 1;
    }
    std::vector<float> silence(chunkFrames * 2, 0.0f), click = silence;
    click[0] = click[1] = 1.0f;

    const double cpu0 = cpuSeconds(pid);
    const auto t0 = Clock::now();
    long chunk = 0, missed = 0;
    // Nothing sleeps here: once the playback buffer is full, the blocking write sets the pace at
    // about one 5 ms chunk per turn.
    while (Clock::now() - t0 < std::chrono::duration<double>(seconds)) {
        // Clicks fall on chunks 25, 75, 125 and so on, 50 chunks or 250 ms apart. A flag still set
        // when the next one is due means the earlier click was not seen.
        if (chunk % 50 == 25 && armed) {  // the last click never arrived
            armed = false;
            ++missed;
        }
        const bool mark = chunk % 50 == 25;
        if (mark) {
            pa_usec_t latency = pa_simple_get_latency(play, &error);
            {
                std::lock_guard g(m);
                written = Clock::now();
                expected = written + std::chrono::microseconds(latency);
            }
            // Set after both times are stored and before the click is written, so the reader can
            // neither use old times nor meet the click while disarmed.
            armed = true;
        }
        pa_simple_write(play, (mark ? click : silence).data(), silence.size() * 4, &error);
        ++chunk;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    // Read while the helper still exists: its /proc entry is gone once waitpid has collected it.
    const double cpu = cpuSeconds(pid) - cpu0;
    pa_simple_free(play);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(in[1]);
    // The reader stops when the helper's exit closes the pipe, so the join follows the kill and
    // the wait. After it, the delay lists can be used without the lock.
    reader.join();

    std::sort(delays.begin(), delays.end());
    std::sort(fromWrite.begin(), fromWrite.end());
    // Takes the value at index p times the size, capped at the last one: of 40 sorted delays, 0.5
    // picks index 20 and 0.99 picks index 39. An empty list gives NAN.
    auto pct = [](const std::vector<double>& d, double p) {
        return d.empty() ? NAN : d[std::min(d.size() - 1, static_cast<std::size_t>(p * static_cast<double>(d.size())))];
    };
    std::printf("rate %6u Hz: cpu %.2f %% of one core over %.1f s (%.0f bytes/s on stdout)\n", rate, 100.0 * cpu / wall,
                wall, static_cast<double>(bytes) / wall);
    std::printf("  delay from write:     median %5.1f ms, p99 %5.1f ms (%zu clicks, %ld missed)\n", pct(fromWrite, 0.5),
                pct(fromWrite, 0.99), fromWrite.size(), missed);
    std::printf("  delay from play time: median %5.1f ms, p99 %5.1f ms\n", pct(delays, 0.5), pct(delays, 0.99));
    return 0;
}
