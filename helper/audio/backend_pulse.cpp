// The audio layer on PulseAudio's client library, which also serves PipeWire
// through its pulse server. One threaded main loop: every method runs on the
// helper's main thread with the loop locked and waits for the server's answer
// (at most kWaitMs a wait); record streams deliver on the loop's thread, also
// under its lock, so once close() has returned no block comes.
//
// How the routes map onto the server:
//  - input devices: sources that are not monitors; uid = the source's name,
//    name = its description;
//  - System route: a record stream on the default sink's monitor, in the
//    sink's own channel count, map and rate (float32le), so the server mixes
//    and resamples nothing; two of its channels are kept as they are, by the
//    rules of stereo_pick.hpp;
//  - following the default output: the context subscribes to server, sink
//    and source events; after one, poll() looks at the default sink, and a
//    new default sink, or a new rate or channel map of it, reopens the stream
//    there (a Resumed or FormatChanged notice). The stream is made with
//    "don't move", so the server never moves it under us;
//  - input devices are listed with their channel map's positions as channel
//    names ("front-left", "aux2"), where the map fits their channel count;
//  - Input route: a record stream on the source in its own channel count,
//    rate and map; the route's two channels are kept (one channel on both
//    sides for a mono choice, and a mono source's one channel for the first
//    pair);
//  - lost: a failed context is a lost server (NoServer); a failed stream is a
//    removed device (NotFound) when the device is no longer listed, and a
//    failure otherwise. poll() connects again while the server is away and
//    reports the device list as changed when it is back.
// Errors: faultOf() maps the library's error codes to the helper's faults.
#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pulse/pulseaudio.h>

#include <tracelux/build_config.h>

#include "audio_layer.hpp"
#include "output.hpp"
#include "stereo_pick.hpp"
#include "uid_text.hpp"

namespace sonvane::audio {
namespace {

constexpr int kWaitMs = 5000;
// Each fragment wakes the helper, the host and the page; the display draws
// every 33 ms, so 20 ms fragments lose nothing it shows.
constexpr pa_usec_t kFragmentUsec = 20000;
constexpr const char* kSystemStream = "System capture";
constexpr const char* kInputStream = "Input capture";

// The one place where the library's error codes become the helper's faults.
Result faultOf(int error, const std::string& what) {
    Fault fault = Fault::Failed;
    switch (error) {
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_INVALIDSERVER:
        case PA_ERR_TIMEOUT:
        case PA_ERR_KILLED: fault = Fault::NoServer; break;
        case PA_ERR_NOENTITY: fault = Fault::NotFound; break;
        default: break;
    }
    return {fault, "pulse: " + what + ": " + pa_strerror(error)};
}

struct DeviceInfo {
    std::string name, description;
    pa_sample_spec spec{};
    pa_channel_map map{};
    std::string monitorName;  // sinks
    bool isMonitor = false;   // sources
};

Speaker speakerOf(pa_channel_position_t p) {
    switch (p) {
        case PA_CHANNEL_POSITION_FRONT_LEFT: return Speaker::FrontLeft;
        case PA_CHANNEL_POSITION_FRONT_RIGHT: return Speaker::FrontRight;
        case PA_CHANNEL_POSITION_MONO: return Speaker::Mono;
        case PA_CHANNEL_POSITION_SIDE_LEFT:
        case PA_CHANNEL_POSITION_REAR_LEFT:
        case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
        case PA_CHANNEL_POSITION_TOP_FRONT_LEFT:
        case PA_CHANNEL_POSITION_TOP_REAR_LEFT: return Speaker::LeftSide;
        case PA_CHANNEL_POSITION_SIDE_RIGHT:
        case PA_CHANNEL_POSITION_REAR_RIGHT:
        case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
        case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT:
        case PA_CHANNEL_POSITION_TOP_REAR_RIGHT: return Speaker::RightSide;
        default: return Speaker::Other;
    }
}

// The device's map when it fits its channel count, else the server's default one.
pa_channel_map fittingMap(const pa_channel_map& map, std::uint32_t channels) {
    if (pa_channel_map_valid(&map) && map.channels == channels) return map;
    pa_channel_map m;
    if (!pa_channel_map_init_auto(&m, channels, PA_CHANNEL_MAP_DEFAULT))
        pa_channel_map_init_extend(&m, channels, PA_CHANNEL_MAP_DEFAULT);
    return m;
}

// The positions of the device's channel map, where it fits the channel count.
std::vector<std::string> channelNames(const DeviceInfo& d) {
    std::vector<std::string> names;
    if (!pa_channel_map_valid(&d.map) || d.map.channels != d.spec.channels) return names;
    for (unsigned i = 0; i < d.map.channels; ++i) {
        const char* name = pa_channel_position_to_string(d.map.map[i]);
        names.emplace_back(name ? name : "");
    }
    return names;
}

StereoPick stereoOf(const pa_channel_map& map) {
    std::vector<Speaker> layout;
    for (unsigned i = 0; i < map.channels; ++i) layout.push_back(speakerOf(map.map[i]));
    if (layout.empty()) layout.push_back(Speaker::Mono);
    return pickStereo(layout);
}

// The open route: one record stream.
struct Capture {
    Route route;
    DeviceInfo device;  // the sink (System) or source (Input) recorded
    pa_stream* stream = nullptr;
    std::uint32_t channels = 0;
    StereoPick pick;
    Format format;
    std::uint64_t segment = 0;
    bool running = false;
    Listener* listener = nullptr;
    std::vector<float> frames;  // the stream's frames, on the loop's thread; grows, never shrinks
};

class PulseBackend final : public Backend {
public:
    explicit PulseBackend(Listener& listener) : listener_(listener) {
        loop_ = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(loop_);
    }
    // The loop thread lives as long as the process: stopping it could wait
    // for a server that no longer answers.
    ~PulseBackend() override { close(); }

