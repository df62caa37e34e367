// The input route: one input device, chosen by UID, streamed as two channels
// in the order (channel 1, channel 0).
#pragma once

#include <string>
#include <vector>

#include "audio_layer.hpp"

namespace sonvane {

class InputCapture {
 public:
  InputCapture() = default;
  ~InputCapture() { stop(); }
  InputCapture(const InputCapture&) = delete;
  InputCapture& operator=(const InputCapture&) = delete;

  // Starts capture of the device with that UID. Expects the idle state. Main thread.
  bool start(const std::string& uid);
  // Stops and removes the IO block; back to idle. Any state. Main thread.
  void stop();
  // True while an IO block runs on the device.
  bool running() const { return ioProc_ != audio::kNoIoProc; }
  // Whether the last start found a device with its UID.
  bool lastStartFoundDevice() const { return found_; }
  // The device being captured (0: none).
  audio::ObjectId device() const { return device_; }
  // Whether it can go on delivering (audio::deviceHealth).
  audio::Status health() const { return audio::deviceHealth(device_); }

 private:
  void ioProc(audio::BufferList buffers);  // IO thread
  audio::ObjectId device_ = 0;
  audio::IoProcId ioProc_ = audio::kNoIoProc;
  std::vector<float> block_;               // IO thread only
  bool found_ = false;
};

}  // namespace sonvane
