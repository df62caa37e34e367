// The system route: a stereo tap of everything the system plays, wrapped in
// a private aggregate device whose IO block writes the samples to standard
// output and counts silence for the watchdog.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "audio_layer.hpp"

namespace sonvane {

class Tap {
 public:
  struct Counters {
    std::int64_t zeroFrames = 0;   // consecutive zero values, across blocks
    std::int64_t totalFrames = 0;  // values since the last successful build
  };

  Tap() = default;
  ~Tap() { teardown(); }
  Tap(const Tap&) = delete;
  Tap& operator=(const Tap&) = delete;

  // Creates tap, aggregate and IO block and starts the device. Expects the
  // torn-down state. Main thread.
  bool build();
  // Stops and removes whatever exists, in reverse order. Any state, any
  // number of times. Main thread.
  void teardown();

  Counters counters() const;
  // True while an IO block runs on an aggregate device.
  bool running() const { return ioProcID != audio::kNoIoProc; }
  // The output device of the last build that got that far (0: none).
  audio::ObjectId outputDevice() const { return outputID; }

  audio::ObjectId tapID = 0;
  audio::ObjectId aggID = 0;
  audio::IoProcId ioProcID = audio::kNoIoProc;
  float scale = 1.0f;

 private:
  void ioProc(audio::BufferList buffers);  // IO thread

  audio::ObjectId outputID = 0;
  mutable std::mutex lock;  // guards `counters_`
  Counters counters_;
  bool logged = false;        // IO thread only
  std::vector<float> block_;  // IO thread only
};

}  // namespace sonvane
