/*
 * Turns the status-returning calls of the audio layer into plain values: a failed read becomes 0,
 * an empty list or nothing, so callers test the value and not a status. listInputDevices builds on
 * these readers, taking each device id through channel count, UID and name and dropping the ones
 * that do not qualify. emitDevices passes that list through devicesJson and logs the result.
 */
#include "device_queries.hpp"

#include <nlohmann/json.hpp>
#include <tracelux/build_config.h>

#include "output.hpp"

namespace sonvane {

using audio::ObjectId;
using audio::Scope;
using audio::TextProperty;

std::string aggregateUidPrefix() { return std::string(TRACELUX_APP_ID) + ".agg"; }

ObjectId defaultOutputDeviceID() {
  ObjectId id = 0;
  if (!check(audio::defaultDevice(Scope::Output, id), "get default output")) return 0;
  return id;
}

ObjectId defaultInputDeviceID() {
  ObjectId id = 0;
  if (audio::defaultDevice(Scope::Input, id) != audio::kOk) return 0;
  return id;
}

std::vector<ObjectId> allDeviceIDs() {
  std::vector<ObjectId> ids;
  if (audio::allDevices(ids) != audio::kOk) return {};
  return ids;
}

std::int64_t channelCount(ObjectId device, Scope scope) {
  std::vector<std::uint32_t> buffers;
  if (audio::streamConfiguration(device, scope, buffers) != audio::kOk) return 0;
  std::int64_t total = 0;
  // Channels are summed over the buffers: a device with buffers of 2 and 1 channels counts 3. The
  // 64-bit total keeps the 32-bit counts from wrapping.
  for (auto c : buffers) total += c;
  return total;
}

std::int64_t inputChannelCount(ObjectId device) { return channelCount(device, Scope::Input); }
std::int64_t outputChannelCount(ObjectId device) { return channelCount(device, Scope::Output); }

double nominalRate(ObjectId device) {
  double rate = 0.0;
  if (audio::nominalRate(device, rate) != audio::kOk) return 0.0;
  return rate;
}

std::optional<audio::StreamFormat> tapFormat(ObjectId tap) {
  audio::StreamFormat format;
  if (audio::tapFormat(tap, format) != audio::kOk) return std::nullopt;
  return format;
}

std::optional<std::string> cfStringProp(ObjectId object, TextProperty property, const std::string& what) {
  std::optional<std::string> text;
  // Nothing comes back in two cases: the read failed, or it succeeded and left the text unset.
  if (!check(audio::textProperty(object, property, text), what)) return std::nullopt;
  return text;
}

namespace {

// The UID of a device during enumeration and lookup: a failed read writes
// "  x dev UID failed: <status>"; a null reference is silent.
std::optional<std::string> enumeratedUid(ObjectId id) {
  std::optional<std::string> uid;
  auto status = audio::textProperty(id, TextProperty::DeviceUid, uid);
  if (status != audio::kOk) {
    log("  x dev UID failed: " + std::to_string(status));
    return std::nullopt;
  }
  return uid;
}

}  // namespace

ObjectId deviceID(const std::string& uid) {
  // The first device with this UID wins, and 0 means none matched; a device whose UID cannot be
  // read is passed over.
  for (ObjectId id : allDeviceIDs()) {
    auto text = enumeratedUid(id);
    if (text && *text == uid) return id;
  }
  return 0;
}

void removeIoProc(audio::ObjectId device, audio::IoProcId& proc) {
  if (proc == audio::kNoIoProc) return;
  // Stopped first, then destroyed; resetting proc makes a second call return at once.
  audio::stopDevice(device, proc);
  audio::destroyIoProc(device, proc);
  proc = audio::kNoIoProc;
}

std::vector<InputDevice> listInputDevices() {
  const ObjectId defaultInput = defaultInputDeviceID();
  const std::string prefix = aggregateUidPrefix();
  std::vector<InputDevice> list;
  for (ObjectId id : allDeviceIDs()) {
    const std::int64_t c = inputChannelCount(id);
    // Output-only devices and failed channel reads, both 0, end here, before a UID read that could
    // log a failure.
    if (c < 1) continue;
    auto uid = enumeratedUid(id);
    if (!uid) continue;
    auto name = cfStringProp(id, TextProperty::Name, "dev name");
    if (!name) name = uid;
    // Either mark is enough to hide a device. The UID stands in for a missing name above, so name
    // is set here.
    if (uid->starts_with(prefix) || *name == kAggregateName) continue;
    list.push_back({*uid, *name, c, id == defaultInput});
  }
  return list;
}

std::optional<std::string> devicesJson(const std::vector<InputDevice>& devices) {
  try {
    auto array = nlohmann::json::array();
    for (const auto& d : devices)
      array.push_back({{"uid", d.uid}, {"name", d.name}, {"ch", d.ch}, {"default", d.isDefault}});
    // Compact; a byte that is not UTF-8 becomes U+FFFD, so one odd name
    // leaves the rest of the list alone.
    return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void emitDevices() {
  auto json = devicesJson(listInputDevices());
  log("@DEVICES " + json.value_or("[]"));
}

}  // namespace sonvane
