// Shared fixture of the helper's unit tests: a fresh simulated sound server
// and a recorder in place of standard error and standard output, which reads
// back what a host would: the "@" lines and the samples.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "output.hpp"
#include "audio/sim_control.hpp"

namespace sonvane::testing {

struct Cut {
    std::uint32_t rate = 0;
    int channels = 0;
    std::uint64_t at = 0;
    std::size_t bytesBefore = 0;  // sample bytes written when the line went out
};

class Recorder final : public OutputSink {
public:
    void writeLine(std::string_view line) override {
        std::lock_guard g(m);
        lines.emplace_back(line.substr(0, line.size() - 1));
    }
    void writeCut(std::string_view line) override {
        std::lock_guard g(m);
        lines.emplace_back(line.substr(0, line.size() - 1));
        cutBytes.push_back(bytes.size());
    }
    bool writeSamples(const void* data, std::size_t n) override {
        std::lock_guard g(m);
        if (refuse) return false;
        bytes.append(static_cast<const char*>(data), n);
        return true;
    }

    // The lines that start with `prefix`, without it.
    std::vector<std::string> tagged(const std::string& prefix) {
        std::lock_guard g(m);
        std::vector<std::string> out;
        for (auto& l : lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
        return out;
    }
    // The state lines as "route state reason" (reason left out when empty).
    std::vector<std::string> states() {
        std::vector<std::string> out;
        for (auto& text : tagged("@STATE ")) {
            auto j = nlohmann::json::parse(text);
            std::string s = j["route"].get<std::string>() + " " + j["state"].get<std::string>();
            if (!j["reason"].get<std::string>().empty()) s += " " + j["reason"].get<std::string>();
            out.push_back(s);
        }
        return out;
    }
    std::string state() {
        auto s = states();
        return s.empty() ? "" : s.back();
    }
    std::vector<Cut> cuts() {
        auto texts = tagged("@FORMAT ");
        std::lock_guard g(m);
        std::vector<Cut> out;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            auto j = nlohmann::json::parse(texts[i]);
            out.push_back({j["rate"].get<std::uint32_t>(), j["channels"].get<int>(), j["at"].get<std::uint64_t>(),
                           i < cutBytes.size() ? cutBytes[i] : SIZE_MAX});
        }
        return out;
    }
    // The device lists written, parsed.
    std::vector<nlohmann::json> deviceLists() {
        std::vector<nlohmann::json> out;
        for (auto& text : tagged("@DEVICES ")) out.push_back(nlohmann::json::parse(text));
        return out;
    }
    // The sample stream as written: (right, left) frames.
    std::vector<float> samples() {
        std::lock_guard g(m);
        std::vector<float> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }
    std::size_t frames() {
        std::lock_guard g(m);
        return bytes.size() / 8;
    }
    // Human log lines (not "@").
    std::size_t logLines() {
        std::lock_guard g(m);
        std::size_t n = 0;
        for (auto& l : lines) n += l.empty() || l[0] != '@';
        return n;
    }
    void clearLines() {
        std::lock_guard g(m);
        lines.clear();
        cutBytes.clear();
    }

    std::mutex m;
    std::vector<std::string> lines;  // without line feeds
    std::vector<std::size_t> cutBytes;
    std::string bytes;
    bool refuse = false;  // drop every block, as a full queue does
};

// Output "out" (2 channels, 48 kHz, the default); inputs "mic2" (2 ch, the
// default) and "mic1" (1 ch, 16 kHz).
class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        setOutputSink(&rec);
        sim::addDevice({.uid = "out", .name = "Speakers", .outputs = 2, .tag = 0.25});
        sim::addDevice({.uid = "mic2", .name = "Stereo Mic", .inputs = 2, .tag = 0.5});
        sim::addDevice({.uid = "mic1", .name = "Mono Mic", .inputs = 1, .rate = 16000, .tag = 0.75});
        sim::setDefaultOutput("out");
        sim::setDefaultInput("mic2");
    }
    void TearDown() override {
        setOutputSink(nullptr);
        sim::reset();
    }
    Recorder rec;
};

}  // namespace sonvane::testing
