// Audio layer on PulseAudio's client library (also serves PipeWire's pulse
// server). One threaded main loop; every op runs on the helper's main thread
// under the loop's lock and waits for the server's answer (at most a few
// seconds); IO blocks run on the loop's thread, also under its lock.
//
// Mapping:
//  - devices: sinks (output scope only) and sources that are not monitors
//    (input scope only); UID = the server's name, Name = its description;
//  - default output / input: the server's default sink / source;
//  - tap: the default sink's monitor source, stereo; its UID is the monitor's
//    name. The monitor is recorded in the sink's own channel count and map,
//    so the server mixes nothing, and two of its channels make the stereo
//    tap unchanged (front left and front right; see stereo_pick.hpp for
//    other layouts): the level correction is always 1.0;
//  - aggregate: a record stream on that monitor (float32le, the sink's
//    channels, map and rate, about 20 ms fragments), connected corked when
//    the aggregate is created so that its real rate and format can be
//    reported; its IO block gets (left, right) frames; startDevice uncorks
//    it, stopDevice corks it;
//  - IO proc on a source: a record stream on it in the source's own channel
//    count, rate and channel map; one buffer of interleaved channels per read;
//  - a lost server, or a stream that failed (its device removed), makes
//    deviceHealth fail; the next op connects afresh.
// Statuses: pulse error codes e map to -(1000 + e); an unknown object is -1.
#include <sys/time.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

#include <tracelux/build_config.h>

#include "audio_layer.hpp"
#include "output.hpp"
#include "stereo_pick.hpp"

namespace sonvane::audio {
namespace {

constexpr Status kNoObject = -1;
constexpr ObjectId kKindMask = 0xFF000000u;
constexpr ObjectId kSink = 0x01000000u, kSource = 0x02000000u, kTap = 0x03000000u, kAggregate = 0x04000000u;
constexpr int kWaitMs = 5000;
// Each fragment wakes the helper, the host and the page; the display draws
// every 33 ms, so 20 ms fragments lose nothing it shows.
constexpr pa_usec_t kFragmentUsec = 20000;
constexpr const char* kSystemStream = "System capture";
constexpr const char* kInputStream = "Input capture";

Status statusOf(int paError) { return paError == 0 ? -1000 - PA_ERR_UNKNOWN : -1000 - paError; }

struct DeviceInfo {
  std::string name, description;
  pa_sample_spec spec{};
  pa_channel_map map{};
  std::string monitorName;  // sinks
  bool isMonitor = false;   // sources
};

// One record stream with the IO block that reads it.
struct Recorder {
  pa_stream* stream = nullptr;
  IoBlock block;
  bool running = false;
  bool lostReported = false;
  std::uint32_t channels = 0;
  pa_sample_spec spec{};  // as granted; kept so that no call reaches a stream whose server is gone
  std::optional<StereoPick> stereo;  // set: the block gets these two channels as (left, right) frames
  std::vector<float> picked;         // their frames, on the loop's thread
};

struct TapObject {
  std::string sinkName, monitorName;
  double rate = 0.0;
  std::uint32_t channels = 2;
  pa_channel_map map{};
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

// The sink's map when it fits its channel count, else the server's default one.
pa_channel_map tapMap(const pa_channel_map& map, std::uint32_t channels) {
  if (pa_channel_map_valid(&map) && map.channels == channels) return map;
  pa_channel_map m;
  if (!pa_channel_map_init_auto(&m, channels, PA_CHANNEL_MAP_DEFAULT)) pa_channel_map_init_extend(&m, channels, PA_CHANNEL_MAP_DEFAULT);
  return m;
}

StereoPick stereoOf(const pa_channel_map& map) {
  std::vector<Speaker> layout;
  for (unsigned i = 0; i < map.channels; ++i) layout.push_back(speakerOf(map.map[i]));
  if (layout.empty()) layout.push_back(Speaker::Mono);
  return pickStereo(layout);
}

struct AggregateObject {
  ObjectId tap = 0;
  std::unique_ptr<Recorder> rec;
};

struct ProcObject {
  ObjectId device = 0;
  Recorder* rec = nullptr;                 // the aggregate's, or `own`
  std::unique_ptr<Recorder> own;           // a source's stream
};

class Pulse {
 public:
  Pulse() {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop_);
  }

