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
  // What the IO block has seen, counted in sample values (two a stereo frame).
  struct Counters {
    std::int64_t silentValues = 0;      // consecutive zero values up to now, across blocks
    std::int64_t valuesSinceBuild = 0;  // every value since the last successful build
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
  bool running() const { return ioProc_ != audio::kNoIoProc; }
  // The output device of the last build that got that far (0: none).
  audio::ObjectId outputDevice() const { return output_; }
  // The aggregate device while one exists (0: none).
  audio::ObjectId aggregateDevice() const { return aggregate_; }
  // Whether the running aggregate device can go on delivering (audio::deviceHealth).
  audio::Status health() const { return audio::deviceHealth(aggregate_); }

 private:
  void ioProc(audio::BufferList buffers);  // IO thread

  audio::ObjectId output_ = 0;
  audio::ObjectId tap_ = 0;
  audio::ObjectId aggregate_ = 0;
  audio::IoProcId ioProc_ = audio::kNoIoProc;
  float levelCorrection_ = 1.0f;
  mutable std::mutex lock_;  // guards `counters_`
  Counters counters_;
  bool firstBlockLogged_ = false;  // IO thread only
  std::vector<float> block_;       // IO thread only
};

}  // namespace sonvane