    Result reach() override {
        Lock l(*this);
        return connect();
    }

    Result inputs(std::vector<InputDevice>& out) override {
        Lock l(*this);
        std::string sink, source;
        if (Result r = serverDefaults(sink, source); !r) return r;
        std::map<std::uint32_t, DeviceInfo> sources;
        if (Result r = devices(false, sources); !r) return r;
        out.clear();
        for (auto& [index, d] : sources)
            if (!d.isMonitor && d.spec.channels > 0)
                out.push_back({d.name, d.description.empty() ? d.name : d.description, d.spec.channels,
                               d.name == source, channelNames(d)});
        return {};
    }

    Result open(const Route& route, Opened& opened) override {
        Lock l(*this);
        closeCapture();
        auto cap = std::make_unique<Capture>();
        cap->route = route;
        if (Result r = startCapture(*cap); !r) return r;
        cap_ = std::move(cap);
        opened = {cap_->format, cap_->segment, describe(*cap_)};
        return {};
    }

    void close() override {
        Lock l(*this);
        closeCapture();
    }

    void poll() override {
        std::vector<Notice> notices;
        bool devicesChanged = false;
        {
            Lock l(*this);
            const bool sourceEvent = std::exchange(sourceEvent_, false);
            const bool sinkEvent = std::exchange(sinkEvent_, false);
            const bool serverEvent = std::exchange(serverEvent_, false);
            const bool streamFailed = std::exchange(streamFailed_, false);
            if (!contextReady()) {
                const Result gone = contextError("connection to the sound server lost");
                if (connected_) {
                    connected_ = false;
                    devicesChanged = true;
                    log("  pulse: sound server gone: " + gone.detail);
                }
                if (cap_) {
                    closeCapture();
                    notices.push_back({Notice::Lost, Fault::NoServer, gone.detail, {}});
                }
                if (connect()) devicesChanged = true;  // quietly: the caller logs its own retries
            } else {
                devicesChanged = sourceEvent || serverEvent;
                if (cap_ && streamFailed)
                    notices.push_back(restartAfterFailure());
                else if (cap_ && cap_->route.kind == Route::System && (serverEvent || sinkEvent)) {
                    if (auto n = followDefaultOutput()) notices.push_back(std::move(*n));
                }
            }
        }
        for (auto& n : notices) listener_.onHealth(n);
        if (devicesChanged) listener_.onDevicesChanged();
    }

private:
    struct Lock {
        explicit Lock(PulseBackend& b) : b(b) { pa_threaded_mainloop_lock(b.loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(b.loop_); }
        PulseBackend& b;
    };

