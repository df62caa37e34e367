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
  // The tap follows the default output device, named by its UID.
  const audio::ObjectId outDev = defaultOutputDeviceID();
  if (outDev == 0) return false;
  output_ = outDev;
  auto outUid = cfStringProp(outDev, audio::TextProperty::DeviceUid, "output UID");
  if (!outUid) return false;

  // A stereo mix-down of a device with more channels comes out quieter; the
  // correction brings it back to the level that was played.
  const std::int64_t n = outputChannelCount(outDev);
  levelCorrection_ = audio::tapLevelCorrection(n);
  log("  output device channels: " + std::to_string(n) + ", level correction x" + formatDecimal(levelCorrection_));

  // The tap itself; its UID names it in the aggregate device.
  audio::TapDescription tapDesc{newUuid()};
  audio::ObjectId newTap = 0;
  if (!check(audio::createTap(tapDesc, newTap), "create tap")) return false;
  tap_ = newTap;
  auto tapUid = cfStringProp(tap_, audio::TextProperty::TapUid, "tap UID");
  if (!tapUid) return false;  // the tap stays until the next teardown

  // A private aggregate device around the tap, clocked by the output device.
  audio::AggregateDescription aggDesc;
  aggDesc.name = kAggregateName;
  aggDesc.uid = aggregateUidPrefix() + "." + newUuid();
  aggDesc.mainSubDeviceUid = *outUid;
  aggDesc.tapUid = *tapUid;
  audio::ObjectId newAgg = 0;
  if (!check(audio::createAggregate(aggDesc, newAgg), "create aggregate")) {
    audio::destroyTap(tap_);
    tap_ = 0;
    return false;
  }
  aggregate_ = newAgg;

  // The aggregate runs at the output device's rate; the change can take a
  // moment to show, so it is read back for up to a second.
  const double wanted = nominalRate(outDev);
  if (wanted > 0) {
    constexpr int kRateChecks = 40;
    constexpr auto kRateCheckPause = std::chrono::milliseconds(25);
    audio::setNominalRate(aggregate_, wanted);
    int tries = 0;
    while (std::fabs(nominalRate(aggregate_) - wanted) > 1.0 && tries < kRateChecks) {
      std::this_thread::sleep_for(kRateCheckPause);
      ++tries;
    }
    log("  aggregate rate set -> " + formatDecimal(nominalRate(aggregate_)) + " (wanted " + formatDecimal(wanted) +
        ", tries " + std::to_string(tries) + ")");
  }

  // What runs now, for the log.
  log("  rates: output=" + formatDecimal(nominalRate(outDev)) + " aggregate=" + formatDecimal(nominalRate(aggregate_)));
  if (auto f = tapFormat(tap_)) {
    log("  tap format: rate=" + formatDecimal(f->sampleRate) + " ch=" + std::to_string(f->channelsPerFrame) +
        " bytesPerFrame=" + std::to_string(f->bytesPerFrame) + " framesPerPacket=" +
        std::to_string(f->framesPerPacket) + " flags=" + std::to_string(f->formatFlags));
  }

  // The IO block goes on the aggregate device, the stream's format is
  // announced before its first samples, and the device starts.
  audio::IoProcId proc = audio::kNoIoProc;
  if (!check(audio::createIoProc(aggregate_, [this](audio::BufferList b) { ioProc(b); }, proc), "create IOProc")) {
    teardown();
    return false;
  }
  ioProc_ = proc;
  // The stream always carries two channels per frame.
  announceFormat(nominalRate(aggregate_), 2);
  if (!check(audio::startDevice(aggregate_, ioProc_), "start")) {
    teardown();
    return false;
  }

  // The silence count starts afresh with every build.
  std::lock_guard guard(lock_);
  counters_ = {};
  return true;
}

void Tap::teardown() {
  removeIoProc(aggregate_, ioProc_);
  if (aggregate_ != 0) {
    audio::destroyAggregate(aggregate_);
    aggregate_ = 0;
  }
  if (tap_ != 0) {
    audio::destroyTap(tap_);
    tap_ = 0;
  }
}

Tap::Counters Tap::counters() const {
  std::lock_guard guard(lock_);
  return counters_;
}

void Tap::ioProc(audio::BufferList buffers) {
  if (buffers.empty()) return;
  const audio::Buffer& b = buffers[0];
  if (!b.data) return;
  if (!firstBlockLogged_) {
    firstBlockLogged_ = true;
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
    std::lock_guard guard(lock_);
    counters_.valuesSinceBuild += static_cast<std::int64_t>(n);
    counters_.silentValues = silent ? counters_.silentValues + static_cast<std::int64_t>(n) : 0;
  }

  // The tap delivers (left, right); the stream carries (right, left).
  const std::uint32_t channels = b.channels ? b.channels : 2;
  const std::size_t frames = interleavedToStream(x, n, channels, levelCorrection_, block_);
  if (frames > 0) writeSamples(block_.data(), frames * 8);
}

}  // namespace sonvane