  // All members below are used with the loop locked.
  struct Lock {
    explicit Lock(Pulse& p) : p(p) { pa_threaded_mainloop_lock(p.loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(p.loop_); }
    Pulse& p;
  };

  Status connect() {
    if (ctx_ && pa_context_get_state(ctx_) == PA_CONTEXT_READY) return kOk;
    dropContext();
    // The sound server shows the streams as the analyzer's own, under its name and icon.
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, TRACELUX_PRODUCT_NAME);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, TRACELUX_APP_ID);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, TRACELUX_APP_ID);
    pa_proplist_sets(props, PA_PROP_APPLICATION_VERSION, TRACELUX_VERSION);
    ctx_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), TRACELUX_PRODUCT_NAME, props);
    pa_proplist_free(props);
    if (!ctx_) return statusOf(PA_ERR_INTERNAL);
    pa_context_set_state_callback(ctx_, [](pa_context*, void* l) { signal(l); }, loop_);
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return contextError();
    waitUntil([&] {
      auto s = pa_context_get_state(ctx_);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    return pa_context_get_state(ctx_) == PA_CONTEXT_READY ? kOk : contextError();
  }

  bool contextReady() const { return ctx_ && pa_context_get_state(ctx_) == PA_CONTEXT_READY; }

  Status contextError() {
    const int e = ctx_ ? pa_context_errno(ctx_) : PA_ERR_CONNECTIONREFUSED;
    return statusOf(e ? e : PA_ERR_CONNECTIONREFUSED);
  }

  // Runs an operation to its end; false when the server did not finish it.
  bool run(pa_operation* op) {
    if (!op) return false;
    pa_operation_set_state_callback(op, [](pa_operation*, void* l) { signal(l); }, loop_);
    waitUntil([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !contextReady(); });
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done && contextReady();
  }

  Status serverDefaults(std::string& sink, std::string& source) {
    if (Status s = connect()) return s;
    struct R { std::string sink, source; } r;
    auto cb = [](pa_context*, const pa_server_info* i, void* u) {
      auto* r = static_cast<R*>(u);
      if (i) {
        r->sink = i->default_sink_name ? i->default_sink_name : "";
        r->source = i->default_source_name ? i->default_source_name : "";
      }
    };
    if (!run(pa_context_get_server_info(ctx_, cb, &r))) return contextError();
    sink = r.sink;
    source = r.source;
    return kOk;
  }

  // Sinks (kind kSink) or sources (kSource): all, by name, or by index.
  Status devices(ObjectId kind, std::map<std::uint32_t, DeviceInfo>& out, const char* name = nullptr,
                 std::optional<std::uint32_t> index = std::nullopt) {
    if (Status s = connect()) return s;
    out.clear();
    pa_operation* op = nullptr;
    if (kind == kSink) {
      auto cb = [](pa_context*, const pa_sink_info* i, int eol, void* u) {
        if (eol || !i) return;
        DeviceInfo d{i->name ? i->name : "", i->description ? i->description : "", i->sample_spec,
                     i->channel_map, i->monitor_source_name ? i->monitor_source_name : "", false};
        (*static_cast<std::map<std::uint32_t, DeviceInfo>*>(u))[i->index] = d;
      };
      op = name ? pa_context_get_sink_info_by_name(ctx_, name, cb, &out)
           : index ? pa_context_get_sink_info_by_index(ctx_, *index, cb, &out)
                   : pa_context_get_sink_info_list(ctx_, cb, &out);
    } else {
      auto cb = [](pa_context*, const pa_source_info* i, int eol, void* u) {
        if (eol || !i) return;
        DeviceInfo d{i->name ? i->name : "", i->description ? i->description : "", i->sample_spec,
                     i->channel_map, "", i->monitor_of_sink != PA_INVALID_INDEX};
        (*static_cast<std::map<std::uint32_t, DeviceInfo>*>(u))[i->index] = d;
      };
      op = name ? pa_context_get_source_info_by_name(ctx_, name, cb, &out)
           : index ? pa_context_get_source_info_by_index(ctx_, *index, cb, &out)
                   : pa_context_get_source_info_list(ctx_, cb, &out);
    }
    // A lookup of a missing entity ends in failure but leaves the context usable.
    if (!run(op) && !contextReady()) return contextError();
    return kOk;
  }

  // The sink or source behind a device id.
  Status device(ObjectId id, DeviceInfo& info) {
    const ObjectId kind = id & kKindMask;
    if (kind != kSink && kind != kSource) return kNoObject;
    std::map<std::uint32_t, DeviceInfo> found;
    if (Status s = devices(kind, found, nullptr, id & ~kKindMask)) return s;
    if (found.empty()) return kNoObject;
    info = found.begin()->second;
    if (kind == kSource && info.isMonitor) return kNoObject;
    return kOk;
  }

  // Connects a corked record stream; the recorder's block runs once started.
  // `name` is the stream's name as the sound server lists it.
  Status openStream(Recorder& rec, const char* name, const std::string& source, pa_sample_spec spec,
                    const pa_channel_map& map) {
    if (Status s = connect()) return s;
    spec.format = PA_SAMPLE_FLOAT32LE;
    pa_stream* s = pa_stream_new(ctx_, name, &spec, &map);
    if (!s) return contextError();
    rec.stream = s;
    rec.channels = spec.channels;
    pa_stream_set_state_callback(s, [](pa_stream*, void* l) { signal(l); }, loop_);
    pa_stream_set_read_callback(s, onRead, &rec);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                                      PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(s, source.c_str(), &attr, flags) < 0) {
      Status st = contextError();
      closeStream(rec);
      return st;
    }
    waitUntil([&] {
      auto st = pa_stream_get_state(s);
      return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st) || !contextReady();
    });
    if (pa_stream_get_state(s) != PA_STREAM_READY) {
      Status st = contextError();
      closeStream(rec);
      return st;
    }
    const pa_buffer_attr* got = pa_stream_get_buffer_attr(s);
    const pa_sample_spec* ss = pa_stream_get_sample_spec(s);
    if (ss) rec.spec = *ss;
    if (got && ss) {
      char mapText[PA_CHANNEL_MAP_SNPRINT_MAX];
      const pa_channel_map* gotMap = pa_stream_get_channel_map(s);
      pa_channel_map_snprint(mapText, sizeof mapText, gotMap ? gotMap : &map);
      std::string kept;
      if (rec.stereo)
        kept = ", keeping channels " + std::to_string(rec.stereo->left) + "," + std::to_string(rec.stereo->right);
      log("  pulse: recording " + source + " at " + std::to_string(ss->rate) + " Hz, " +
          std::to_string(ss->channels) + " ch (" + mapText + ")" + kept + ", fragments of " +
          std::to_string(got->fragsize) + " bytes (" +
          formatDecimal(static_cast<double>(pa_bytes_to_usec(got->fragsize, ss)) / 1000.0) + " ms)");
    }
    return kOk;
  }

  void closeStream(Recorder& rec) {
    rec.running = false;
    if (!rec.stream) return;
    pa_stream_set_read_callback(rec.stream, nullptr, nullptr);
    pa_stream_set_state_callback(rec.stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(rec.stream))) pa_stream_disconnect(rec.stream);
    pa_stream_unref(rec.stream);
    rec.stream = nullptr;
  }

  Status cork(Recorder& rec, bool corked) {
    rec.running = !corked;  // under the lock: no block runs after a stop returns
    if (!rec.stream || pa_stream_get_state(rec.stream) != PA_STREAM_READY) return corked ? kOk : statusOf(PA_ERR_BADSTATE);
    if (!run(pa_stream_cork(rec.stream, corked ? 1 : 0, [](pa_stream*, int, void* l) { signal(l); }, loop_)))
      return corked ? kOk : contextError();
    return kOk;
  }

  // 0 while the stream and the server are fine; the first report of a loss
  // also writes what happened.
  Status health(Recorder& rec) {
    Status st = kOk;
    if (!contextReady()) st = contextError();
    else if (!rec.stream || pa_stream_get_state(rec.stream) != PA_STREAM_READY) st = statusOf(PA_ERR_KILLED);
    if (st != kOk && !rec.lostReported) {
      rec.lostReported = true;
      const int e = -1000 - st;
      log(std::string("  x pulse: capture lost: ") + pa_strerror(e));
    }
    return st;
  }

  std::map<ObjectId, TapObject> taps;
  std::map<ObjectId, AggregateObject> aggregates;
  std::map<IoProcId, ProcObject> procs;
  ObjectId nextSerial = 1;
  IoProcId nextProc = 1;

 private:
  static void signal(void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

  static void onRead(pa_stream* s, std::size_t, void* u) {
    auto* rec = static_cast<Recorder*>(u);
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      if (data && rec->running && rec->block) {  // data null: a hole in the stream
        Buffer b{rec->channels, static_cast<std::uint32_t>(bytes), data};
        if (rec->stereo && rec->channels > 0) {
          const std::size_t frames = bytes / (4 * std::size_t{rec->channels});
          if (rec->picked.size() < 2 * frames) rec->picked.resize(2 * frames);
          extractStereo(static_cast<const float*>(data), frames, rec->channels, *rec->stereo, rec->picked.data());
          b = Buffer{2, static_cast<std::uint32_t>(8 * frames), rec->picked.data()};
        }
        rec->block(BufferList(&b, 1));
      }
      pa_stream_drop(s);
    }
  }

  void dropContext() {
    if (!ctx_) return;
    pa_context_set_state_callback(ctx_, nullptr, nullptr);
    pa_context_disconnect(ctx_);
    pa_context_unref(ctx_);
    ctx_ = nullptr;
  }

  // Waits on the loop until `done`, or at most kWaitMs.
  void waitUntil(const std::function<bool()>& done) {
    struct Timer { bool fired = false; pa_threaded_mainloop* loop; } timer{false, loop_};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, static_cast<pa_usec_t>(kWaitMs) * 1000);
    pa_time_event* ev = api->time_new(
        api, &tv,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* u) {
          auto* t = static_cast<Timer*>(u);
          t->fired = true;
          signal(t->loop);
        },
        &timer);
    while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop_);
    api->time_free(ev);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
};

