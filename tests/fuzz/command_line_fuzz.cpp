// The helper's command reader and the protocol's command parser, and uids as
// text: any bytes, cut anywhere. Whatever parses as a command that can be
// sent reads back the same from its own built line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/helper_protocol.hpp"
#include "common/utf8.hpp"
#include "line_reader.hpp"
#include "uid_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Any byte string round-trips as a uid, and its text is valid UTF-8.
    const std::string text = sonvane::uidText(bytes);
    if (sonvane::uidFromText(text) != bytes) __builtin_trap();
    if (!tracelux::utf8::isValid(text)) __builtin_trap();

    // A small limit, so that dropped lines are reached as well.
    sonvane::LineReader reader(size ? 1 + data[size - 1] % 64 : 16);
    std::size_t kept = 0, dropped = 0;
    auto onLine = [&](std::string_view line) {
        kept += line.size() + 1;
        if (auto cmd = tracelux::protocol::parseCommand(line)) {
            // What comes out is valid UTF-8 and trimmed.
            if (!tracelux::utf8::isValid(cmd->text) || !tracelux::utf8::isValid(cmd->device)) __builtin_trap();
            if (cmd->text.empty()) __builtin_trap();
            using tracelux::utf8::Space;
            if (tracelux::utf8::trim(cmd->text, Space::Blanks) != cmd->text) __builtin_trap();
            if (tracelux::utf8::trim(cmd->device, Space::Blanks) != cmd->device) __builtin_trap();
            if (cmd->token && tracelux::utf8::trim(*cmd->token, Space::Blanks) != *cmd->token) __builtin_trap();
            // Built again, it reads back as the same command.
            const std::string again = tracelux::protocol::commandLine(*cmd);
            if (!again.empty()) {
                auto back = tracelux::protocol::parseCommand(again);
                if (!back || back->verb != cmd->verb || back->device != cmd->device ||
                    back->channels != cmd->channels || back->token != cmd->token)
                    __builtin_trap();
            }
        }
    };
    auto onDropped = [&](std::size_t length) { dropped += length + 1; };
    // Fed in two parts cut at a point taken from the data.
    const std::size_t cut = size ? data[0] % (size + 1) : 0;
    reader.feed(bytes.substr(0, cut), onLine, onDropped);
    reader.feed(bytes.substr(cut), onLine, onDropped);
    reader.finish(onLine, onDropped);
    // Every byte is in a line kept or dropped (a last line has no line feed).
    if (kept + dropped != size + 1 && kept + dropped != size) __builtin_trap();
    return 0;
}
