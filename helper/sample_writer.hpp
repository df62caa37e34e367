// The sample stream on standard output and its cuts.
//
// Blocks arrive as (left, right) frames with their format and segment (see
// audio_layer.hpp); the stream carries (right, left), the one swap on the
// way. Before the first frame of every segment the helper writes
//   @FORMAT {"rate":R,"channels":2,"at":N}
// on standard error, where N is the number of frames (8 bytes each) written
// to standard output before that frame, counted from 0 at process start. The
// line reaches standard error before frame N reaches standard output.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio_layer.hpp"

namespace sonvane {

// The line without its line feed.
std::string formatLine(audio::Format format, std::uint64_t at);

class SampleWriter {
 public:
  // One block; any thread, one at a time or not.
  void write(const audio::Block& block);
  // A segment has begun: announce it now unless it has been already (its
  // first block may have come first). Later blocks of it are not announced.
  void begin(std::uint64_t segment, audio::Format format);
  // Frames accepted so far (a block dropped for a reader that does not read
  // is not counted: it never reaches standard output).
  std::uint64_t framesWritten() const;

 private:
  void announce(std::uint64_t segment, audio::Format format);  // under m_

  mutable std::mutex m_;
  std::uint64_t segment_ = 0;  // the last announced; segments count from 1
  std::uint64_t frames_ = 0;
  std::vector<float> out_;
};

}  // namespace sonvane
