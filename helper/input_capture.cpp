/*
 * Captures one input device: start() registers a callback that passes its blocks through ioProc()
 * to the sample stream until stop().
 */
#include "input_capture.hpp"

#include "device_queries.hpp"
#include "frames.hpp"
#include "output.hpp"

namespace sonvane {

bool InputCapture::start(const std::string& uid) {
  const audio::ObjectId dev = deviceID(uid);
  // Set before the early return, so callers can tell a missing device from a failed start.
  found_ = dev != 0;
  if (dev == 0) {
    log("  x input device not found: " + uid);
    return false;
  }
  device_ = dev;
  const std::int64_t c = inputChannelCount(dev);
  auto name = cfStringProp(dev, audio::TextProperty::Name, "n");
  log("  input device '" + name.value_or(uid) + "' channels: " + std::to_string(c));

  audio::IoProcId proc = audio::kNoIoProc;
  bool ok = check(audio::createIoProc(dev, [this](audio::BufferList b) { ioProc(b); }, proc), "create input IOProc");
  if (ok) {
    // Stored before the device starts, so that stop() can remove it if startDevice fails.
    ioProc_ = proc;
    announceFormat(nominalRate(dev), 2);  // the stream always carries two channels per frame
    ok = check(audio::startDevice(dev, ioProc_), "start input");
  }
  if (ok) return true;
  stop();
  return false;
}

void InputCapture::stop() {
  removeIoProc(device_, ioProc_);
  device_ = 0;
}

void InputCapture::ioProc(audio::BufferList buffers) {
  const std::size_t frames = inputBlock(buffers, block_);
  // Two 4-byte floats a frame: 480 frames make 3840 bytes.
  if (frames > 0) writeSamples(block_.data(), frames * 8);
}

}  // namespace sonvane