    // ---- the connection (all below with the loop locked) ----

    Result connect() {
        if (contextReady()) return {};
        dropContext();
        // The sound server shows the streams as the analyzer's own, under its name and icon.
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, TRACELUX_PRODUCT_NAME);
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, TRACELUX_APP_ID);
        pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, TRACELUX_APP_ID);
        pa_proplist_sets(props, PA_PROP_APPLICATION_VERSION, TRACELUX_VERSION);
        ctx_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), TRACELUX_PRODUCT_NAME, props);
        pa_proplist_free(props);
        if (!ctx_) return faultOf(PA_ERR_INTERNAL, "no connection");
        pa_context_set_state_callback(ctx_, onContextState, this);
        pa_context_set_subscribe_callback(ctx_, onEvent, this);
        if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return contextError("no sound server");
        waitUntil([&] {
            auto s = pa_context_get_state(ctx_);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (!contextReady()) return contextError("no sound server");
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                              PA_SUBSCRIPTION_MASK_SERVER);
        run(pa_context_subscribe(ctx_, mask, nullptr, nullptr));
        connected_ = true;
        logServer();
        return {};
    }

    bool contextReady() const { return ctx_ && pa_context_get_state(ctx_) == PA_CONTEXT_READY; }

    Result contextError(const std::string& what) {
        const int e = ctx_ ? pa_context_errno(ctx_) : PA_ERR_CONNECTIONREFUSED;
        Result r = faultOf(e ? e : PA_ERR_CONNECTIONREFUSED, what);
        r.fault = Fault::NoServer;  // whatever the code, the context is gone
        return r;
    }

    void dropContext() {
        if (!ctx_) return;
        pa_context_set_state_callback(ctx_, nullptr, nullptr);
        pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
        pa_context_disconnect(ctx_);
        pa_context_unref(ctx_);
        ctx_ = nullptr;
    }

    // Which server answers, once a connection.
    void logServer() {
        struct R {
            std::string name, version;
        } r;
        auto cb = [](pa_context*, const pa_server_info* i, void* u) {
            if (!i) return;
            auto* r = static_cast<R*>(u);
            r->name = i->server_name ? i->server_name : "";
            r->version = i->server_version ? i->server_version : "";
        };
        if (!run(pa_context_get_server_info(ctx_, cb, &r))) return;
        server_ = r.name + (r.version.empty() ? "" : " " + r.version);
        log("  pulse: connected to " + server_);
    }

    std::string serverName() override {
        Lock l(*this);
        return connected_ && contextReady() ? server_ : std::string();
    }

    // Runs an operation to its end; false when the server did not finish it.
    bool run(pa_operation* op) {
        if (!op) return false;
        pa_operation_set_state_callback(
            op, [](pa_operation*, void* b) { static_cast<PulseBackend*>(b)->signal(); }, this);
        waitUntil([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !contextReady(); });
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return done && contextReady();
    }

    Result serverDefaults(std::string& sink, std::string& source) {
        if (Result r = connect(); !r) return r;
        struct R {
            std::string sink, source;
        } r;
        auto cb = [](pa_context*, const pa_server_info* i, void* u) {
            auto* r = static_cast<R*>(u);
            if (!i) return;
            r->sink = i->default_sink_name ? i->default_sink_name : "";
            r->source = i->default_source_name ? i->default_source_name : "";
        };
        if (!run(pa_context_get_server_info(ctx_, cb, &r))) return contextError("server defaults");
        sink = r.sink;
        source = r.source;
        return {};
    }

    // Sinks or sources: all, or the one named `name` (none found: an empty map).
    Result devices(bool sinks, std::map<std::uint32_t, DeviceInfo>& out, const char* name = nullptr) {
        if (Result r = connect(); !r) return r;
        out.clear();
        pa_operation* op = nullptr;
        if (sinks) {
            auto cb = [](pa_context*, const pa_sink_info* i, int eol, void* u) {
                if (eol || !i) return;
                (*static_cast<std::map<std::uint32_t, DeviceInfo>*>(u))[i->index] =
                    DeviceInfo{i->name ? i->name : "",
                               i->description ? i->description : "",
                               i->sample_spec,
                               i->channel_map,
                               i->monitor_source_name ? i->monitor_source_name : "",
                               false};
            };
            op = name ? pa_context_get_sink_info_by_name(ctx_, name, cb, &out)
                      : pa_context_get_sink_info_list(ctx_, cb, &out);
        } else {
            auto cb = [](pa_context*, const pa_source_info* i, int eol, void* u) {
                if (eol || !i) return;
                (*static_cast<std::map<std::uint32_t, DeviceInfo>*>(u))[i->index] =
                    DeviceInfo{i->name ? i->name : "",
                               i->description ? i->description : "",
                               i->sample_spec,
                               i->channel_map,
                               "",
                               i->monitor_of_sink != PA_INVALID_INDEX};
            };
            op = name ? pa_context_get_source_info_by_name(ctx_, name, cb, &out)
                      : pa_context_get_source_info_list(ctx_, cb, &out);
        }
        // A lookup of a missing device ends in failure but leaves the context usable.
        if (!run(op) && !contextReady()) return contextError("device list");
        return {};
    }

    // What the route records now: the default sink, or the source with the uid.
    Result findDevice(const Route& route, DeviceInfo& device) {
        std::map<std::uint32_t, DeviceInfo> found;
        if (route.kind == Route::System) {
            std::string sink, source;
            if (Result r = serverDefaults(sink, source); !r) return r;
            if (!sink.empty())
                if (Result r = devices(true, found, sink.c_str()); !r) return r;
            if (found.empty() || found.begin()->second.monitorName.empty())
                return {Fault::NotFound, "pulse: no default output"};
        } else {
            if (Result r = devices(false, found, route.uid.c_str()); !r) return r;
            if (found.empty() || found.begin()->second.isMonitor)
                return {Fault::NotFound, "pulse: no input device " + uidText(route.uid)};
        }
        device = found.begin()->second;
        return {};
    }

    // ---- the record stream ----

    Result startCapture(Capture& cap) {
        cap.listener = &listener_;
        if (Result r = findDevice(cap.route, cap.device); !r) return r;
        const bool system = cap.route.kind == Route::System;
        const pa_channel_map map = fittingMap(cap.device.map, cap.device.spec.channels);
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, cap.device.spec.rate, static_cast<std::uint8_t>(map.channels)};
        if (system) {
            cap.pick = stereoOf(map);
        } else if (cap.route.left == 0 && cap.route.right == 1 && map.channels == 1) {
            cap.pick = StereoPick{0, 0};
        } else if (cap.route.left >= map.channels || cap.route.right >= map.channels) {
            return {Fault::Failed, "pulse: " + uidText(cap.route.uid) + " has " + std::to_string(map.channels) +
                                       " channels, not " +
                                       std::to_string(std::max(cap.route.left, cap.route.right) + 1)};
        } else {
            cap.pick = StereoPick{cap.route.left, cap.route.right};
        }
        const std::string& from = system ? cap.device.monitorName : cap.device.name;

        pa_stream* s = pa_stream_new(ctx_, system ? kSystemStream : kInputStream, &spec, &map);
        if (!s) return faultOf(pa_context_errno(ctx_), "cannot make a record stream");
        cap.stream = s;
        pa_stream_set_state_callback(s, onStreamState, this);
        pa_stream_set_read_callback(s, onRead, &cap);
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(s, from.c_str(), &attr, flags) < 0) {
            Result r = faultOf(pa_context_errno(ctx_), "cannot record " + uidText(from));
            closeStream(cap);
            return r;
        }
        waitUntil([&] {
            auto st = pa_stream_get_state(s);
            return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st) || !contextReady();
        });
        if (pa_stream_get_state(s) != PA_STREAM_READY) {
            Result r = contextReady() ? faultOf(pa_context_errno(ctx_), "cannot record " + uidText(from))
                                      : contextError("no sound server");
            closeStream(cap);
            return r;
        }
        const pa_sample_spec* got = pa_stream_get_sample_spec(s);
        cap.channels = got ? got->channels : spec.channels;
        cap.format = {got ? got->rate : spec.rate, cap.pick.left, cap.pick.right};
        cap.segment = ++segments_;
        logStream(cap, from, map);
        cap.running = true;  // under the lock: the read callback sees it from the first block
        if (!run(pa_stream_cork(
                s, 0, [](pa_stream*, int, void* b) { static_cast<PulseBackend*>(b)->signal(); }, this))) {
            Result r = contextReady() ? faultOf(pa_context_errno(ctx_), "cannot start recording")
                                      : contextError("no sound server");
            closeStream(cap);
            return r;
        }
        return {};
    }

    void logStream(const Capture& cap, const std::string& from, const pa_channel_map& map) {
        char mapText[PA_CHANNEL_MAP_SNPRINT_MAX];
        const pa_channel_map* gotMap = pa_stream_get_channel_map(cap.stream);
        pa_channel_map_snprint(mapText, sizeof mapText, gotMap ? gotMap : &map);
        std::string line = "  pulse: recording " + uidText(from) + " at " + std::to_string(cap.format.rate) + " Hz, " +
                           std::to_string(cap.channels) + " ch (" + mapText + "), keeping channels " +
                           std::to_string(cap.pick.left) + "," + std::to_string(cap.pick.right);
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(cap.stream);
        const pa_sample_spec* spec = pa_stream_get_sample_spec(cap.stream);
        if (attr && spec)
            line += ", fragments of " + std::to_string(attr->fragsize) + " bytes (" +
                    formatDecimal(static_cast<double>(pa_bytes_to_usec(attr->fragsize, spec)) / 1000.0) + " ms)";
        log(line);
    }

    static std::string describe(const Capture& cap) {
        const auto& d = cap.device;
        const std::string who = d.description.empty() ? uidText(d.name) : d.description;
        return (cap.route.kind == Route::System ? "the output of '" : "input '") + who + "' at " +
               std::to_string(cap.format.rate) + " Hz";
    }

    void closeStream(Capture& cap) {
        cap.running = false;
        if (!cap.stream) return;
        pa_stream_set_read_callback(cap.stream, nullptr, nullptr);
        pa_stream_set_state_callback(cap.stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(cap.stream))) pa_stream_disconnect(cap.stream);
        pa_stream_unref(cap.stream);
        cap.stream = nullptr;
    }

    void closeCapture() {
        if (cap_) closeStream(*cap_);
        cap_.reset();
        streamFailed_ = false;
    }

    // The stream failed: the System route goes on from the default output if it
    // can; otherwise the route is lost.
    Notice restartAfterFailure() {
        const Route route = cap_->route;
        closeCapture();
        auto cap = std::make_unique<Capture>();
        cap->route = route;
        Result r = route.kind == Route::System ? startCapture(*cap) : Result{Fault::NotFound, ""};
        if (r) {
            cap_ = std::move(cap);
            return {Notice::Resumed, Fault::None, "", {cap_->format, cap_->segment, describe(*cap_)}};
        }
        if (route.kind == Route::Input) {
            DeviceInfo d;
            Result there = findDevice(route, d);
            if (there) return {Notice::Lost, Fault::Failed, "pulse: the input's stream failed", {}};
            return {Notice::Lost, there.fault, "pulse: input device removed", {}};
        }
        return {Notice::Lost, r.fault, r.detail, {}};
    }

    // After a server or sink event: a new default output, or a new format of
    // it, moves the System route there.
    std::optional<Notice> followDefaultOutput() {
        DeviceInfo now;
        Result r = findDevice(cap_->route, now);
        if (r && now.name == cap_->device.name && now.spec.rate == cap_->device.spec.rate &&
            pa_channel_map_equal(&now.map, &cap_->device.map))
            return std::nullopt;
        const Route route = cap_->route;
        const Format before = cap_->format;
        closeCapture();
        auto cap = std::make_unique<Capture>();
        cap->route = route;
        if (r) r = startCapture(*cap);
        if (!r) return Notice{Notice::Lost, r.fault, r.detail, {}};
        cap_ = std::move(cap);
        return Notice{cap_->format == before ? Notice::Resumed : Notice::FormatChanged,
                      Fault::None,
                      "",
                      {cap_->format, cap_->segment, describe(*cap_)}};
    }

    // ---- the loop's thread ----

    void signal() { pa_threaded_mainloop_signal(loop_, 0); }

    static void onContextState(pa_context* c, void* u) {
        auto* b = static_cast<PulseBackend*>(u);
        b->signal();
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) b->listener_.wake();
    }

    static void onStreamState(pa_stream* s, void* u) {
        auto* b = static_cast<PulseBackend*>(u);
        b->signal();
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s)) && b->cap_ && b->cap_->stream == s && b->cap_->running) {
            b->streamFailed_ = true;
            b->listener_.wake();
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t t, std::uint32_t, void* u) {
        auto* b = static_cast<PulseBackend*>(u);
        switch (t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
            case PA_SUBSCRIPTION_EVENT_SOURCE: b->sourceEvent_ = true; break;
            case PA_SUBSCRIPTION_EVENT_SINK: b->sinkEvent_ = true; break;
            case PA_SUBSCRIPTION_EVENT_SERVER: b->serverEvent_ = true; break;
            default: return;
        }
        b->listener_.wake();
    }

    static void onRead(pa_stream* s, std::size_t, void* u) {
        auto* cap = static_cast<Capture*>(u);
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            if (data && cap->running && cap->channels > 0) {  // data null: a hole in the stream
                const std::size_t frames = bytes / (4 * std::size_t{cap->channels});
                if (cap->frames.size() < 2 * frames) cap->frames.resize(2 * frames);
                extractStereo(static_cast<const float*>(data), frames, cap->channels, cap->pick, cap->frames.data());
                Block block{cap->frames.data(), frames, cap->format, cap->segment};
                cap->listener->onBlock(block);
            }
            pa_stream_drop(s);
        }
    }

    // Waits on the loop until `done`, or at most kWaitMs.
    void waitUntil(const std::function<bool()>& done) {
        struct Timer {
            bool fired = false;
            PulseBackend* b;
        } timer{false, this};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        timeval tv;
        pa_gettimeofday(&tv);
        pa_timeval_add(&tv, static_cast<pa_usec_t>(kWaitMs) * 1000);
        pa_time_event* ev = api->time_new(
            api, &tv,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* u) {
                auto* t = static_cast<Timer*>(u);
                t->fired = true;
                t->b->signal();
            },
            &timer);
        while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop_);
        api->time_free(ev);
    }

    Listener& listener_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
    std::unique_ptr<Capture> cap_;
    std::uint64_t segments_ = 0;
    bool connected_ = false;
    std::string server_;  // name and version, from the last connection
    // Set on the loop's thread, read by poll(); all under the loop's lock.
    bool sourceEvent_ = false, sinkEvent_ = false, serverEvent_ = false, streamFailed_ = false;
};

}  // namespace

std::unique_ptr<Backend> makeBackend(Listener& listener) { return std::make_unique<PulseBackend>(listener); }

}  // namespace sonvane::audio
