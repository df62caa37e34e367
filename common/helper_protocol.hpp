// The capture helper's protocol, as both programs speak it: the helper
// (sonvane) builds the lines it writes and parses the commands it reads here,
// and the host builds the commands it sends and parses the lines it reads
// here. Nothing above this header composes or takes apart a line of it.
//
// Three streams, all bytes on pipes the host made:
//
// Standard input (host to helper): one command a line, ended by a line feed
// (a carriage return before it is ignored). A line is read as UTF-8 (bytes
// that are not are replaced with U+FFFD) without the blanks at either end
// (tabs and the Unicode space separators); a blank line is no command. The
// first word, up to the first space, is the command, in any case:
//   SYSTEM                          capture what the default output plays
//   INPUT <device>                  capture an input device, its channels 1 and 2
//   INPUT-PAIR <l> <r> <device>     the same with channels l and r (from 1);
//                                   l = r: that one channel on both sides (mono)
//   STOP                            capture nothing
//   LIST                            write the device list again
//   PING <token>                    answer "@PONG <token>" (1 to 64 printable ASCII)
// <device> is the rest of the line, spaces included: a device's uid as text
// (see the device list). Anything else is an unknown command, logged and
// otherwise ignored.
//
// Standard error (helper to host): log lines for people, and lines starting
// with "@" for the host, each a prefix and one JSON value (compact, members
// in any order; a reader ignores members it does not know):
//   @STATE {"route":R,"state":S,"reason":X}   the route's state, when it changes
//       R: "system", "input", "none"; S: "running", "lost", "rebuilding",
//       "fallback", "idle"; X: "" or a word saying why (see State below)
//   @DEVICES [{"uid":U,"name":N,"ch":C,"default":B,"chnames":[...]}, ...]
//       the input devices; "chnames" (where the server names its channels)
//       holds one name per channel, in channel order ("front-left", "aux2")
//   @FORMAT {"rate":R,"channels":C,"pick":[L,R],"at":N}   the frames from frame N on
//       C: the channels the frames carry, 2, or 1 when both sides hold the
//       same channel (a mono choice, or a device with one channel); "pick":
//       the device's channels (from 1) on the left and right side
//   @PONG <token>                             the answer to PING
//   @SERVER "<name and version>"              the sound server ("" for none)
//
// Standard output (helper to host): the samples, frames of two 32-bit IEEE
// floats in little-endian byte order, right channel first, then left (the
// order peers in the field read), whatever the format's channel count. Frames are counted from 0 at the helper's
// start; "@FORMAT" reaches standard error before frame N reaches standard
// output, so a reader that has read a frame and then everything waiting on
// standard error knows every cut up to that frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tracelux::protocol {

// ---- Commands -------------------------------------------------------------

enum class Verb { System, Input, Stop, List, Ping, Unknown };

// Two channels of a device, counted from 1: which one is left, which right.
struct Channels {
    std::uint32_t left = 1;
    std::uint32_t right = 2;
    bool operator==(const Channels&) const = default;
};

// Channel numbers beyond this are not a pair (no device has that many).
inline constexpr std::uint32_t kMostChannels = 64;

struct Command {
    Verb verb = Verb::Unknown;
    // Input: the device's uid as text, as the device list gives it; empty
    // when the line named none.
    std::string device;
    Channels channels;  // Input only
    // Ping: the token, when the line has one.
    std::optional<std::string> token;
    // The line, repaired and trimmed, as it arrived (for the log).
    std::string text;
};

// Commands as a sender makes them.
inline Command command(Verb verb) {
    Command c;
    c.verb = verb;
    return c;
}
inline Command inputCommand(std::string device, Channels channels = {}) {
    Command c = command(Verb::Input);
    c.device = std::move(device);
    c.channels = channels;
    return c;
}
inline Command pingCommand(std::string token) {
    Command c = command(Verb::Ping);
    c.token = std::move(token);
    return c;
}

// The command line without its line feed. Gives "" for a command that cannot
// be sent: Unknown, an Input without a device, a device holding a line break
// or blanks at either end, or a channel outside 1 to kMostChannels.
std::string commandLine(const Command& command);

