// Test helper: an event sink that records what the relays hand on (events,
// frame blocks, cuts), from any thread.
#pragma once

#include <chrono>
#include <cstring>
#include <optional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bridge/events.hpp"

namespace tracelux {

struct RecordingSink : EventSink {
    mutable std::mutex m;
    std::vector<std::pair<std::string, std::string>> events;
    std::vector<std::vector<float>> blocks;                  // each emitFrames call, as floats
    std::vector<std::pair<std::size_t, StreamFormat>> cuts;  // blocks before each cut

    void emit(std::string_view event, std::string payload) override {
        std::lock_guard<std::mutex> g(m);
        events.emplace_back(std::string(event), std::move(payload));
    }
    // When set, frames emitted wait for a batch this long, as the page's
    // stream holds them while the window is hidden.
    std::chrono::milliseconds hold{0};
    std::optional<std::chrono::steady_clock::time_point> heldUntil;
    std::optional<std::chrono::steady_clock::time_point> framesDue() override {
        std::lock_guard<std::mutex> g(m);
        return heldUntil;
    }
    void flushDueFrames(bool all) override {
        std::lock_guard<std::mutex> g(m);
        if (heldUntil && (all || std::chrono::steady_clock::now() >= *heldUntil)) heldUntil.reset();
    }
    void emitFrames(std::span<const unsigned char> frames) override {
        std::lock_guard<std::mutex> g(m);
        if (hold.count() > 0 && !heldUntil) heldUntil = std::chrono::steady_clock::now() + hold;
        std::vector<float> v(frames.size() / 4);
        std::memcpy(v.data(), frames.data(), v.size() * 4);
        if (frames.size() % 8 != 0) v.push_back(-12345.0f);  // half a frame: never expected
        blocks.push_back(std::move(v));
    }
    void emitCut(StreamFormat format) override {
        std::lock_guard<std::mutex> g(m);
        cuts.emplace_back(blocks.size(), format);
    }

    std::vector<std::pair<std::size_t, StreamFormat>> cutsSeen() const {
        std::lock_guard<std::mutex> g(m);
        return cuts;
    }
    std::vector<std::vector<float>> frameBlocks() const {
        std::lock_guard<std::mutex> g(m);
        return blocks;
    }
    std::vector<std::string> payloads(std::string_view event) const {
        std::lock_guard<std::mutex> g(m);
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.first == event) out.push_back(e.second);
        return out;
    }
    // The stream as cuts and frame counts in order, "c<rate>" for a cut and
    // "f<frames>" for the frames between two cuts (however reads split them).
    std::vector<std::string> streamShape() const {
        std::lock_guard<std::mutex> g(m);
        std::vector<std::string> out;
        std::size_t cut = 0, frames = 0;
        auto flush = [&] {
            if (frames) out.push_back("f" + std::to_string(frames));
            frames = 0;
        };
        for (std::size_t i = 0; i <= blocks.size(); ++i) {
            for (; cut < cuts.size() && cuts[cut].first == i; ++cut) {
                flush();
                out.push_back("c" + std::to_string(cuts[cut].second.rate));
            }
            if (i < blocks.size()) frames += blocks[i].size() / 2;
        }
        flush();
        return out;
    }
};

}  // namespace tracelux
