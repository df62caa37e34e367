// The host's line splitter, UTF-8 repair and log-line bound on the helper's
// standard error: any bytes, in pieces of any size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.hpp"
#include "core/supervision/helper_log.hpp"
#include "core/supervision/line_splitter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tracelux::LineSplitter splitter;
    std::string joined;
    auto onLine = [&](std::string_view line) {
        const std::string fixed = tracelux::utf8::repair(line);
        if (!tracelux::utf8::isValid(fixed)) __builtin_trap();
        if (tracelux::utf8::isValid(line) && fixed != line) __builtin_trap();
        const std::string kept = tracelux::boundedLogLine(fixed);
        if (!tracelux::utf8::isValid(kept) || kept.size() > tracelux::HELPER_LOG_LINE_BYTES + 40) __builtin_trap();
        joined.append(line).push_back('\n');
        return true;
    };
    const std::size_t step = size ? 1 + data[0] % 17 : 1;
    for (std::size_t at = 0; at < size; at += step) splitter.feed(bytes.substr(at, step), onLine);
    splitter.finish(onLine);
    // Every line feed produced a line; nothing else was lost (carriage returns
    // before a line feed are the only bytes removed).
    std::string expect;
    for (std::size_t i = 0; i < size; ++i)
        if (!(bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n')) expect.push_back(bytes[i]);
    if (!expect.empty() && expect.back() != '\n') expect.push_back('\n');
    if (joined != expect) __builtin_trap();
    return 0;
}
