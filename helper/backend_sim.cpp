// Simulated audio backend: a device table held in memory.
//
// In the unit tests the table, the failures and every IO cycle are scripted
// through sim_control.hpp. In a program (`sonvane-sim`) the first audio call
// sets it up from the environment and paces every started IO block like a real
// device: one cycle every 10 ms of rate / 100 frames.
//
// Environment:
//   SONVANE_SIM_SCRIPT  path of a script file. Without it: output device
//                       "sim-out" (2 channels, 48000 Hz, default), input device
//                       "sim-mic" (2 channels, default), a 997 Hz tone at 0.5.
//
// Script: one statement per line, "#" starts a comment, values are words with
// %XX escapes (so a name can hold any character: %20 space, %22 quote, %0A line
// feed, %5C backslash).
//   device id=<n> uid=<text> name=<text> in=<ch>[,<ch>...] out=<ch>[,...]
//          rate=<Hz> [uid-status=<n>] [name-status=<n>] [rate-status=<n>]
//          (omitting uid= or name= gives a null reference)
//   default-output <id>          default-input <id>
//   fail <op> <status> [count]   op: default-output default-input all-devices
//          stream-configuration device-uid name tap-uid nominal-rate
//          set-nominal-rate create-tap destroy-tap tap-format create-aggregate
//          destroy-aggregate create-io-proc start-device stop-device
//          destroy-io-proc device-health
//   aggregate-rate <initial Hz> <settle reads>
//   tone <freq Hz> <left amplitude> <right amplitude>
// The paced tap delivers one interleaved buffer (left, right) of the tone; a
// paced input device delivers one buffer per input stream, its channel c
// holding the tone at amplitude left / (c + 1).
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "audio_layer.hpp"
#include "output.hpp"
#include "sim_control.hpp"

