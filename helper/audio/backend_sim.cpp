// The audio layer on a simulated sound server held in memory: devices with
// channels and rates, a default output and input, a server that can go away,
// and the signal it plays. It does what a sound server does for the helper
// and nothing more, and honours the same contract as the real backend.
//
// In the unit tests everything, every capture cycle included, is driven
// through sim_control.hpp. In a program (`sonvane-sim`) the first backend
// reads the script in SONVANE_SIM_SCRIPT and paces the open route like a
// device: one cycle of rate / 100 frames every 10 ms.
//
// Without a script: output "sim-out" (2 channels, 48000 Hz, the default),
// input "sim-mic" (2 channels, the default), a 997 Hz tone at 0.5.
//
// Script: one statement a line, "#" starts a comment, words may hold %XX
// escapes (%20 space, %22 quote, %0A line feed, %5C backslash, %FF any byte).
//   device [id=<n>] uid=<text> [name=<text>] [in=<ch>[,<ch>...]] [out=<ch>[,...]]
//          [rate=<Hz>] [tag=<value>] [names=<name>,<name>...]
//          (channel lists add up; no name: none; names: of the inputs' channels)
//   default-output <uid or id>       default-input <uid or id>
//   remove <uid>                     rate <uid> <Hz>
//   server up|down                   fail reach|inputs|open-system|open-input [count]
//   tone <freq Hz> <left amplitude> <right amplitude>
//   ramp
//   at <ms> <statement>   the statement, <ms> after the backend started
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "audio_layer.hpp"
#include "output.hpp"
#include "sim_control.hpp"
#include "stereo_pick.hpp"