Pulse& pulse() {
  static Pulse* p = new Pulse;  // lives as long as the process; its thread never stops
  return *p;
}

ObjectId kindOf(ObjectId id) { return id & kKindMask; }

}  // namespace

Status defaultDevice(Scope scope, ObjectId& device) {
  Pulse::Lock l(pulse());
  std::string sink, source;
  if (Status s = pulse().serverDefaults(sink, source)) return s;
  const std::string& name = scope == Scope::Output ? sink : source;
  if (name.empty()) {
    device = 0;
    return kOk;
  }
  std::map<std::uint32_t, DeviceInfo> found;
  const ObjectId kind = scope == Scope::Output ? kSink : kSource;
  if (Status s = pulse().devices(kind, found, name.c_str())) return s;
  device = found.empty() ? 0 : kind | found.begin()->first;
  return kOk;
}

Status allDevices(std::vector<ObjectId>& devices) {
  Pulse::Lock l(pulse());
  std::map<std::uint32_t, DeviceInfo> sinks, sources;
  if (Status s = pulse().devices(kSink, sinks)) return s;
  if (Status s = pulse().devices(kSource, sources)) return s;
  devices.clear();
  for (auto& [i, d] : sinks) devices.push_back(kSink | i);
  for (auto& [i, d] : sources)
    if (!d.isMonitor) devices.push_back(kSource | i);
  return kOk;
}