namespace sonvane {
namespace {

using audio::ObjectId;
using audio::Scope;
using audio::Status;
using sim::Op;

// Status for an id that is in none of the tables an op looks in, and also for an IO proc that
// exists but belongs to another device.
constexpr Status kBadObject = 560947818;  // '!obj'
// Returned for a rate change on a plain table device, which exists but takes no new rate; only
// aggregates do.
constexpr Status kUnsupported = 1970171760;  // 'unop'

// A tap holds nothing but its uid, the key by which createAggregate finds it.
struct TapObject {
  std::string uid;
};

// A rate change is held back here: setNominalRate fills `target` and `readsLeft`, and nominalRate
// moves `target` into `rate` once the reads have run out.
struct AggregateObject {
  audio::AggregateDescription description;
  ObjectId tap = 0;
  double rate = 48000.0;
  // Rate asked for but not yet in force; 0 means that no change is pending.
  double target = 0.0;
  int readsLeft = 0;  // < 0: never settles
};

// Entries live in a std::map, whose nodes stay put when others are added, so pace and deliver can
// keep pointers to them while holding only the `io` mutex.
struct Proc {
  ObjectId device = 0;
  audio::IoBlock block;
  bool started = false;
  // Carried from one cycle to the next so that the sine goes on without a jump at the buffer
  // edges.
  double phase = 0.0;  // paced tone
};

struct Failure {
  Status status = 0;
  int count = 0;  // < 0: every call
};

// Where both mutexes are needed, `io` is taken before `m`; the opposite order in one place could
// deadlock against the pacing thread. IO blocks run with `io` held and `m` released, so a block
// may call ops that need `m` alone, but stopDevice or destroyIoProc from inside a block would wait
// for itself.
struct State {
  std::mutex m;          // guards the tables below
  std::mutex io;         // held while IO blocks run; stop/destroy take it
  std::map<ObjectId, sim::Device> devices;
  // Ids in the order they were added, which the map cannot give because it sorts by id.
  std::vector<ObjectId> order;
  ObjectId defaultOut = 0, defaultIn = 0;
  std::map<Op, Failure> failures;
  std::map<ObjectId, TapObject> taps;
  std::map<ObjectId, AggregateObject> aggregates;
  std::map<audio::IoProcId, Proc> procs;
  // Devices reported as lost; an entry stays set until reset clears the table.
  std::map<ObjectId, bool> lost;
  // Taps and aggregates draw from this one counter, so a tap and an aggregate created in turn get
  // 1000 and 1001. Ids below 1000 in a script therefore cannot collide with them.
  ObjectId nextObject = 1000;
  audio::IoProcId nextProc = 1;
  double aggInitialRate = 48000.0;
  int aggSettleReads = 0;
  double toneFreq = 997.0, toneLeft = 0.5, toneRight = 0.5;
  int setRateCalls = 0;
  bool initialized = false;
  // Atomic because the pacing loop tests it without a lock while reset writes it before taking
  // one.
  std::atomic<bool> pacing{false};
};

State& st() {
  static State* s = new State;  // never destroyed: the pacing thread may outlive main
  return *s;
}

void pace();

// Gives the table lock and, on the first call, sets the simulation up from the environment. A
// program that calls reset first skips that set-up, since reset marks the state as initialized.
std::unique_lock<std::mutex> locked() {
  auto& s = st();
  std::unique_lock guard(s.m);
  if (!s.initialized) {
    // Set before the lock is released: loadScript goes through addDevice, setDefault and the like,
    // which call this function again and must find the set-up marked as done.
    s.initialized = true;
    guard.unlock();
    std::string problems;
    if (const char* path = std::getenv("SONVANE_SIM_SCRIPT"); path && *path) {
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      // An unreadable script is logged and leaves the device table empty; the built-in devices are
      // used only when the variable is unset or empty.
      if (!in) problems = std::string("cannot read ") + path + "\n";
      problems += sim::loadScript(text.str());
    } else {
      sim::loadScript(
          "device id=10 uid=sim-out name=Sim%20Output out=2 rate=48000\n"
          "device id=11 uid=sim-mic name=Sim%20Microphone in=2 rate=48000\n"
          "default-output 10\ndefault-input 11\n");
    }
    std::istringstream lines(problems);
    for (std::string line; std::getline(lines, line);) log("  x sim: " + line);
    // Must be true before the thread starts, because the loop in pace ends at the first false it
    // reads.
    s.pacing = true;
    std::thread(pace).detach();
    guard.lock();
  }
  return guard;
}

// Call with the lock held. Gives the injected status of `op`, or 0.
Status injected(Op op) {
  auto& s = st();
  auto it = s.failures.find(op);
  if (it == s.failures.end() || it->second.count == 0) return 0;
  // A positive count is used up call by call: with status 5 and count 2, two calls give 5 and the
  // third goes through. A negative count is left alone and so fails each call.
  if (it->second.count > 0) --it->second.count;
  return it->second.status;
}

// Looks in the device table only, not among taps or aggregates. The pointer leads into the table,
// so use it with the lock held.
const sim::Device* findDevice(ObjectId id) {
  auto it = st().devices.find(id);
  return it == st().devices.end() ? nullptr : &it->second;
}

// ---- pacing (program mode) ----

void runCycle(Proc& p, double rate, const std::vector<std::uint32_t>& layout) {
  auto& s = st();
  // 10 ms worth of frames: 480 at 48000 Hz, 441 at 44100 Hz. A rate below 50 Hz rounds to 0
  // frames, and the cycle is skipped.
  const std::size_t frames = static_cast<std::size_t>(std::lround(rate / 100.0));
  if (frames == 0) return;
  const double step = 2.0 * M_PI * s.toneFreq / rate;
  std::vector<std::vector<float>> data(layout.size());
  std::vector<audio::Buffer> buffers(layout.size());
  // Channels are numbered through all buffers, not per buffer. With streams of 2 and 1 channels
  // and a left amplitude of 0.5, the three channels get 0.5, 0.25 and about 0.167.
  std::uint32_t channelBase = 0;
  for (std::size_t b = 0; b < layout.size(); ++b) {
    const std::uint32_t ch = layout[b];
    data[b].resize(frames * ch);
    for (std::size_t i = 0; i < frames; ++i) {
      const double v = std::sin(p.phase + step * static_cast<double>(i));
      for (std::uint32_t c = 0; c < ch; ++c) {
        const std::uint32_t channel = channelBase + c;
        data[b][i * ch + c] = static_cast<float>(s.toneLeft / (channel + 1) * v);
      }
    }
    channelBase += ch;
    // The pointer stays good until the block returns, since each inner vector has its final size
    // by now and the outer one was sized up front.
    buffers[b] = {ch, static_cast<std::uint32_t>(data[b].size() * 4), data[b].data()};
  }
  // Keeps only the part of a turn left over: 480 frames of 997 Hz at 48000 Hz are 9.97 turns, so
  // the next cycle starts 0.97 of a turn further on. Without the fmod the phase would grow and
  // lose precision.
  p.phase = std::fmod(p.phase + step * static_cast<double>(frames), 2.0 * M_PI);
  // A device without input streams still gets its call, with an empty buffer list.
  p.block(audio::BufferList(buffers));
}

// Like runCycle, but with one stereo buffer whose sides have their own amplitudes.
void runTapCycle(Proc& p, double rate) {
  auto& s = st();
  const std::size_t frames = static_cast<std::size_t>(std::lround(rate / 100.0));
  if (frames == 0) return;
  const double step = 2.0 * M_PI * s.toneFreq / rate;
  std::vector<float> data(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = std::sin(p.phase + step * static_cast<double>(i));
    data[2 * i] = static_cast<float>(s.toneLeft * v);
    data[2 * i + 1] = static_cast<float>(s.toneRight * v);
  }
  p.phase = std::fmod(p.phase + step * static_cast<double>(frames), 2.0 * M_PI);
  // At 48000 Hz this is 480 frames, 960 floats, 3840 bytes.
  audio::Buffer b{2, static_cast<std::uint32_t>(data.size() * 4), data.data()};
  p.block(audio::BufferList(&b, 1));
}

// Body of the pacing thread: each round collects the started procs under both locks, then runs
// their blocks under `io` alone.
void pace() {
  auto& s = st();
  auto next = std::chrono::steady_clock::now();
  while (s.pacing) {
    // The deadline moves on from the previous one, not from the current time, so the time spent in
    // blocks does not add up to a drift. After a delay of 50 ms the missed cycles follow back to
    // back until the schedule is met again.
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
    // Held to the end of the round: stopDevice and destroyIoProc wait here for running blocks, and
    // the Proc pointers gathered below cannot be erased meanwhile.
    std::lock_guard io(s.io);
    std::unique_lock guard(s.m);
    // Copy what this cycle needs, then run the blocks without the table lock.
    struct Job { Proc* proc; bool tap; double rate; std::vector<std::uint32_t> layout; };
    std::vector<Job> jobs;
    for (auto& [id, p] : s.procs) {
      // A lost device's procs stay marked as started but get no more cycles.
      if (!p.started || s.lost[p.device]) continue;
      // A proc whose device is neither an aggregate nor in the device table, such as one left over
      // from a destroyed aggregate, matches neither branch and is passed over.
      if (auto a = s.aggregates.find(p.device); a != s.aggregates.end()) {
        jobs.push_back({&p, true, a->second.rate, {}});
      } else if (const auto* d = findDevice(p.device)) {
        jobs.push_back({&p, false, d->rate, d->input});
      }
    }
    guard.unlock();
    for (auto& j : jobs) {
      if (j.tap) runTapCycle(*j.proc, j.rate);
      else runCycle(*j.proc, j.rate, j.layout);
    }
    // A helper that fell far behind (stopped by a debugger, a full pipe)
    // resumes at the current time instead of bursting.
    if (std::chrono::steady_clock::now() - next > std::chrono::milliseconds(200))
      next = std::chrono::steady_clock::now();
  }
}

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the percent sign; a shorter tail such as "ab%4" is
    // copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "2,1" gives two streams of 2 and 1 channels; empty parts are skipped, so an empty text gives no
// streams. A part that does not start with a number throws, which loadScript turns into a problem
// line.
std::vector<std::uint32_t> channelList(const std::string& text) {
  std::vector<std::uint32_t> out;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) out.push_back(static_cast<std::uint32_t>(std::stoul(part)));
  return out;
}

const std::map<std::string, Op>& opNames() {
  static const std::map<std::string, Op> names = {
      {"default-output", Op::DefaultOutput}, {"default-input", Op::DefaultInput},
      {"all-devices", Op::AllDevices}, {"stream-configuration", Op::StreamConfiguration},
      {"device-uid", Op::DeviceUid}, {"name", Op::Name}, {"tap-uid", Op::TapUid},
      {"nominal-rate", Op::NominalRate}, {"set-nominal-rate", Op::SetNominalRate},
      {"create-tap", Op::CreateTap}, {"destroy-tap", Op::DestroyTap}, {"tap-format", Op::TapFormat},
      {"create-aggregate", Op::CreateAggregate}, {"destroy-aggregate", Op::DestroyAggregate},
      {"create-io-proc", Op::CreateIoProc}, {"start-device", Op::StartDevice},
      {"stop-device", Op::StopDevice}, {"destroy-io-proc", Op::DestroyIoProc},
      {"device-health", Op::DeviceHealth}, {"server", Op::Server}};
  return names;
}

}  // namespace

