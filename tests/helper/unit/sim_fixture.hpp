// Shared fixture of the helper's unit tests: a fresh simulated backend and a
// recorder in place of standard error and standard output.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "output.hpp"
#include "sim_control.hpp"

namespace sonvane::testing {

class Recorder final : public OutputSink {
 public:
  void writeLine(std::string_view line) override {
    std::lock_guard g(m);
    lines.emplace_back(line);
  }
  void writeSamples(const void* data, std::size_t bytes) override {
    std::lock_guard g(m);
    writes.emplace_back(static_cast<const char*>(data), bytes);
  }
  // The human log lines without their line feeds ("@STATE " lines are left
  // to states()).
  std::vector<std::string> text() {
    std::lock_guard g(m);
    std::vector<std::string> out;
    for (auto& l : lines)
      if (l.rfind("@STATE ", 0) != 0) out.push_back(l.substr(0, l.size() - 1));
    return out;
  }
  // The state lines as "route state reason" (reason left out when empty).
  std::vector<std::string> states() {
    std::lock_guard g(m);
    std::vector<std::string> out;
    for (auto& l : lines) {
      if (l.rfind("@STATE ", 0) != 0) continue;
      auto j = nlohmann::json::parse(l.substr(7));
      std::string s = j["route"].get<std::string>() + " " + j["state"].get<std::string>();
      if (!j["reason"].get<std::string>().empty()) s += " " + j["reason"].get<std::string>();
      out.push_back(s);
    }
    return out;
  }
  std::vector<float> samples() {
    std::lock_guard g(m);
    std::vector<float> out;
    for (auto& w : writes) {
      std::size_t n = w.size() / 4;
      std::size_t at = out.size();
      out.resize(at + n);
      std::memcpy(out.data() + at, w.data(), n * 4);
    }
    return out;
  }
  void clear() {
    std::lock_guard g(m);
    lines.clear();
    writes.clear();
  }
  std::mutex m;
  std::vector<std::string> lines;   // with line feeds, as written
  std::vector<std::string> writes;  // one entry per sample write
};

// Output device 10 (2 channels, 48 kHz, default); input devices 20 (2 ch,
// default) and 21 (1 ch).
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    setOutputSink(&rec);
    sim::addDevice({.id = 10, .uid = "out", .name = "Speakers", .output = {2}});
    sim::addDevice({.id = 20, .uid = "mic2", .name = "Stereo Mic", .input = {2}});
    sim::addDevice({.id = 21, .uid = "mic1", .name = "Mono Mic", .input = {1}});
    sim::setDefault(audio::Scope::Output, 10);
    sim::setDefault(audio::Scope::Input, 20);
  }
  void TearDown() override {
    setOutputSink(nullptr);
    sim::reset();
  }
  bool hasLine(const std::string& line) {
    for (auto& l : rec.text())
      if (l == line) return true;
    return false;
  }
  int countPrefix(const std::string& prefix) {
    int n = 0;
    for (auto& l : rec.text()) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  Recorder rec;
};

// One interleaved stereo buffer.
struct Block {
  explicit Block(std::vector<float> v, std::uint32_t ch = 2) : values(std::move(v)) {
    buffer = {ch, static_cast<std::uint32_t>(values.size() * 4), values.data()};
  }
  audio::BufferList list() const { return audio::BufferList(&buffer, 1); }
  std::vector<float> values;
  audio::Buffer buffer;
};

}  // namespace sonvane::testing