namespace sonvane {
namespace {

using audio::Fault;
using audio::Result;
using sim::Op;

// What the open route carries between cycles. prepare() sets the route, device, format and segment
// number and leaves frame and phase at zero, so each new segment starts its count and its sine
// afresh.
struct Open {
    audio::Route route;
    std::string device;  // the recorded device's uid
    audio::Format format;
    std::uint64_t segment = 0;
    std::uint64_t frame = 0;  // frames delivered in this segment
    double phase = 0.0;
};

struct Timed {
    std::chrono::milliseconds at;
    std::string statement;
};

struct State {
    // Where both mutexes are needed, io is locked first and m second; the other order could
    // deadlock. Neither is recursive, so code holding m must not call a function that locks it.
    std::mutex m;   // the tables below
    std::mutex io;  // held while a cycle runs; close() takes it
    std::vector<sim::Device> devices;
    std::string defaultOut, defaultIn;
    bool server = true;
    std::map<Op, int> failures;
    bool broken = false;
    bool ramp = false;
    double toneFreq = 997.0, toneLeft = 0.5, toneRight = 0.5;
    std::optional<Open> open;
    // The last segment number given out. reset() leaves it alone, so numbers keep rising and a
    // later route does not repeat an earlier one's.
    std::uint64_t segments = 0;
    // What poll() looks at: the state it last reported.
    bool seenServer = true;
    // Holds at most one inputsKey(). An empty vector means nothing has been reported yet, so the
    // next poll() announces the devices; a key of "" means the server was down.
    std::vector<std::string> seenInputs;
    std::vector<Timed> timed;
    audio::Listener* listener = nullptr;
    bool initialized = false;
    bool pacing = false;
    std::vector<float> frames;  // a cycle's block, under io
};

State& st() {
    static State* s = new State;  // never destroyed: the pacing thread may outlive main
    return *s;
}

// The pointer goes into st().devices, so it holds only while m is held and no device is added or
// removed.
sim::Device* find(const std::string& uid) {
    for (auto& d : st().devices)
        if (d.uid == uid) return &d;
    return nullptr;
}

// Uses the place in the list at the time of the call: with no tag set, the third device gives 3 /
// 16 = 0.1875, and 2 / 16 once the first is removed.
double tagOf(const sim::Device& d) {
    if (d.tag != 0) return d.tag;
    for (std::size_t i = 0; i < st().devices.size(); ++i)
        if (st().devices[i].uid == d.uid) return static_cast<double>(i + 1) / 16.0;
    return 1.0;
}

// Call with st().m held: true when `op` is to fail now.
bool failing(Op op) {
    // After fail(Op::Reach, 2) the first two calls see 2 and 1 and fail; the third sees 0 and
    // passes. A count of -1 is not decremented, so it keeps failing.
    auto it = st().failures.find(op);
    if (it == st().failures.end() || it->second == 0) return false;
    if (it->second > 0) --it->second;
    return true;
}

// One string of what inputs() reports, so poll() can spot a change by comparing text. Rates and
// output-only devices are left out and do not count as a change. Call with m held.
std::string inputsKey() {
    std::string key = st().defaultIn + "\n";
    for (auto& d : st().devices)
        if (d.inputs > 0) {
            key += d.uid + "\t" + d.name + "\t" + std::to_string(d.inputs);
            for (const auto& n : d.channelNames) key += "\t" + n;
            key += "\n";
        }
    return key;
}

// Call with st().m held: fills `o` for `route`, or says why it cannot run.
Result prepare(const audio::Route& route, Open& o) {
    auto& s = st();
    if (!s.server) return {Fault::NoServer, "sim: no sound server"};
    // Asked after the server check, so a counted failure is not used up while the server is down,
    // but before the device lookup, so it is used up even when the device does not exist.
    if (failing(route.kind == audio::Route::System ? Op::OpenSystem : Op::OpenInput))
        return {Fault::Failed, "sim: the server refused the stream"};
    const std::string uid = route.kind == audio::Route::System ? s.defaultOut : route.uid;
    const sim::Device* d = find(uid);
    if (!d || (route.kind == audio::Route::Input && d->inputs < 1) ||
        (route.kind == audio::Route::System && d->outputs < 1))
        return {Fault::NotFound, route.kind == audio::Route::System ? "sim: no default output" : "sim: no such input"};
    // The device's channels on each side, as a real pick takes them.
    StereoPick pick{0, d->outputs > 1 ? 1u : 0u};
    if (route.kind == audio::Route::Input) {
        const auto channels = static_cast<std::uint32_t>(d->inputs);
        // The pair 0, 1 on a one-channel input means that channel on both sides. Any other pair
        // must exist: left 0 with right 3 on a two-channel input is refused.
        const bool firstPair = route.left == 0 && route.right == 1;
        if (firstPair && channels == 1)
            pick = {0, 0};
        else if (route.left >= channels || route.right >= channels)
            return {Fault::Failed, "sim: " + uid + " has " + std::to_string(channels) + " channels"};
        else
            pick = {route.left, route.right};
    }
    o.route = route;
    o.device = uid;
    o.format = {d->rate, pick.left, pick.right};
    o.segment = ++s.segments;
    return {};
}

std::string describe(const Open& o) {
    return (o.route.kind == audio::Route::System ? "output " : "input ") + o.device + " at " +
           std::to_string(o.format.rate) + " Hz";
}

// One cycle of the open route: `given` frames, or `frames` of the signal.
std::size_t cycle(std::size_t frames, const std::vector<float>* given) {
    auto& s = st();
    // io stays locked until the listener returns, which lets close() wait for a running cycle. m
    // is released before that call, so onBlock() may use controls that lock m alone; calling
    // open(), close() or poll() from it would lock io twice.
    std::lock_guard io(s.io);
    std::unique_lock g(s.m);
    if (!s.open || !s.listener) return 0;
    Open& o = *s.open;
    const sim::Device* d = find(o.device);
    if (!d) return 0;
    // The block is written in the stream's order, as a real pick writes it.
    using tracelux::protocol::kLeftSlot, tracelux::protocol::kRightSlot;
    if (given) frames = given->size() / 2;
    std::vector<float>& out = s.frames;  // grows, never shrinks: no allocation per cycle
    if (out.size() < 2 * frames) out.resize(2 * frames);
    if (given) {
        for (std::size_t i = 0; i < frames; ++i) {
            out[2 * i + kLeftSlot] = (*given)[2 * i];
            out[2 * i + kRightSlot] = (*given)[2 * i + 1];
        }
    } else {
        const double tag = tagOf(*d);
        const double step = 2.0 * M_PI * s.toneFreq / o.format.rate;
        const bool input = o.route.kind == audio::Route::Input;
        const StereoPick pick{o.format.left, o.format.right};
        for (std::size_t i = 0; i < frames; ++i) {
            if (s.ramp) {
                out[2 * i + kLeftSlot] = static_cast<float>(static_cast<double>(o.frame + i) / 16777216.0);
                out[2 * i + kRightSlot] = static_cast<float>(tag);
                continue;
            }
            const double v = std::sin(o.phase + step * static_cast<double>(i));
            if (input) {
                // Inputs take their level from toneLeft alone, divided by the channel's number
                // counted from 1: at 0.5, a pick of channels 0 and 2 gives 0.5 and about 0.167.
                out[2 * i + kLeftSlot] = static_cast<float>(s.toneLeft / (pick.left + 1) * v);
                out[2 * i + kRightSlot] = static_cast<float>(s.toneLeft / (pick.right + 1) * v);
            } else {
                out[2 * i + kLeftSlot] = static_cast<float>(s.toneLeft * v);
                out[2 * i + kRightSlot] = static_cast<float>(s.toneRight * v);
            }
        }
        // Carries the sine into the next block without a jump and keeps the value small. At 997
        // Hz, 480 frames at 48000 Hz are 9.97 turns, so from a start at 0 about 0.97 of a turn,
        // 6.09, is kept.
        o.phase = std::fmod(o.phase + step * static_cast<double>(frames), 2.0 * M_PI);
    }
    if (frames == 0) return 0;
    o.frame += frames;
    // The block points into s.frames, which the next cycle overwrites, so a listener that needs
    // the samples later has to copy them.
    const audio::Block block{out.data(), frames, o.format, o.segment};
    audio::Listener* listener = s.listener;
    g.unlock();
    listener->onBlock(block);
    return frames;
}

void applyTimed(std::chrono::milliseconds elapsed);

// Body of the detached thread. Each tick first runs the script statements that are due, then one
// cycle, so a change timed for this tick is in the tables before its block is made.
void pace() {
    auto& s = st();
    const auto t0 = std::chrono::steady_clock::now();
    auto next = t0;
    for (;;) {
        // Deadlines add up from the start instead of being measured from the last wake, so small
        // delays do not accumulate: a loop 50 ms late runs about five ticks without sleeping and
        // is level again.
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
        applyTimed(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0));
        std::uint32_t rate = 0;
        {
            std::lock_guard g(s.m);
            if (!s.pacing) return;
            if (s.open) rate = s.open->format.rate;
        }
        // Called with m released, since cycle() locks io and then m itself. 44100 Hz gives 441
        // frames; 22050 Hz gives 220.5, rounded to 221.
        if (rate > 0) cycle(static_cast<std::size_t>(std::lround(rate / 100.0)), nullptr);
        // A helper that fell far behind (stopped, a full pipe) resumes at the
        // current time instead of bursting.
        if (std::chrono::steady_clock::now() - next > std::chrono::milliseconds(200))
            next = std::chrono::steady_clock::now();
    }
}

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

int channelSum(const std::string& text) {
    int sum = 0;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty()) sum += std::stoi(part);
    return sum;
}