// ---- control ----

namespace sim {

// Empties the tables and restores the defaults. The id counters run on, so ids handed out earlier
// are not handed out again.
void reset() {
  auto& s = st();
  // Cleared before waiting for `io`, so the pacing thread leaves its loop at its next test of the
  // flag.
  s.pacing = false;
  std::lock_guard io(s.io);
  std::lock_guard guard(s.m);
  // Keeps later calls from loading the environment's script and starting the pacing thread; blocks
  // then run only through deliver.
  s.initialized = true;
  s.devices.clear();
  s.order.clear();
  s.defaultOut = s.defaultIn = 0;
  s.failures.clear();
  s.taps.clear();
  s.aggregates.clear();
  s.procs.clear();
  s.lost.clear();
  s.aggInitialRate = 48000.0;
  s.aggSettleReads = 0;
  s.toneFreq = 997.0;
  s.toneLeft = s.toneRight = 0.5;
  s.setRateCalls = 0;
}

void addDevice(const Device& device) {
  auto g = locked();
  // Adding a known id again replaces the device but keeps its place in the order.
  if (!st().devices.count(device.id)) st().order.push_back(device.id);
  st().devices[device.id] = device;
}

// The id is not checked against the table, so a default can name a device that is added later or
// not at all.
void setDefault(Scope scope, ObjectId device) {
  auto g = locked();
  (scope == Scope::Output ? st().defaultOut : st().defaultIn) = device;
}

void fail(Op op, Status status, int count) {
  auto g = locked();
  // Replaces an earlier failure of the same op together with what was left of its count.
  st().failures[op] = {status, count};
}

void clearFailures() {
  auto g = locked();
  st().failures.clear();
}

// The initial rate reaches only aggregates created afterwards, while the settle count is read at
// each setNominalRate and so also affects existing ones.
void setAggregateRate(double initialRate, int settleReads) {
  auto g = locked();
  st().aggInitialRate = initialRate;
  st().aggSettleReads = settleReads;
}

void setTone(double freq, double left, double right) {
  auto g = locked();
  st().toneFreq = freq;
  st().toneLeft = left;
  st().toneRight = right;
}

void loseDevice(ObjectId device) {
  auto g = locked();
  st().lost[device] = true;
}

// Runs one scripted cycle on the caller's thread and returns how many blocks ran, 0 when no proc
// of the device is started. Unlike pacing, it does not look at whether the device was lost.
int deliver(ObjectId device, audio::BufferList buffers) {
  auto& s = st();
  // Taken before the table lock, as everywhere, and kept while the blocks run so that the
  // collected pointers stay valid.
  std::lock_guard io(s.io);
  std::vector<Proc*> run;
  {
    auto g = locked();
    for (auto& [id, p] : s.procs)
      if (p.device == device && p.started) run.push_back(&p);
  }
  for (Proc* p : run) p->block(buffers);
  return static_cast<int>(run.size());
}

// The ids come in ascending order, which is the order of creation.
std::vector<ObjectId> liveTaps() {
  auto g = locked();
  std::vector<ObjectId> ids;
  for (auto& [id, t] : st().taps) ids.push_back(id);
  return ids;
}

std::vector<ObjectId> liveAggregates() {
  auto g = locked();
  std::vector<ObjectId> ids;
  for (auto& [id, a] : st().aggregates) ids.push_back(id);
  return ids;
}

std::size_t ioProcCount() {
  auto g = locked();
  return st().procs.size();
}

// Tells whether a proc is marked as started; losing the device does not change that.
bool isRunning(ObjectId device) {
  auto g = locked();
  for (auto& [id, p] : st().procs)
    if (p.device == device && p.started) return true;
  return false;
}

std::optional<audio::AggregateDescription> aggregateDescription(ObjectId aggregate) {
  auto g = locked();
  auto it = st().aggregates.find(aggregate);
  if (it == st().aggregates.end()) return std::nullopt;
  return it->second.description;
}

int setRateCalls() {
  auto g = locked();
  return st().setRateCalls;
}

// Applies each statement as soon as its line is read, on top of what the tables already hold. A
// bad line adds a problem to the result and the lines after it still count.
std::string loadScript(const std::string& text) {
  std::string problems;
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    // Blank and comment lines are counted too, so the number matches the line in the script.
    ++number;
    // Cuts at the first "#", even inside a value; a literal one has to be written as %23.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    try {
      if (w[0] == "device") {
        // Filled in completely before addDevice, so a line with a bad word leaves the table as it
        // was.
        Device d;
        for (std::size_t i = 1; i < w.size(); ++i) {
          auto eq = w[i].find('=');
          if (eq == std::string::npos) throw std::invalid_argument(w[i]);
          // Unescaped only now, after the line was split at blanks, so a %20 stays part of its
          // value.
          const std::string key = w[i].substr(0, eq), value = unescape(w[i].substr(eq + 1));
          if (key == "id") d.id = static_cast<ObjectId>(std::stoul(value));
          else if (key == "uid") d.uid = value;
          else if (key == "name") d.name = value;
          else if (key == "in") d.input = channelList(value);
          else if (key == "out") d.output = channelList(value);
          else if (key == "rate") d.rate = std::stod(value);
          else if (key == "uid-status") d.uidStatus = std::stoi(value);
          else if (key == "name-status") d.nameStatus = std::stoi(value);
          else if (key == "rate-status") d.rateStatus = std::stoi(value);
          else throw std::invalid_argument(key);
        }
        // 0 is not a valid object id, so such a device is refused.
        if (d.id == 0) throw std::invalid_argument("id");
        addDevice(d);
      } else if (w[0] == "default-output" && w.size() == 2) {
        setDefault(Scope::Output, static_cast<ObjectId>(std::stoul(w[1])));
      } else if (w[0] == "default-input" && w.size() == 2) {
        setDefault(Scope::Input, static_cast<ObjectId>(std::stoul(w[1])));
      } else if (w[0] == "fail" && (w.size() == 3 || w.size() == 4)) {
        auto op = opNames().find(w[1]);
        if (op == opNames().end()) throw std::invalid_argument(w[1]);
        // Without a count the failure is permanent (-1); "fail create-tap 5 2" fails the next two
        // calls only.
        fail(op->second, std::stoi(w[2]), w.size() == 4 ? std::stoi(w[3]) : -1);
      } else if (w[0] == "aggregate-rate" && w.size() == 3) {
        setAggregateRate(std::stod(w[1]), std::stoi(w[2]));
      } else if (w[0] == "tone" && w.size() == 4) {
        setTone(std::stod(w[1]), std::stod(w[2]), std::stod(w[3]));
      } else {
        // Also reached by a known word with the wrong number of values: "tone 440" is reported as
        // 'tone'.
        throw std::invalid_argument(w[0]);
      }
    } catch (const std::exception& e) {
      problems += "script line " + std::to_string(number) + ": cannot read '" + e.what() + "'\n";
    }
  }
  return problems;
}

}  // namespace sim

