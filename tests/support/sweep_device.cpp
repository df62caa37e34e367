// A bench device for tests, on a sound server: records a source (a test
// server's output monitor), passes both channels through a known linear
// filter (2nd-order Butterworth high-pass at 50 Hz, 1st-order low-pass at
// 12 kHz, both bilinear with the corner pre-warped, and -3 dB), then through
// the memoryless curve y = x + a2 x^2 + a3 x^3, delays the result by a whole
// number of samples and plays it into a sink whose monitor is an input.
// tests/support/sweep_device.mjs holds the same device in closed form.
//
//   sweep_device --source out.monitor --sink feed [--delay N] [--rate 48000]
//                [--a2 A] [--a3 A] [--drive G] [--silent] [--play-rate R]
//                [--seconds S] [--queue-ms MS]
//
// Misbehaviour: --silent plays silence (a cable out); --drive G multiplies
// before the curve and hard-clips the result at full scale (a device driven
// into clipping); --play-rate R declares the played stream at R Hz though
// its samples are at --rate (a device on a clock of its own: the server
// resamples, so the return runs R/rate slow or fast).
//
// Prints "ready" on stdout once its output stream plays (the server has
// started taking what it writes, so that anything played into the source
// from then on comes back whole); runs until SIGTERM, SIGINT or --seconds;
// exits 0, or 1 with a line on stderr.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

struct Options {
    std::string source = "out.monitor";
    std::string sink = "feed";
    unsigned rate = 48000;
    unsigned play_rate = 0;  // 0: rate
    unsigned delay = 0;
    double a2 = 0.0178;
    double a3 = 0.0318;
    double drive = 1.0;
    bool silent = false;
    double seconds = 0;       // 0: until a signal
    unsigned queue_ms = 600;  // what the output queues: the loop's delay, and what a stall may take
};