const std::map<std::string, Op>& opNames() {
    static const std::map<std::string, Op> names = {
        {"reach", Op::Reach}, {"inputs", Op::Inputs}, {"open-system", Op::OpenSystem}, {"open-input", Op::OpenInput}};
    return names;
}

// Script ids name devices in the statements that follow.
std::map<std::string, std::string>& scriptIds() {
    static auto* ids = new std::map<std::string, std::string>;
    return *ids;
}

// A script id wins over a uid of the same spelling. An id must come from an earlier device line; a
// word that is not yet an id is unescaped and taken as a uid.
std::string deviceRef(const std::string& word) {
    auto it = scriptIds().find(word);
    return it != scriptIds().end() ? it->second : unescape(word);
}

void wakeListener() {
    audio::Listener* l = nullptr;
    {
        std::lock_guard g(st().m);
        l = st().listener;
    }
    if (l) l->wake();
}

// One statement; throws on one it cannot read.
void statement(const std::vector<std::string>& w) {
    if (w[0] == "device") {
        sim::Device d;
        std::string id;
        for (std::size_t i = 1; i < w.size(); ++i) {
            auto eq = w[i].find('=');
            if (eq == std::string::npos) throw std::invalid_argument(w[i]);
            const std::string key = w[i].substr(0, eq), value = unescape(w[i].substr(eq + 1));
            if (key == "id")
                id = value;
            else if (key == "uid")
                d.uid = value;
            else if (key == "name")
                d.name = value;
            else if (key == "in")
                d.inputs = channelSum(value);
            else if (key == "out")
                d.outputs = channelSum(value);
            else if (key == "rate")
                d.rate = static_cast<std::uint32_t>(std::stoul(value));
            else if (key == "tag")
                d.tag = std::stod(value);
            else if (key == "names") {
                std::istringstream in(value);
                for (std::string name; std::getline(in, name, ',');) d.channelNames.push_back(name);
            } else
                throw std::invalid_argument(key);
        }
        // The device reaches the list only after the whole line has been read, so a bad key or
        // number leaves the list and the ids as they were.
        if (d.uid.empty()) throw std::invalid_argument("uid");
        if (!id.empty()) scriptIds()[id] = d.uid;
        sim::addDevice(d);
    } else if (w[0] == "default-output" && w.size() == 2) {
        sim::setDefaultOutput(deviceRef(w[1]));
    } else if (w[0] == "default-input" && w.size() == 2) {
        sim::setDefaultInput(deviceRef(w[1]));
    } else if (w[0] == "remove" && w.size() == 2) {
        sim::removeDevice(deviceRef(w[1]));
    } else if (w[0] == "rate" && w.size() == 3) {
        sim::setRate(deviceRef(w[1]), static_cast<std::uint32_t>(std::stoul(w[2])));
    } else if (w[0] == "server" && w.size() == 2 && (w[1] == "up" || w[1] == "down")) {
        sim::setServer(w[1] == "up");
    } else if (w[0] == "fail" && (w.size() == 2 || w.size() == 3)) {
        auto op = opNames().find(w[1]);
        if (op == opNames().end()) throw std::invalid_argument(w[1]);
        sim::fail(op->second, w.size() == 3 ? std::stoi(w[2]) : -1);
    } else if (w[0] == "tone" && w.size() == 4) {
        sim::setTone(std::stod(w[1]), std::stod(w[2]), std::stod(w[3]));
    } else if (w[0] == "ramp" && w.size() == 1) {
        sim::setRamp();
    } else {
        throw std::invalid_argument(w[0]);
    }
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    return w;
}