// ---- the audio layer ----

namespace audio {

Status defaultDevice(Scope scope, ObjectId& device) {
  auto g = locked();
  // As in the other ops, the injected failure comes before the out-parameter is touched, which
  // keeps the rule that it is written only on success.
  if (Status f = injected(scope == Scope::Output ? Op::DefaultOutput : Op::DefaultInput)) return f;
  device = scope == Scope::Output ? st().defaultOut : st().defaultIn;
  return kOk;
}

Status allDevices(std::vector<ObjectId>& devices) {
  auto g = locked();
  if (Status f = injected(Op::AllDevices)) return f;
  // Devices in the order they were added, then aggregates by id; taps are not listed.
  devices = st().order;
  for (auto& [id, a] : st().aggregates) devices.push_back(id);
  return kOk;
}

Status streamConfiguration(ObjectId device, Scope scope, std::vector<std::uint32_t>& channelsPerBuffer) {
  auto g = locked();
  if (Status f = injected(Op::StreamConfiguration)) return f;
  if (const auto* d = findDevice(device)) {
    channelsPerBuffer = scope == Scope::Input ? d->input : d->output;
    return kOk;
  }
  if (st().aggregates.count(device)) {
    // An aggregate has one stereo input stream, the tap, and no output.
    channelsPerBuffer = scope == Scope::Input ? std::vector<std::uint32_t>{2} : std::vector<std::uint32_t>{};
    return kOk;
  }
  return kBadObject;
}

Status textProperty(ObjectId object, TextProperty property, std::optional<std::string>& text) {
  auto g = locked();
  auto& s = st();
  switch (property) {
    case TextProperty::TapUid: {
      if (Status f = injected(Op::TapUid)) return f;
      auto it = s.taps.find(object);
      if (it == s.taps.end()) return kBadObject;
      text = it->second.uid;
      return kOk;
    }
    case TextProperty::DeviceUid:
    case TextProperty::Name: {
      const bool wantUid = property == TextProperty::DeviceUid;
      if (Status f = injected(wantUid ? Op::DeviceUid : Op::Name)) return f;
      if (const auto* d = findDevice(object)) {
        // The device's own status applies after the op-wide injected one, and on each call, since
        // it has no count.
        if (Status f = wantUid ? d->uidStatus : d->nameStatus) return f;
        text = wantUid ? d->uid : d->name;
        return kOk;
      }
      if (auto a = s.aggregates.find(object); a != s.aggregates.end()) {
        text = wantUid ? a->second.description.uid : a->second.description.name;
        return kOk;
      }
      return kBadObject;
    }
  }
  return kBadObject;
}

// For an aggregate, reading drives the pending change forward, so the number of reads matters.
Status nominalRate(ObjectId device, double& rate) {
  auto g = locked();
  if (Status f = injected(Op::NominalRate)) return f;
  if (const auto* d = findDevice(device)) {
    if (d->rateStatus) return d->rateStatus;
    rate = d->rate;
    return kOk;
  }
  if (auto a = st().aggregates.find(device); a != st().aggregates.end()) {
    auto& agg = a->second;
    if (agg.target > 0) {
      // With a settle count of 2 and a change from 48000 to 44100, two reads still give 48000 and
      // count down to 0; the third gives 44100. A count of 0 switches at the first read, and a
      // negative one matches neither branch, so the old rate stays.
      if (agg.readsLeft == 0) {
        agg.rate = agg.target;
        agg.target = 0;
      } else if (agg.readsLeft > 0) {
        --agg.readsLeft;
      }
    }
    rate = agg.rate;
    return kOk;
  }
  return kBadObject;
}

Status setNominalRate(ObjectId device, double rate) {
  auto g = locked();
  // Counted before any check, so failed calls are included.
  ++st().setRateCalls;
  if (Status f = injected(Op::SetNominalRate)) return f;
  auto a = st().aggregates.find(device);
  if (a == st().aggregates.end()) return findDevice(device) ? kUnsupported : kBadObject;
  // Only notes the wish: success here does not mean that the rate is in force, which the caller
  // learns from nominalRate. A second call starts the count afresh.
  a->second.target = rate;
  a->second.readsLeft = st().aggSettleReads;
  return kOk;
}

Status createTap(const TapDescription& description, ObjectId& tap) {
  auto g = locked();
  if (Status f = injected(Op::CreateTap)) return f;
  tap = st().nextObject++;
  st().taps[tap] = {"sim-tap-" + description.uuid};
  return kOk;
}

Status destroyTap(ObjectId tap) {
  auto g = locked();
  // An injected failure leaves the tap in the table, so liveTaps still lists it.
  if (Status f = injected(Op::DestroyTap)) return f;
  return st().taps.erase(tap) ? kOk : kBadObject;
}

Status tapFormat(ObjectId tap, StreamFormat& format) {
  auto g = locked();
  if (Status f = injected(Op::TapFormat)) return f;
  if (!st().taps.count(tap)) return kBadObject;
  // The tap takes the rate of the current default output, not that of an aggregate built on it;
  // 48000 stands in when the default is not in the table.
  double rate = 48000.0;
  if (const auto* d = findDevice(st().defaultOut)) rate = d->rate;
  // 8 bytes per frame are two channels of 4-byte floats.
  format = {rate, 2, 8, 1, kFormatFlagIsFloat | kFormatFlagIsPacked};
  return kOk;
}

Status createAggregate(const AggregateDescription& description, ObjectId& aggregate) {
  auto g = locked();
  if (Status f = injected(Op::CreateAggregate)) return f;
  // 0 can serve as "not found" because object ids start at 1000. If several taps share the uid,
  // the last one, with the highest id, is used.
  ObjectId tap = 0;
  for (auto& [id, t] : st().taps)
    if (t.uid == description.tapUid) tap = id;
  if (tap == 0) return kBadObject;
  aggregate = st().nextObject++;
  st().aggregates[aggregate] = {description, tap, st().aggInitialRate, 0.0, 0};
  return kOk;
}

// IO procs of the aggregate stay in their table and can still be destroyed, since destroyIoProc
// checks only the proc's own device id.
Status destroyAggregate(ObjectId aggregate) {
  auto g = locked();
  if (Status f = injected(Op::DestroyAggregate)) return f;
  return st().aggregates.erase(aggregate) ? kOk : kBadObject;
}

Status createIoProc(ObjectId device, IoBlock block, IoProcId& proc) {
  auto g = locked();
  if (Status f = injected(Op::CreateIoProc)) return f;
  if (!findDevice(device) && !st().aggregates.count(device)) return kBadObject;
  proc = st().nextProc++;
  // Created stopped; no block runs before startDevice marks it as started.
  st().procs[proc] = {device, std::move(block), false, 0.0};
  return kOk;
}

// Starts or stops the IO proc `proc` of `device`; `op` names the call for
// injected failures.
Status setProcStarted(ObjectId device, IoProcId proc, Op op, bool started) {
  auto g = locked();
  // An injected failure returns before the flag changes, so after a failed stop the block goes on
  // being called.
  if (Status f = injected(op)) return f;
  // The proc must belong to the device named, not merely exist.
  auto it = st().procs.find(proc);
  if (it == st().procs.end() || it->second.device != device) return kBadObject;
  it->second.started = started;
  return kOk;
}

Status startDevice(ObjectId device, IoProcId proc) { return setProcStarted(device, proc, Op::StartDevice, true); }

Status stopDevice(ObjectId device, IoProcId proc) {
  std::lock_guard io(st().io);  // no block of this proc runs after we return
  return setProcStarted(device, proc, Op::StopDevice, false);
}

Status destroyIoProc(ObjectId device, IoProcId proc) {
  // Needed besides the table lock because pace and deliver use Proc pointers after releasing that
  // one; erasing without it could pull a proc away from under its running block.
  std::lock_guard io(st().io);
  auto g = locked();
  if (Status f = injected(Op::DestroyIoProc)) return f;
  auto it = st().procs.find(proc);
  if (it == st().procs.end() || it->second.device != device) return kBadObject;
  st().procs.erase(it);
  return kOk;
}

Status deviceHealth(ObjectId device) {
  auto g = locked();
  if (Status f = injected(Op::DeviceHealth)) return f;
  // The lookup adds an entry for an id it has not seen, so it needs the table lock even though it
  // looks like a plain read.
  if (st().lost[device]) return kBadObject;
  return kOk;
}

Status serverStatus() {
  auto g = locked();
  // There is no server to connect to, so the answer is 0 unless a failure was injected.
  return injected(Op::Server);
}

// Gives the inverse of the tap's attenuation: 8 output channels give 4.0, 2 give 1.0. Mono, 0 and
// negative counts also give 1.0, which leaves the level unchanged.
float tapLevelCorrection(std::int64_t outputChannels) {
  // A stereo tap of a device with n channels delivers the mix at 2 / n.
  return outputChannels > 1 ? static_cast<float>(outputChannels) / 2.0f : 1.0f;
}

}  // namespace audio
}  // namespace sonvane
