#include "tap.hpp"

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include <glib.h>

#include "device_queries.hpp"
#include "frames.hpp"
#include "output.hpp"

namespace sonvane {
namespace {

std::string newUuid() {
  gchar* text = g_uuid_string_random();
  gchar* upper = g_ascii_strup(text, -1);
  std::string uuid(upper);
  g_free(upper);
  g_free(text);
  return uuid;
}

}  // namespace

bool Tap::build() {
  // 1-2. The default output device and its UID.
  const audio::ObjectId outDev = defaultOutputDeviceID();
  if (outDev == 0) return false;
  outputID = outDev;
  auto outUid = cfStringProp(outDev, audio::TextProperty::DeviceUid, "output UID");
  if (!outUid) return false;

  // 3. Level correction.
  const std::int64_t n = outputChannelCount(outDev);
  scale = audio::tapLevelCorrection(n);
  log("  output device channels: " + std::to_string(n) + ", level correction x" + formatDecimal(scale));

  // 4-5. The tap and its UID.
  audio::TapDescription tapDesc{newUuid(), false};
  audio::ObjectId newTap = 0;
  if (!check(audio::createTap(tapDesc, newTap), "create tap")) return false;
  tapID = newTap;
  auto tapUid = cfStringProp(tapID, audio::TextProperty::TapUid, "tap UID");
  if (!tapUid) return false;  // the tap stays until the next teardown

  // 6. The aggregate device around it.
  audio::AggregateDescription aggDesc;
  aggDesc.name = kAggregateName;
  aggDesc.uid = aggregateUidPrefix() + "." + newUuid();
  aggDesc.mainSubDeviceUid = *outUid;
  aggDesc.tapUid = *tapUid;
  audio::ObjectId newAgg = 0;
  if (!check(audio::createAggregate(aggDesc, newAgg), "create aggregate")) {
    audio::destroyTap(tapID);
    tapID = 0;
    return false;
  }
  aggID = newAgg;

  // 7. Rate alignment with the output device.
  const double wanted = nominalRate(outDev);
  if (wanted > 0) {
    audio::setNominalRate(aggID, wanted);
    int tries = 0;
    for (;;) {
      if (std::fabs(nominalRate(aggID) - wanted) <= 1.0) break;
      if (tries > 39) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      ++tries;
    }
    log("  aggregate rate set -> " + formatDecimal(nominalRate(aggID)) + " (wanted " + formatDecimal(wanted) +
        ", tries " + std::to_string(tries) + ")");
  }

  // 8-9. What runs now.
  log("  rates: output=" + formatDecimal(nominalRate(outDev)) + " aggregate=" + formatDecimal(nominalRate(aggID)));
  if (auto f = tapFormat(tapID)) {
    log("  tap format: rate=" + formatDecimal(f->sampleRate) + " ch=" + std::to_string(f->channelsPerFrame) +
        " bytesPerFrame=" + std::to_string(f->bytesPerFrame) + " framesPerPacket=" +
        std::to_string(f->framesPerPacket) + " flags=" + std::to_string(f->formatFlags));
  }

  // 10. The IO block, then start.
  audio::IoProcId proc = audio::kNoIoProc;
  if (!check(audio::createIoProc(aggID, [this](audio::BufferList b) { ioProc(b); }, proc), "create IOProc")) {
    teardown();
    return false;
  }
  ioProcID = proc;
  // The stream always carries two channels per frame.
  announceFormat(nominalRate(aggID), 2);
  if (!check(audio::startDevice(aggID, ioProcID), "start")) {
    teardown();
    return false;
  }

  // 11.
  std::lock_guard guard(lock);
  counters_ = {};
  return true;
}

void Tap::teardown() {
  if (ioProcID != audio::kNoIoProc) {
    audio::stopDevice(aggID, ioProcID);
    audio::destroyIoProc(aggID, ioProcID);
    ioProcID = audio::kNoIoProc;
  }
  if (aggID != 0) {
    audio::destroyAggregate(aggID);
    aggID = 0;
  }
  if (tapID != 0) {
    audio::destroyTap(tapID);
    tapID = 0;
  }
}

Tap::Counters Tap::counters() const {
  std::lock_guard guard(lock);
  return counters_;
}

void Tap::ioProc(audio::BufferList buffers) {
  if (buffers.empty()) return;
  const audio::Buffer& b = buffers[0];
  if (!b.data) return;
  if (!logged) {
    logged = true;
    const std::uint32_t ch = b.channels > 1 ? b.channels : 1;
    log("  IOProc#1: abl.count=" + std::to_string(buffers.size()) + " buf0.ch=" + std::to_string(b.channels) +
        " bytes=" + std::to_string(b.bytes) + " frames=" + std::to_string((b.bytes / 4) / ch));
    for (std::size_t i = 0; i < buffers.size(); ++i)
      log("    buf[" + std::to_string(i) + "] ch=" + std::to_string(buffers[i].channels) +
          " bytes=" + std::to_string(buffers[i].bytes));
  }
  if (b.bytes == 0) return;

  const auto* x = static_cast<const float*>(b.data);
  const std::size_t n = b.bytes / 4;
  const bool silent = allZero(x, n);
  {
    std::lock_guard guard(lock);
    counters_.totalFrames += static_cast<std::int64_t>(n);
    counters_.zeroFrames = silent ? counters_.zeroFrames + static_cast<std::int64_t>(n) : 0;
  }

  // The tap delivers (left, right); the stream carries (right, left).
  const std::uint32_t channels = b.channels ? b.channels : 2;
  const std::size_t frames = interleavedToStream(x, n, channels, scale, block_);
  if (frames > 0) writeSamples(block_.data(), frames * 8);
}

}  // namespace sonvane