// Takes the due statements out under m, then runs them without it, since statement() reaches
// functions that lock m. Erasing them first makes each run once. Those due in the same tick run in
// script order, whatever their times.
void applyTimed(std::chrono::milliseconds elapsed) {
    std::vector<std::string> due;
    {
        std::lock_guard g(st().m);
        auto& t = st().timed;
        for (auto it = t.begin(); it != t.end();) {
            if (it->at <= elapsed) {
                due.push_back(it->statement);
                it = t.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& line : due) {
        // An exception leaving the pacing thread would end the program. loadScript() reads only
        // the time of a timed line, so an unreadable statement first shows up here and is skipped.
        try {
            statement(words(line));
        } catch (const std::exception&) {
        }
    }
    if (!due.empty()) wakeListener();
}

// The first backend of a program sets the server up from the environment.
void initialize() {
    auto& s = st();
    {
        std::lock_guard g(s.m);
        // Only the first call goes on. reset() sets the flag too, so a backend first made after it
        // reads no script and starts no thread.
        if (s.initialized) return;
        s.initialized = true;
    }
    std::string problems;
    if (const char* path = std::getenv("SONVANE_SIM_SCRIPT"); path && *path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) problems = std::string("cannot read ") + path + "\n";
        problems += sim::loadScript(text.str());
    } else {
        sim::loadScript(
            "device uid=sim-out name=Sim%20Output out=2 rate=48000\n"
            "device uid=sim-mic name=Sim%20Microphone in=2 rate=48000\n"
            "default-output sim-out\ndefault-input sim-mic\n");
    }
    std::istringstream lines(problems);
    for (std::string line; std::getline(lines, line);) log("  x sim: " + line);
    {
        std::lock_guard g(s.m);
        // Records the starting devices as already seen; without this the first poll() would
        // announce them as a change.
        s.seenInputs = {inputsKey()};
        s.pacing = true;
    }
    std::thread(pace).detach();
}

class SimBackend final : public audio::Backend {
public:
    explicit SimBackend(audio::Listener& listener) {
        initialize();
        std::lock_guard g(st().m);
        st().listener = &listener;
    }
    ~SimBackend() override {
        // Closing first waits for a running cycle, so the listener is not cleared in the middle of
        // onBlock().
        close();
        std::lock_guard g(st().m);
        st().listener = nullptr;
    }

    Result reach() override {
        std::lock_guard g(st().m);
        if (!st().server) return {Fault::NoServer, "sim: no sound server"};
        if (failing(Op::Reach)) return {Fault::Failed, "sim: the server did not answer"};
        return {};
    }

    std::string serverName() override {
        std::lock_guard g(st().m);
        return st().server ? "simulated sound server" : "";
    }

    Result inputs(std::vector<audio::InputDevice>& out) override {
        std::lock_guard g(st().m);
        if (!st().server) return {Fault::NoServer, "sim: no sound server"};
        if (failing(Op::Inputs)) return {Fault::Failed, "sim: the device list could not be read"};
        out.clear();
        for (auto& d : st().devices)
            if (d.inputs > 0)
                out.push_back(
                    {d.uid, d.name.empty() ? d.uid : d.name, d.inputs, d.uid == st().defaultIn, d.channelNames});
        return {};
    }

    Result open(const audio::Route& route, audio::Opened& opened) override {
        // Runs before the locks below because close() takes both itself. The old route is
        // therefore gone even when the new one is refused, and `opened` is then left untouched.
        close();
        std::lock_guard io(st().io);
        std::lock_guard g(st().m);
        Open o;
        if (Result r = prepare(route, o); !r) return r;
        st().open = o;
        st().broken = false;
        opened = {o.format, o.segment, describe(o)};
        return {};
    }

    void close() override {
        std::lock_guard io(st().io);  // no cycle runs after this returns
        std::lock_guard g(st().m);
        st().open.reset();
    }

    // Compares the tables with what was last reported and with the open route: setRate(),
    // setServer() and setDefaultOutput() change only the tables. Messages are gathered under the
    // locks and sent after both are released, so the listener may call open() or close() from
    // them.
    void poll() override {
        std::vector<audio::Notice> notices;
        bool devicesChanged = false;
        audio::Listener* listener = nullptr;
        {
            std::lock_guard io(st().io);
            std::lock_guard g(st().m);
            auto& s = st();
            listener = s.listener;
            if (s.server != s.seenServer) {
                s.seenServer = s.server;
                devicesChanged = true;
                if (!s.server)
                    log("  sim: sound server gone");
                else
                    log("  sim: sound server back");
            }
            const std::string key = s.server ? inputsKey() : "";
            if (s.seenInputs.empty() || key != s.seenInputs.front()) {
                s.seenInputs = {key};
                devicesChanged = true;
            }
            if (s.open) {
                Open& o = *s.open;
                const sim::Device* d = find(o.device);
                const bool system = o.route.kind == audio::Route::System;
                // The first cause that holds is the one reported, so a server that is down hides a
                // broken stream or a removed input.
                if (!s.server) {
                    notices.push_back({audio::Notice::Lost, Fault::NoServer, "sim: sound server gone", {}});
                } else if (s.broken) {
                    notices.push_back({audio::Notice::Lost, Fault::Failed, "sim: the stream failed", {}});
                } else if (!system && !d) {
                    notices.push_back({audio::Notice::Lost, Fault::NotFound, "sim: input device removed", {}});
                } else if ((system && s.defaultOut != o.device) || !d || d->rate != o.format.rate) {
                    // The system route follows the default output; either route
                    // follows its device's rate. Both start a new segment.
                    Open next;
                    // Makes the same checks as open(), so a failure count can be used up here too.
                    // If the removed output is still the default, this ends as NotFound; if the
                    // default has moved, the route moves with it.
                    if (Result r = prepare(o.route, next); !r) {
                        notices.push_back({audio::Notice::Lost, r.fault, r.detail, {}});
                    } else {
                        // Compared before `o` is overwritten. Going from 48000 to 44100 Hz gives
                        // FormatChanged; moving to another stereo output at the same rate gives
                        // Resumed. The segment number is new either way.
                        const bool formatChanged = next.format != o.format;
                        o = next;
                        notices.push_back({formatChanged ? audio::Notice::FormatChanged : audio::Notice::Resumed,
                                           Fault::None,
                                           "",
                                           {o.format, o.segment, describe(o)}});
                    }
                }
                // A lost route is closed here, so its loss is reported once and the listener has
                // to open again.
                if (!notices.empty() && notices.back().kind == audio::Notice::Lost) s.open.reset();
            }
        }
        if (!listener) return;
        for (auto& n : notices) listener->onHealth(n);
        if (devicesChanged) listener->onDevicesChanged();
    }
};

}  // namespace

