// Small readers over the audio layer, the list of input devices and the
// device-list line. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio_layer.hpp"

namespace sonvane {

struct InputDevice {
  std::string uid;
  std::string name;
  std::int64_t ch = 0;
  bool isDefault = false;
};

// The UID prefix and the name that mark the helper's own aggregate devices.
std::string aggregateUidPrefix();  // application identifier + ".agg"
inline constexpr const char* kAggregateName = "TRACELUX Tap";

audio::ObjectId defaultOutputDeviceID();  // 0 on failure, reported as "get default output"
audio::ObjectId defaultInputDeviceID();   // 0 on failure, not reported
std::vector<audio::ObjectId> allDeviceIDs();
std::int64_t channelCount(audio::ObjectId device, audio::Scope scope);
std::int64_t inputChannelCount(audio::ObjectId device);
std::int64_t outputChannelCount(audio::ObjectId device);
double nominalRate(audio::ObjectId device);  // 0.0 on failure
std::optional<audio::StreamFormat> tapFormat(audio::ObjectId tap);
// A text property; a failure is reported through `check` with `what`.
std::optional<std::string> cfStringProp(audio::ObjectId object, audio::TextProperty property, const std::string& what);
audio::ObjectId deviceID(const std::string& uid);

// Stops the IO block `proc` on `device` and removes it, when there is one;
// `proc` is kNoIoProc afterwards.
void removeIoProc(audio::ObjectId device, audio::IoProcId& proc);

std::vector<InputDevice> listInputDevices();
// The compact JSON array of the list; nothing when it cannot be encoded.
std::optional<std::string> devicesJson(const std::vector<InputDevice>& devices);
// Writes one "@DEVICES " line.
void emitDevices();

}  // namespace sonvane