// One line read, without its line feed. Nothing for an empty or all-blank
// line. Never fails otherwise: a line that is no known command is Unknown,
// and so is a command word over 64 bytes or holding a NUL byte.
std::optional<Command> parseCommand(std::string_view line);

// ---- Lines on standard error -----------------------------------------------

inline constexpr std::string_view kStatePrefix = "@STATE ";
inline constexpr std::string_view kDevicesPrefix = "@DEVICES ";
inline constexpr std::string_view kFormatPrefix = "@FORMAT ";
inline constexpr std::string_view kPongPrefix = "@PONG ";
inline constexpr std::string_view kServerPrefix = "@SERVER ";

enum class LineKind { Log, State, Devices, Format, Pong, Server };

struct Line {
    LineKind kind = LineKind::Log;
    std::string_view payload;  // after the prefix; the whole line for a log line
};

// What a line of standard error is, by its prefix alone (its payload is not
// checked). "@PONG" without a token is a pong too.
Line classifyLine(std::string_view line);

// The route's state. route: "system", "input" or "none" (STOP, or started
// idle); state: "running", "lost" (not capturing; tried again every second),
// "rebuilding" (capture was lost; starting it again), "fallback" (the system
// route stands in for an input that is not there), "idle"; reason: ""
// (running, idle), "no-server", "start-failed", "capture-lost",
// "input-gone", "input-not-found", "input-failed".
struct State {
    std::string route, state, reason;
};
// The JSON object alone, and the whole line.
std::string stateJson(const State& state);
std::string stateLine(const State& state);
// The JSON object of a state line: nothing unless it is an object with the
// three texts, a known route and a known state.
std::optional<State> parseState(std::string_view json);

// One entry of the device list.
struct Device {
    std::string uid;   // the uid as text (the helper's uid_text.hpp), as INPUT takes it back
    std::string name;  // for people
    int channels = 0;
    bool isDefault = false;
    // One name per channel as the server gives them; empty when it gives none.
    std::vector<std::string> channelNames;
};
// The line. A name or uid that is not UTF-8 is repaired (U+FFFD), so one odd
// name leaves the rest of the list alone. The host passes the array on to
// the page as it is; the page's parser reads it.
std::string devicesLine(const std::vector<Device>& devices);

// Where a new format begins.
struct Format {
    int rate = 0;                     // Hz, 1000 to 1000000
    int channels = 2;                 // 1 to 64 (the helper writes 2, or 1 for one channel on both sides)
    std::optional<std::uint64_t> at;  // the first frame; none: the next one
    std::optional<Channels> pick;     // the device's channels on each side; none: not said
};
// The JSON object alone (the host hands it to the page), and the whole line.
std::string formatJson(const Format& format);
std::string formatLine(const Format& format);
// The JSON object of a format line: a whole rate of 1000 to 1000000 Hz, a
// whole channel count of 1 to 64 and, when present, `at`, a whole number of
// frames from 0. Anything else gives nothing. A `pick` that is not two
// channel numbers from 1 to kMostChannels is left out (the cut still holds).
std::optional<Format> parseFormat(std::string_view json);

// "@PONG <token>" for a token of 1 to 64 printable ASCII characters; nothing
// for any other.
std::optional<std::string> pongLine(std::string_view token);

// The server line, and the name in one (nothing unless it is a JSON string).
std::string serverLine(std::string_view name);
std::optional<std::string> parseServer(std::string_view json);

// ---- Frames on standard output ----------------------------------------------

inline constexpr std::size_t kFrameBytes = 8;
// Byte offsets of each channel's value within a frame.
inline constexpr std::size_t kRightOffset = 0;
inline constexpr std::size_t kLeftOffset = 4;
// Index of each channel's float within a frame (a little-endian machine).
inline constexpr std::size_t kRightSlot = kRightOffset / 4;
inline constexpr std::size_t kLeftSlot = kLeftOffset / 4;

}  // namespace tracelux::protocol
