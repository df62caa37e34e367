// The helper's audio layer: what capture needs from a sound system, and
// nothing else. One backend per sound system, one source file each, chosen by
// the build (backend_pulse.cpp, backend_sim.cpp).
//
// What a backend gives the helper:
//  - the input devices, and word when they change;
//  - one route open at a time: the System route (what the default output
//    plays, followed wherever the default output goes) or the Input route
//    (one input device, by its uid);
//  - the open route's blocks, two interleaved 32-bit float channels in the
//    order of the helper's sample stream (right, left: see
//    common/helper_protocol.hpp), each with its format: a backend's channel
//    pick writes that order, so the samples go on without another pass;
//  - health notices: lost, resumed, format changed.
//
// Contract:
//  - Threads. Every Backend method is called on the helper's main thread.
//    Listener::onBlock runs on a capture thread of the backend's, never
//    concurrently with itself; once close() (or an open() that replaces the
//    route) has returned, no block of the old route arrives. onHealth and
//    onDevicesChanged run on the main thread, from inside poll() only.
//    Listener::wake may be called from any thread; it asks for an early poll().
//  - Blocking. A method may wait for the sound server, each wait bounded to a
//    few seconds; a server that is not there fails at once.
//  - Segments. Every block carries the number of its segment: a stretch of
//    capture with one format from one start. The number grows with every
//    open() and with every restart the backend makes by itself (following a
//    new default output, a changed format, a resume); a block with a new
//    number is the first of its segment. Within a segment the format holds.
//  - Failures come back as a Result: a Fault the helper acts on and a text
//    for the log. Each backend maps its library's errors to it in one place.
//    Backends log only facts of their own, as lines starting "  <name>: ";
//    an outage is logged once, not at every failed attempt.
//  - Already checked by the caller: an Input route's uid is not empty.
//
// How other sound systems would fill this interface: docs/audio-backends.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/helper_protocol.hpp"

namespace sonvane::audio {

enum class Fault {
    None,
    NoServer,  // the sound server does not answer
    NotFound,  // no device with that uid (or no default output)
    Failed,    // anything else
};

struct Result {
    Fault fault = Fault::None;
    std::string detail;  // for the log; empty on success
    explicit operator bool() const { return fault == Fault::None; }
};

struct InputDevice {
    std::string uid;   // the server's own identifier, any bytes
    std::string name;  // for people; the uid when the server gives none
    int channels = 0;  // at least 1
    bool isDefault = false;
    // The server's name of each channel ("front-left", "aux2"), in channel
    // order; empty when it names none.
    std::vector<std::string> channelNames;
};

struct Route {
    enum Kind { System, Input } kind = System;
    std::string uid;  // Input only
    // Input only: the device's channels (from 0) that make the left and right
    // side; the same channel on both is a mono choice. A device with one
    // channel gives it to both sides for the first pair; a pair beyond the
    // device's channels fails to open.
    std::uint32_t left = 0, right = 1;
};

// The format of a block. Blocks always hold two sides; `left` and `right`
// say which of the recorded device's channels (from 0) they hold, the same
// one for a mono choice or a device with one channel.
struct Format {
    std::uint32_t rate = 0;  // frames per second
    std::uint32_t left = 0, right = 1;
    bool operator==(const Format&) const = default;
};

struct Block {
    // 2 * count values, each frame's left value at tracelux::protocol::kLeftSlot
    // and its right value at kRightSlot.
    const float* frames = nullptr;
    std::size_t count = 0;  // frames
    Format format;
    std::uint64_t segment = 0;
};

// What open() started.
struct Opened {
    Format format;
    std::uint64_t segment = 0;
    std::string source;  // what is recorded, for the log
};

struct Notice {
    enum Kind {
        Lost,           // the route stopped delivering and is closed; `fault` says why
        Resumed,        // the backend started it again by itself (a new segment)
        FormatChanged,  // it goes on in another format (a new segment)
    } kind = Lost;
    Fault fault = Fault::None;  // Lost only
    std::string detail;
    Opened now;  // Resumed and FormatChanged: what runs now
};

class Listener {
public:
    virtual ~Listener() = default;
    virtual void onBlock(const Block& block) = 0;
    virtual void onHealth(const Notice& notice) = 0;
    virtual void onDevicesChanged() = 0;
    virtual void wake() {}
};

class Backend {
public:
    virtual ~Backend() = default;
    // Whether the server answers, connecting when needed.
    virtual Result reach() = 0;
    // The sound server that answers, as it names itself with its version
    // ("PulseAudio (on PipeWire 1.0.5) 15.0.0"); empty while none answers.
    virtual std::string serverName() = 0;
    // The input devices, in the server's order.
    virtual Result inputs(std::vector<InputDevice>& devices) = 0;
    // Closes the open route, if any, and starts `route`.
    virtual Result open(const Route& route, Opened& opened) = 0;
    // Stops the open route, if any. Any state, any number of times.
    virtual void close() = 0;
    // Looks at what happened since the last call (a lost server or device, a
    // new default output, a changed format, changed devices) and tells the
    // listener. Called about once a second, and soon after wake().
    virtual void poll() = 0;
};

// The backend this program was built with.
std::unique_ptr<Backend> makeBackend(Listener& listener);

}  // namespace sonvane::audio
