// Cost of turning sample bytes into `tap-samples` payload text, per event of
// 2048 values (one full 8192-byte read): random values within ±1, as audio
// gives them, and the worst case of tiny values written in exponent form.
//   host_relay_format_bench [events]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <time.h>

#include "core/sample_decoder.hpp"

using namespace tracelux;

static void run(const char* name, float lo, float hi, long events) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::string bytes(8192, '\0');
    for (std::size_t i = 0; i < 2048; ++i) {
        float v = dist(rng);
        std::memcpy(bytes.data() + 4 * i, &v, 4);
    }
    SampleDecoder d;
    std::size_t chars = 0;
    // CPU time of this thread, so that a busy machine does not inflate the figure.
    auto cpuNow = [] {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
    };
    const double t0 = cpuNow();
    for (long e = 0; e < events; ++e) {
        auto space = d.readSpace();
        std::memcpy(space.data(), bytes.data(), space.size());
        d.commit(space.size());
        std::string payload(d.payload());  // what the relay hands to the event channel
        chars += payload.size();
    }
    const double s = cpuNow() - t0;
    std::printf("%-22s %8.1f us CPU per 2048-value event  %6.1f ns per value  %7.0f chars per event\n", name,
                1e6 * s / events, 1e9 * s / events / 2048, double(chars) / events);
}

int main(int argc, char** argv) {
    const long events = argc > 1 ? std::atol(argv[1]) : 5000;
    run("audio (within +-1)", -1.0f, 1.0f, events);
    run("tiny (exponent form)", 1e-9f, 1e-8f, events);
    // At 192 kHz stereo a stream makes 188 such events per second.
    return 0;
}