Status streamConfiguration(ObjectId device, Scope scope, std::vector<std::uint32_t>& channelsPerBuffer) {
  Pulse::Lock l(pulse());
  DeviceInfo info;
  if (Status s = pulse().device(device, info)) return s;
  const bool has = (kindOf(device) == kSink) == (scope == Scope::Output);
  channelsPerBuffer.clear();
  if (has) channelsPerBuffer.push_back(info.spec.channels);
  return kOk;
}

Status textProperty(ObjectId object, TextProperty property, std::optional<std::string>& text) {
  Pulse::Lock l(pulse());
  if (property == TextProperty::TapUid) {
    auto it = pulse().taps.find(object);
    if (it == pulse().taps.end()) return kNoObject;
    text = it->second.monitorName;
    return kOk;
  }
  DeviceInfo info;
  if (Status s = pulse().device(object, info)) return s;
  text = property == TextProperty::DeviceUid ? info.name : info.description;
  return kOk;
}

Status nominalRate(ObjectId device, double& rate) {
  Pulse::Lock l(pulse());
  if (auto a = pulse().aggregates.find(device); a != pulse().aggregates.end()) {
    if (!a->second.rec->stream) return kNoObject;
    rate = a->second.rec->spec.rate;
    return kOk;
  }
  DeviceInfo info;
  if (Status s = pulse().device(device, info)) return s;
  rate = info.spec.rate;
  return kOk;
}

