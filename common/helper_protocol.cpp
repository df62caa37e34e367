/*
 * Turns commands and status lines into text and back, so that both ends of the pipes share one
 * reading of the protocol. Commands are plain words matched against a small table, while most
 * status lines are a prefix followed by compact JSON. A reader first sorts a line with
 * classifyLine and then hands the payload to the parser for that kind. Parsers report bad input
 * through an empty optional or an Unknown verb instead of throwing, and the functions keep no
 * state between calls.
 */
#include "common/helper_protocol.hpp"

#include <charconv>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"

namespace tracelux::protocol {
namespace {

using nlohmann::json;

constexpr std::size_t kLongestWord = 64;

struct Word {
    std::string_view text;
    Verb verb;
};
// INPUT and INPUT-PAIR share one verb, so parseCommand has to tell them apart by the word's text.
constexpr Word kWords[] = {{"SYSTEM", Verb::System}, {"INPUT", Verb::Input}, {"INPUT-PAIR", Verb::Input},
                           {"STOP", Verb::Stop},     {"LIST", Verb::List},   {"PING", Verb::Ping}};

std::string_view trimBlanks(std::string_view text) { return utf8::trim(text, utf8::Space::Blanks); }

// Command words are ASCII: only ASCII letters fold.
bool sameWord(std::string_view word, std::string_view known) {
    // Only `word` is folded, so the known words must be in upper case. Equal sizes also keep
    // known[i] within range.
    if (word.size() != known.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != known[i]) return false;
    }
    return true;
}

// Indent -1 keeps the JSON on one line, as a line-based protocol needs, and the replace handler
// puts U+FFFD for invalid UTF-8 where dump would otherwise throw.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// A channel number: 1 to kMostChannels, in plain decimal digits.
std::optional<std::uint32_t> channelNumber(std::string_view text) {
    // from_chars accepts no sign or leading space and reports overflow, and the end test refuses
    // trailing text. So "7" and "007" give 7, while "0", "65", "+2" and "2x" give nothing.
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size() || n < 1 || n > kMostChannels) return std::nullopt;
    return n;
}

// "<l> <r> <device>": the pair, and the device (empty when missing or when
// the pair is not one).
void parsePair(std::string_view rest, Command& cmd) {
    // For "3 4 USB Mic" the first cut leaves "4 USB Mic" and the second leaves "USB Mic", giving
    // channels 3 and 4. `cmd` is written only after both numbers pass, so a failed pair keeps the
    // default channels and an empty device.
    const auto first = rest.find(' ');
    if (first == std::string_view::npos) return;
    const std::string_view afterFirst = trimBlanks(rest.substr(first + 1));
    const auto second = afterFirst.find(' ');
    if (second == std::string_view::npos) return;
    const auto left = channelNumber(rest.substr(0, first));
    const auto right = channelNumber(afterFirst.substr(0, second));
    if (!left || !right) return;
    cmd.channels = {*left, *right};
    cmd.device = std::string(trimBlanks(afterFirst.substr(second + 1)));
}

}  // namespace

std::string commandLine(const Command& c) {
    switch (c.verb) {
        case Verb::System: return "SYSTEM";
        case Verb::Stop: return "STOP";
        case Verb::List: return "LIST";
        case Verb::Ping: return c.token ? "PING " + *c.token : "PING";
        case Verb::Input: {
            // A device reads back only without line breaks and without blanks at
            // either end (the device list's uid texts have neither).
            if (c.device.empty() || c.device.find_first_of("\r\n") != std::string::npos ||
                trimBlanks(c.device) != c.device)
                return {};
            // The default pair, 1 and 2, takes the short form; parseCommand leaves those defaults
            // in place when it reads INPUT, so the pair survives the round trip.
            if (c.channels == Channels{}) return "INPUT " + c.device;
            if (c.channels.left < 1 || c.channels.left > kMostChannels || c.channels.right < 1 ||
                c.channels.right > kMostChannels)
                return {};
            return "INPUT-PAIR " + std::to_string(c.channels.left) + " " + std::to_string(c.channels.right) + " " +
                   c.device;
        }
        case Verb::Unknown: break;
    }
    return {};
}

std::optional<Command> parseCommand(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // `trimmed`, `word` and `argument` are views into this string, which is why whatever goes into
    // the command is copied.
    const std::string repaired = utf8::repair(line);
    const std::string_view trimmed = trimBlanks(repaired);
    if (trimmed.empty()) return std::nullopt;

    Command cmd;
    cmd.text = std::string(trimmed);
    const auto space = trimmed.find(' ');
    const std::string_view word = trimmed.substr(0, space);
    std::optional<std::string_view> argument;
    // Trailing blanks are gone by now, so "PING " has no argument at all rather than an empty one.
    if (space != std::string_view::npos) argument = trimBlanks(trimmed.substr(space + 1));
    // The verb is still Unknown here, but the text is already set, so the caller can log the line.
    if (word.size() > kLongestWord) return cmd;  // no known word is that long

    for (const Word& w : kWords) {
        if (!sameWord(word, w.text)) continue;
        cmd.verb = w.verb;
        if (w.verb == Verb::Ping && argument) cmd.token = std::string(*argument);
        if (w.text == "INPUT" && argument) cmd.device = std::string(*argument);
        if (w.text == "INPUT-PAIR" && argument) parsePair(*argument, cmd);
        break;
    }
    return cmd;
}