// ---- control ----

namespace sim {

// Holding io waits out a running cycle. The listener and the segment counter are kept. seenServer
// is set along with server, so the next poll() reports no server change, while the cleared
// seenInputs makes it report the devices.
void reset() {
    auto& s = st();
    std::lock_guard io(s.io);
    std::lock_guard g(s.m);
    s.initialized = true;
    s.pacing = false;
    s.devices.clear();
    s.defaultOut.clear();
    s.defaultIn.clear();
    s.server = s.seenServer = true;
    s.failures.clear();
    s.broken = false;
    s.ramp = false;
    s.toneFreq = 997.0;
    s.toneLeft = s.toneRight = 0.5;
    s.open.reset();
    s.seenInputs.clear();
    s.timed.clear();
    scriptIds().clear();
}

// Replacing keeps the device's place in the list and so its place-based tag. An open route looks
// its device up by uid in each cycle, so it finds the new entry.
void addDevice(const Device& device) {
    std::lock_guard g(st().m);
    if (auto* d = find(device.uid))
        *d = device;
    else
        st().devices.push_back(device);
}

void removeDevice(const std::string& uid) {
    std::lock_guard g(st().m);
    auto& v = st().devices;
    std::erase_if(v, [&](const Device& d) { return d.uid == uid; });
}

void setDefaultOutput(const std::string& uid) {
    std::lock_guard g(st().m);
    st().defaultOut = uid;
}

void setDefaultInput(const std::string& uid) {
    std::lock_guard g(st().m);
    st().defaultIn = uid;
}

void setRate(const std::string& uid, std::uint32_t rate) {
    std::lock_guard g(st().m);
    if (auto* d = find(uid)) d->rate = rate;
}

void setServer(bool up) {
    std::lock_guard g(st().m);
    st().server = up;
}

void fail(Op op, int count) {
    std::lock_guard g(st().m);
    st().failures[op] = count;
}

void clearFailures() {
    std::lock_guard g(st().m);
    st().failures.clear();
}

void breakCapture() {
    std::lock_guard g(st().m);
    st().broken = true;
}

// Also ends a ramp. The open route's phase is kept, so a new frequency goes on from where the sine
// stood.
void setTone(double freq, double left, double right) {
    std::lock_guard g(st().m);
    st().ramp = false;
    st().toneFreq = freq;
    st().toneLeft = left;
    st().toneRight = right;
}

void setRamp() {
    std::lock_guard g(st().m);
    st().ramp = true;
}

std::size_t run(std::size_t frames) { return cycle(frames, nullptr); }

// Takes the same path as run(), so the frames carry the route's format and segment and move its
// frame count on, while the sine's phase stays put.
std::size_t deliver(const std::vector<float>& frames) { return cycle(0, &frames); }

std::string openSource() {
    std::lock_guard g(st().m);
    return st().open ? st().open->device : "";
}

std::string loadScript(const std::string& text) {
    std::string problems;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        // Cuts at the first '#' before anything is unescaped, so a literal one has to be written
        // %23.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        auto w = words(line);
        if (w.empty()) continue;
        try {
            if (w[0] == "at" && w.size() >= 3) {
                const auto ms = std::chrono::milliseconds(std::stol(w[1]));
                std::string rest;
                // Joins the words again: "at 500 rate sim-out 44100" is stored as "rate sim-out
                // 44100" for 500 ms. An "at" with fewer than three words goes to statement(),
                // which rejects it.
                for (std::size_t i = 2; i < w.size(); ++i) rest += (i > 2 ? " " : "") + w[i];
                std::lock_guard g(st().m);
                st().timed.push_back({ms, rest});
            } else {
                statement(w);
            }
        } catch (const std::exception& e) {
            problems += "script line " + std::to_string(number) + ": cannot read '" + e.what() + "'\n";
        }
    }
    return problems;
}

}  // namespace sim

std::unique_ptr<audio::Backend> audio::makeBackend(Listener& listener) {
    return std::make_unique<SimBackend>(listener);
}

}  // namespace sonvane