Status setNominalRate(ObjectId device, double rate) {
  Pulse::Lock l(pulse());
  auto a = pulse().aggregates.find(device);
  if (a == pulse().aggregates.end()) return kNoObject;  // a device's own rate is never changed
  auto& rec = *a->second.rec;
  if (!rec.stream) return kNoObject;
  pa_sample_spec spec = rec.spec;
  if (spec.rate == static_cast<std::uint32_t>(rate)) return kOk;
  if (rate < 1 || rate > PA_RATE_MAX) return statusOf(PA_ERR_INVALID);
  // Reconnect at the wanted rate (the stream is still corked here).
  const auto& tap = pulse().taps[a->second.tap];
  const pa_channel_map map = tapMap(tap.map, tap.channels);
  pulse().closeStream(rec);
  spec.rate = static_cast<std::uint32_t>(rate);
  spec.channels = static_cast<std::uint8_t>(map.channels);
  return pulse().openStream(rec, kSystemStream, tap.monitorName, spec, map);
}

Status createTap(const TapDescription&, ObjectId& tap) {
  Pulse::Lock l(pulse());
  std::string sink, source;
  if (Status s = pulse().serverDefaults(sink, source)) return s;
  std::map<std::uint32_t, DeviceInfo> found;
  if (Status s = pulse().devices(kSink, found, sink.c_str())) return s;
  if (sink.empty() || found.empty() || found.begin()->second.monitorName.empty()) return statusOf(PA_ERR_NOENTITY);
  const auto& d = found.begin()->second;
  tap = kTap | pulse().nextSerial++;
  pulse().taps[tap] = {d.name, d.monitorName, static_cast<double>(d.spec.rate), d.spec.channels, d.map};
  return kOk;
}

Status destroyTap(ObjectId tap) {
  Pulse::Lock l(pulse());
  return pulse().taps.erase(tap) ? kOk : kNoObject;
}

Status tapFormat(ObjectId tap, StreamFormat& format) {
  Pulse::Lock l(pulse());
  auto t = pulse().taps.find(tap);
  if (t == pulse().taps.end()) return kNoObject;
  double rate = t->second.rate;
  for (auto& [id, a] : pulse().aggregates)
    if (a.tap == tap && a.rec->stream) rate = a.rec->spec.rate;
  format = {rate, 2, 8, 1, kFormatFlagIsFloat | kFormatFlagIsPacked};
  return kOk;
}