// Transposed direct form II biquad, coefficients normalized (a0 = 1).
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
    double run(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

constexpr double kPi = 3.14159265358979323846;

// The device's filter at rate fs: high-pass then low-pass with the gain.
std::array<Biquad, 2> device_filter(double fs) {
    std::array<Biquad, 2> f;
    const double k = std::tan(kPi * 50.0 / fs), q = std::sqrt(0.5);
    const double n = 1.0 / (1.0 + k / q + k * k);
    f[0].b0 = n;
    f[0].b1 = -2 * n;
    f[0].b2 = n;
    f[0].a1 = 2 * (k * k - 1) * n;
    f[0].a2 = (1 - k / q + k * k) * n;
    const double g = std::pow(10.0, -3.0 / 20.0), w = std::tan(kPi * 12000.0 / fs);
    f[1].b0 = g * w / (1 + w);
    f[1].b1 = f[1].b0;
    f[1].b2 = 0;
    f[1].a1 = (w - 1) / (1 + w);
    f[1].a2 = 0;
    return f;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "sweep_device: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        const char* v = nullptr;
        if (a == "--silent") {
            o.silent = true;
            continue;
        }
        if (a == "--source" || a == "--sink" || a == "--rate" || a == "--play-rate" || a == "--delay" || a == "--a2" ||
            a == "--a3" || a == "--drive" || a == "--seconds" || a == "--queue-ms") {
            if (!(v = value(a.c_str()))) return false;
        } else {
            std::fprintf(stderr, "sweep_device: unknown option %s\n", a.c_str());
            return false;
        }
        char* end = nullptr;
        const double num = std::strtod(v, &end);
        const bool is_num = end && *end == '\0' && std::isfinite(num);
        if (a == "--source")
            o.source = v;
        else if (a == "--sink")
            o.sink = v;
        else if (!is_num) {
            std::fprintf(stderr, "sweep_device: %s: not a number: %s\n", a.c_str(), v);
            return false;
        } else if (a == "--rate")
            o.rate = static_cast<unsigned>(num);
        else if (a == "--play-rate")
            o.play_rate = static_cast<unsigned>(num);
        else if (a == "--delay")
            o.delay = static_cast<unsigned>(num);
        else if (a == "--a2")
            o.a2 = num;
        else if (a == "--a3")
            o.a3 = num;
        else if (a == "--drive")
            o.drive = num;
        else if (a == "--seconds")
            o.seconds = num;
        else if (a == "--queue-ms")
            o.queue_ms = static_cast<unsigned>(num);
    }
    if (o.queue_ms < 20 || o.queue_ms > 2000) {
        std::fprintf(stderr, "sweep_device: --queue-ms out of range (20 to 2000)\n");
        return false;
    }
    if (o.rate < 8000 || o.rate > 384000 || (o.play_rate && (o.play_rate < 8000 || o.play_rate > 384000))) {
        std::fprintf(stderr, "sweep_device: rate out of range\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return 2;
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);

    constexpr unsigned kChannels = 2;
    const unsigned block = o.rate / 100;  // 10 ms
    pa_sample_spec in_spec{PA_SAMPLE_FLOAT32LE, o.rate, kChannels};
    pa_sample_spec out_spec{PA_SAMPLE_FLOAT32LE, o.play_rate ? o.play_rate : o.rate, kChannels};
    const uint32_t bytes_per_ms = o.rate / 1000 * kChannels * sizeof(float);
    // 40 ms fragments in, 600 ms queued out (by default): with 120 ms the output still
    // underran now and then on a loaded two-core machine (30-130 ms of silence
    // in the return). The queue is the loop's delay too (a sink takes a
    // stream's queue once it has filled), which must stay under the second
    // the measurement looks for it in.
    pa_buffer_attr rec_attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                            static_cast<uint32_t>(-1), 40 * bytes_per_ms};
    pa_buffer_attr play_attr{static_cast<uint32_t>(-1), o.queue_ms * bytes_per_ms, static_cast<uint32_t>(-1),
                             static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
    int err = 0;
    pa_simple* rec = pa_simple_new(nullptr, "sweep_device", PA_STREAM_RECORD, o.source.c_str(), "device in", &in_spec,
                                   nullptr, &rec_attr, &err);
    if (!rec) {
        std::fprintf(stderr, "sweep_device: cannot record %s: %s\n", o.source.c_str(), pa_strerror(err));
        return 1;
    }
    pa_simple* play = pa_simple_new(nullptr, "sweep_device", PA_STREAM_PLAYBACK, o.sink.c_str(), "device out",
                                    &out_spec, nullptr, &play_attr, &err);
    if (!play) {
        std::fprintf(stderr, "sweep_device: cannot play into %s: %s\n", o.sink.c_str(), pa_strerror(err));
        pa_simple_free(rec);
        return 1;
    }

    std::vector<float> buf(block * kChannels);
    // The delay: that many silent frames ahead of the first processed one.
    std::vector<float> pad(static_cast<size_t>(o.delay) * kChannels, 0.0f);
    if (!pad.empty() && pa_simple_write(play, pad.data(), pad.size() * sizeof(float), &err) < 0) {
        std::fprintf(stderr, "sweep_device: write failed: %s\n", pa_strerror(err));
        return 1;
    }
    std::array<std::array<Biquad, 2>, kChannels> filters{device_filter(o.rate), device_filter(o.rate)};
    // The output stream starts playing once its queue has filled; until then
    // what the sink's monitor returns is silence of the server's own, and a
    // sweep sent meanwhile would come back with its start missing. Once more
    // than the queue holds has been written the server has taken some: it plays.
    const unsigned long long ready_at = (play_attr.tlength / (kChannels * sizeof(float))) + o.rate / 10;
    bool ready = false;

    const unsigned long long limit = o.seconds > 0 ? static_cast<unsigned long long>(o.seconds * o.rate) : ~0ULL;
    unsigned long long done = 0;
    int status = 0;
    while (!g_stop && done < limit) {
        if (pa_simple_read(rec, buf.data(), buf.size() * sizeof(float), &err) < 0) {
            if (g_stop) break;
            std::fprintf(stderr, "sweep_device: read failed: %s\n", pa_strerror(err));
            status = 1;
            break;
        }
        for (unsigned i = 0; i < block; i++) {
            for (unsigned c = 0; c < kChannels; c++) {
                float& s = buf[i * kChannels + c];
                if (o.silent) {
                    s = 0.0f;
                    continue;
                }
                double v = s;
                for (auto& f : filters[c]) v = f.run(v);
                v *= o.drive;
                v = v + o.a2 * v * v + o.a3 * v * v * v;
                s = static_cast<float>(std::fmax(-1.0, std::fmin(1.0, v)));
            }
        }
        if (pa_simple_write(play, buf.data(), buf.size() * sizeof(float), &err) < 0) {
            std::fprintf(stderr, "sweep_device: write failed: %s\n", pa_strerror(err));
            status = 1;
            break;
        }
        done += block;
        if (!ready && done + o.delay >= ready_at) {
            ready = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
    pa_simple_free(play);
    pa_simple_free(rec);
    return status;
}
