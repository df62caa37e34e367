// The helper's audio layer: the few typed operations that the capture code
// (Tap, InputCapture, device queries) needs from the platform's sound system.
//
// Contract for every backend (one source file each, chosen by the build):
//  - Objects are named by an ObjectId; 0 is never a valid object. Devices,
//    taps and aggregate devices share one id space.
//  - Every operation returns a Status: 0 on success, any other value on
//    failure. Out-parameters are written only on success. Failures are
//    reported by the caller (through `check`), never by the backend, except
//    for the backend's own diagnostic lines (prefixed "  x <backend>: " or
//    "  <backend>: ").
//  - Common code has already checked ids for 0 and IoProcIds for kNoIoProc
//    before calling any op that takes them; backends still return an error
//    status, never crash, for an id they do not know.
//  - Threads: every op is called from the helper's main thread only. The IO
//    block given to createIoProc is called on a thread of the backend's own
//    (the device's IO thread), once per IO cycle, never concurrently with
//    itself. After stopDevice or destroyIoProc has returned, the block is not
//    called again.
//  - Blocking: ops may block until the sound system answers. They must not
//    spin: a server that is gone makes an op fail at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sonvane::audio {

using ObjectId = std::uint32_t;
using Status = std::int32_t;
using IoProcId = std::uint64_t;

inline constexpr Status kOk = 0;
inline constexpr IoProcId kNoIoProc = 0;

enum class Scope { Input, Output };

// Text properties: the device's unique identifier, its human-readable name,
// and a process tap's identifier.
enum class TextProperty { DeviceUid, Name, TapUid };

// Format flags reported in StreamFormat::formatFlags.
inline constexpr std::uint32_t kFormatFlagIsFloat = 1;
inline constexpr std::uint32_t kFormatFlagIsPacked = 8;

struct StreamFormat {
  double sampleRate = 0.0;
  std::uint32_t channelsPerFrame = 0;
  std::uint32_t bytesPerFrame = 0;
  std::uint32_t framesPerPacket = 0;
  std::uint32_t formatFlags = 0;
};

// One buffer of an IO cycle: `channels` interleaved channels of 32-bit native
// floats, `bytes` long. `data` can be null.
struct Buffer {
  std::uint32_t channels = 0;
  std::uint32_t bytes = 0;
  const void* data = nullptr;
};
using BufferList = std::span<const Buffer>;
using IoBlock = std::function<void(BufferList)>;

// A stereo mix-down of everything the system plays.
// The tapped audio goes on playing.
struct TapDescription {
  std::string uuid;  // canonical upper-case text form
};

// A private device whose only input is one tap, started with it.
struct AggregateDescription {
  std::string name;
  std::string uid;
  std::string mainSubDeviceUid;  // the output device the aggregate is clocked by
  std::string tapUid;
};

// The system's default device for the scope (output or input).
Status defaultDevice(Scope scope, ObjectId& device);
// Every device, in the system's order.
Status allDevices(std::vector<ObjectId>& devices);
// The channel count of each stream (buffer) of the device in the scope; an
// empty list when the device has no streams there.
Status streamConfiguration(ObjectId device, Scope scope, std::vector<std::uint32_t>& channelsPerBuffer);
// A text property; success with std::nullopt stands for a null reference.
Status textProperty(ObjectId object, TextProperty property, std::optional<std::string>& text);
Status nominalRate(ObjectId device, double& rate);
Status setNominalRate(ObjectId device, double rate);

Status createTap(const TapDescription& description, ObjectId& tap);
Status destroyTap(ObjectId tap);
Status tapFormat(ObjectId tap, StreamFormat& format);
Status createAggregate(const AggregateDescription& description, ObjectId& aggregate);
Status destroyAggregate(ObjectId aggregate);

Status createIoProc(ObjectId device, IoBlock block, IoProcId& proc);
Status startDevice(ObjectId device, IoProcId proc);
Status stopDevice(ObjectId device, IoProcId proc);
Status destroyIoProc(ObjectId device, IoProcId proc);

// 0 while the sound system answers (connecting to it first when needed).
Status serverStatus();

// 0 while the device can go on delivering; a failure status once it has been
// lost for good (server gone, device removed). Never blocks for long.
Status deviceHealth(ObjectId device);

// The factor that brings a stereo tap of an output device with
// `outputChannels` channels back to the level that was played.
float tapLevelCorrection(std::int64_t outputChannels);

}  // namespace sonvane::audio