Status createAggregate(const AggregateDescription& description, ObjectId& aggregate) {
  Pulse::Lock l(pulse());
  ObjectId tap = 0;
  for (auto& [id, t] : pulse().taps)
    if (t.monitorName == description.tapUid) tap = id;
  if (tap == 0) return kNoObject;
  const auto& t = pulse().taps[tap];
  AggregateObject agg{tap, std::make_unique<Recorder>()};
  const pa_channel_map map = tapMap(t.map, t.channels);
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(t.rate), map.channels};
  agg.rec->stereo = stereoOf(map);
  if (Status s = pulse().openStream(*agg.rec, kSystemStream, t.monitorName, spec, map)) return s;
  aggregate = kAggregate | pulse().nextSerial++;
  pulse().aggregates[aggregate] = std::move(agg);
  return kOk;
}

Status destroyAggregate(ObjectId aggregate) {
  Pulse::Lock l(pulse());
  auto a = pulse().aggregates.find(aggregate);
  if (a == pulse().aggregates.end()) return kNoObject;
  for (auto& [id, p] : pulse().procs)
    if (p.rec == a->second.rec.get()) p.rec = nullptr;
  pulse().closeStream(*a->second.rec);
  pulse().aggregates.erase(a);
  return kOk;
}

Status createIoProc(ObjectId device, IoBlock block, IoProcId& proc) {
  Pulse::Lock l(pulse());
  ProcObject p{device, nullptr, nullptr};
  if (auto a = pulse().aggregates.find(device); a != pulse().aggregates.end()) {
    p.rec = a->second.rec.get();
  } else {
    DeviceInfo info;
    if (Status s = pulse().device(device, info)) return s;
    p.own = std::make_unique<Recorder>();
    p.rec = p.own.get();
    // A sink has no input: its IO block is created but never called.
    if (kindOf(device) == kSource) {
      if (Status s = pulse().openStream(*p.own, kInputStream, info.name, info.spec, info.map)) return s;
    }
  }
  p.rec->block = std::move(block);
  proc = pulse().nextProc++;
  pulse().procs[proc] = std::move(p);
  return kOk;
}

namespace {
ProcObject* findProc(ObjectId device, IoProcId proc) {
  auto it = pulse().procs.find(proc);
  if (it == pulse().procs.end() || it->second.device != device) return nullptr;
  return &it->second;
}
}  // namespace

Status startDevice(ObjectId device, IoProcId proc) {
  Pulse::Lock l(pulse());
  auto* p = findProc(device, proc);
  if (!p || !p->rec) return kNoObject;
  if (!p->rec->stream && p->own) {  // a sink: nothing to start
    p->rec->running = true;
    return kOk;
  }
  return pulse().cork(*p->rec, false);
}

Status stopDevice(ObjectId device, IoProcId proc) {
  Pulse::Lock l(pulse());
  auto* p = findProc(device, proc);
  if (!p) return kNoObject;
  if (p->rec) pulse().cork(*p->rec, true);
  return kOk;
}

Status destroyIoProc(ObjectId device, IoProcId proc) {
  Pulse::Lock l(pulse());
  auto* p = findProc(device, proc);
  if (!p) return kNoObject;
  if (p->rec) {
    p->rec->running = false;
    p->rec->block = nullptr;
  }
  if (p->own) pulse().closeStream(*p->own);
  pulse().procs.erase(proc);
  return kOk;
}

Status deviceHealth(ObjectId device) {
  Pulse::Lock l(pulse());
  if (auto a = pulse().aggregates.find(device); a != pulse().aggregates.end()) return pulse().health(*a->second.rec);
  for (auto& [id, p] : pulse().procs)
    if (p.device == device && p.own && p.own->stream) return pulse().health(*p.own);
  return pulse().contextReady() ? kOk : pulse().contextError();
}

Status serverStatus() {
  Pulse::Lock l(pulse());
  return pulse().connect();
}

float tapLevelCorrection(std::int64_t) { return 1.0f; }

}  // namespace sonvane::audio
