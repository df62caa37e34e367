// Control of the simulated audio backend (backend_sim.cpp): a scripted device
// table, injected failures, aggregates whose rate settles late, IO cycles
// driven by the caller or paced like a real device. Used by the unit tests
// directly and by `sonvane-sim` through a script file (see backend_sim.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio_layer.hpp"

namespace sonvane::sim {

using audio::ObjectId;
using audio::Status;

enum class Op {
  DefaultOutput, DefaultInput, AllDevices, StreamConfiguration, DeviceUid, Name, TapUid, NominalRate,
  SetNominalRate, CreateTap, DestroyTap, TapFormat, CreateAggregate, DestroyAggregate, CreateIoProc,
  StartDevice, StopDevice, DestroyIoProc, DeviceHealth, Server,
};

struct Device {
  ObjectId id = 0;
  std::optional<std::string> uid;  // nullopt: a null reference
  Status uidStatus = 0;            // non-zero: reading the UID fails with it
  std::optional<std::string> name;
  Status nameStatus = 0;
  std::vector<std::uint32_t> input;   // channels of each input stream
  std::vector<std::uint32_t> output;  // channels of each output stream
  double rate = 48000.0;
  Status rateStatus = 0;              // non-zero: reading the rate fails with it
};

// Empties everything (devices, defaults, failures, objects, IO blocks) and
// turns pacing off. Tests call it first.
void reset();
void addDevice(const Device& device);
void setDefault(audio::Scope scope, ObjectId device);
// The next `count` calls of `op` fail with `status` (count < 0: every call).
void fail(Op op, Status status, int count = -1);
void clearFailures();
// Aggregates start at `initialRate`; a rate set on one is read back only after
// `settleReads` further reads (< 0: never).
void setAggregateRate(double initialRate, int settleReads);
// The signal of the paced tap: a sine of `freq` Hz with these amplitudes.
void setTone(double freq, double left, double right);
// Marks a device (or aggregate) as lost for good: deviceHealth fails.
void loseDevice(ObjectId device);

// Runs the IO blocks of every started IO proc on `device` with `buffers`, on
// the calling thread. Gives how many ran.
int deliver(ObjectId device, audio::BufferList buffers);

// What exists now.
std::vector<ObjectId> liveTaps();
std::vector<ObjectId> liveAggregates();
std::size_t ioProcCount();
bool isRunning(ObjectId device);
std::optional<audio::AggregateDescription> aggregateDescription(ObjectId aggregate);
int setRateCalls();

// The script format of SONVANE_SIM_SCRIPT; gives the problems found, one per line.
std::string loadScript(const std::string& text);

}  // namespace sonvane::sim