Line classifyLine(std::string_view line) {
    static constexpr std::pair<std::string_view, LineKind> kPrefixes[] = {{kStatePrefix, LineKind::State},
                                                                          {kDevicesPrefix, LineKind::Devices},
                                                                          {kFormatPrefix, LineKind::Format},
                                                                          {kPongPrefix, LineKind::Pong},
                                                                          {kServerPrefix, LineKind::Server}};
    // Each prefix ends in a space, so "@STATEX" stays a log line. The payload is a view into the
    // caller's line and must not outlive it.
    for (const auto& [prefix, kind] : kPrefixes)
        if (line.starts_with(prefix)) return {kind, line.substr(prefix.size())};
    // Without a token there is no trailing space, so the prefix test above misses this form.
    if (line == "@PONG") return {LineKind::Pong, {}};
    return {LineKind::Log, line};
}

std::string stateJson(const State& s) {
    return dump(json{{"route", s.route}, {"state", s.state}, {"reason", s.reason}});
}

std::string stateLine(const State& s) { return std::string(kStatePrefix) + stateJson(s); }

std::optional<State> parseState(std::string_view text) {
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // test catches.
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto member = [&](const char* key) -> std::optional<std::string> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto oneOf = [](const std::string& v, std::initializer_list<std::string_view> allowed) {
        for (std::string_view a : allowed)
            if (v == a) return true;
        return false;
    };
    auto route = member("route"), state = member("state"), reason = member("reason");
    if (!route || !state || !reason) return std::nullopt;
    if (!oneOf(*route, {"system", "input", "none"})) return std::nullopt;
    if (!oneOf(*state, {"running", "lost", "rebuilding", "fallback", "idle"})) return std::nullopt;
    // Route and state were checked against fixed lists, but the reason may be any text.
    return State{*route, *state, *reason};
}

std::string devicesLine(const std::vector<Device>& devices) {
    try {
        json array = json::array();
        for (const Device& d : devices) {
            json entry = {{"uid", d.uid}, {"name", d.name}, {"ch", d.channels}, {"default", d.isDefault}};
            if (!d.channelNames.empty()) entry["chnames"] = d.channelNames;
            array.push_back(std::move(entry));
        }
        return std::string(kDevicesPrefix) + dump(array);
    } catch (const std::exception&) {
        return std::string(kDevicesPrefix) + "[]";
    }
}

std::string formatJson(const Format& f) {
    // The members are all numbers, so nothing needs escaping and the text can be joined by hand,
    // for example {"rate":48000,"channels":2,"pick":[1,2],"at":960}.
    std::string text = "{\"rate\":" + std::to_string(f.rate) + ",\"channels\":" + std::to_string(f.channels);
    if (f.pick) text += ",\"pick\":[" + std::to_string(f.pick->left) + "," + std::to_string(f.pick->right) + "]";
    if (f.at) text += ",\"at\":" + std::to_string(*f.at);
    return text + "}";
}

std::string formatLine(const Format& f) { return std::string(kFormatPrefix) + formatJson(f); }

std::optional<Format> parseFormat(std::string_view text) {
    const json f = json::parse(text, nullptr, false);
    if (f.is_discarded() || !f.is_object()) return std::nullopt;
    const auto rate = f.find("rate");
    const auto channels = f.find("channels");
    if (rate == f.end() || channels == f.end() || !rate->is_number() || !channels->is_number()) return std::nullopt;
    const double r = rate->get<double>(), c = channels->get<double>();
    // The range test comes first so that the cast to long cannot overflow; the cast then finds
    // fractions. 44100.0 passes and 44100.5 does not.
    if (!(r >= 1000 && r <= 1000000) || r != static_cast<double>(static_cast<long>(r))) return std::nullopt;
    if (!(c >= 1 && c <= 64) || c != static_cast<double>(static_cast<long>(c))) return std::nullopt;
    Format format{static_cast<int>(r), static_cast<int>(c), std::nullopt, std::nullopt};
    if (const auto at = f.find("at"); at != f.end()) {
        // Stricter than the rate: 960.0 is stored as a floating-point number and so refuses the
        // whole format, as does a negative frame.
        if (!at->is_number_unsigned()) return std::nullopt;
        format.at = at->get<std::uint64_t>();
    }
    if (const auto pick = f.find("pick"); pick != f.end() && pick->is_array() && pick->size() == 2) {
        auto channel = [](const json& v) -> std::optional<std::uint32_t> {
            if (!v.is_number_unsigned()) return std::nullopt;
            const auto n = v.get<std::uint64_t>();
            if (n < 1 || n > kMostChannels) return std::nullopt;
            return static_cast<std::uint32_t>(n);
        };
        const auto left = channel((*pick)[0]), right = channel((*pick)[1]);
        // Both sides must be valid: [0,2] leaves the pick unset while the rest of the format still
        // stands.
        if (left && right) format.pick = Channels{*left, *right};
    }
    return format;
}

std::optional<std::string> pongLine(std::string_view token) {
    if (token.empty() || token.size() > 64) return std::nullopt;
    // The range starts just above the space, so a token such as "a b" gets no answer.
    for (unsigned char c : token)
        if (c < 0x21 || c > 0x7E) return std::nullopt;
    return std::string(kPongPrefix) + std::string(token);
}

std::string serverLine(std::string_view name) {
    try {
        return std::string(kServerPrefix) + dump(json(std::string(name)));
    } catch (const std::exception&) {
        return std::string(kServerPrefix) + "\"\"";
    }
}

std::optional<std::string> parseServer(std::string_view text) {
    const json name = json::parse(text, nullptr, false);
    // A discarded value is not a string either, so this one test covers malformed text and wrong
    // types.
    if (!name.is_string()) return std::nullopt;
    return name.get<std::string>();
}

}  // namespace tracelux::protocol
