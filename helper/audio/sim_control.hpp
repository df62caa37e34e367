// Control of the simulated sound server (backend_sim.cpp): its devices, its
// default output and input, the server itself going away, failures, and the
// signal it plays. The unit tests drive it directly and run every capture
// cycle themselves; `sonvane-sim` reads a script (SONVANE_SIM_SCRIPT) and
// paces capture like a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sonvane::sim {

struct Device {
    std::string uid;
    std::string name;  // empty: the server gives none
    int inputs = 0;    // input channels (0: an output only)
    int outputs = 0;   // output channels
    std::uint32_t rate = 48000;
    double tag = 0;                         // the ramp's second channel for this device; 0: (its place + 1) / 16
    std::vector<std::string> channelNames;  // of its inputs; empty: the server names none
};

enum class Op { Reach, Inputs, OpenSystem, OpenInput };

// No devices, the server up, no failures, the tone, no pacing. Tests call it first.
void reset();
// Adds a device, or replaces the one with the same uid.
void addDevice(const Device& device);
void removeDevice(const std::string& uid);
void setDefaultOutput(const std::string& uid);
void setDefaultInput(const std::string& uid);
// A device runs at another rate from now on.
void setRate(const std::string& uid, std::uint32_t rate);
void setServer(bool up);
// The next `count` calls of `op` fail (count < 0: every call).
void fail(Op op, int count = -1);
void clearFailures();
// The open route stops delivering, for a reason of its own (not the server's).
void breakCapture();

// The signal. Tone: the default output plays a sine of `freq` Hz at these
// amplitudes (left, right); input channel c (from 0) holds it at `left` / (c + 1).
void setTone(double freq, double left, double right);
// Ramp: frame k of every segment is (k / 2^24, the source's tag), exact in
// 32-bit floats, so a segment's first frame is (0, tag).
void setRamp();

// One capture cycle of the open route, `frames` frames of the signal, run on
// the calling thread. Gives the frames delivered (0: no route open).
std::size_t run(std::size_t frames);
// These (left, right) frames as one block of the open route.
std::size_t deliver(const std::vector<float>& frames);
// What is being recorded: "" (nothing), or the device's uid.
std::string openSource();

// The script format of SONVANE_SIM_SCRIPT; gives the problems found, one a line.
std::string loadScript(const std::string& text);

}  // namespace sonvane::sim
