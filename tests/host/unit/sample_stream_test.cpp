// The page's sample stream: its records over the socket, batches, a busy
// page, and the cuts between generations; and where one helper process's
// frames are cut.
#include "core/bridge/frame_cutter.hpp"
#include "core/bridge/page_bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tracelux {
namespace {

// Reads what `fd` holds now, waiting at most `ms` for the first byte, one
// packet per read as the page's reader does (WebKit reads 8 KB at a time).
std::string readAvailable(int fd, int ms) {
    std::string out;
    char buf[8192];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, out.empty() ? ms : 0) > 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

struct Cut {
    std::size_t frame;  // frames before it
    std::uint32_t generation, rate, channels;
    bool operator==(const Cut&) const = default;
};

// The stream read so far: its frames' bytes and its cuts.
struct Records {
    std::string frames;
    std::vector<Cut> cuts;
    std::size_t packets = 0;
};

// Decodes whole records; every packet must be exactly one record.
void decode(const std::string& bytes, Records& into) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        ASSERT_GE(bytes.size() - at, 8u);
        std::uint32_t head[2];
        std::memcpy(head, bytes.data() + at, 8);
        ++into.packets;
        if (head[0] == SampleStream::kCutRecord) {
            ASSERT_GE(bytes.size() - at, 16u);
            std::uint32_t rest[2];
            std::memcpy(rest, bytes.data() + at + 8, 8);
            into.cuts.push_back({into.frames.size() / 8, head[1], rest[0], rest[1]});
            at += 16;
            continue;
        }
        ASSERT_EQ(head[0], SampleStream::kFramesRecord);
        ASSERT_GT(head[1], 0u);
        ASSERT_GE(bytes.size() - at - 8, head[1] * 8u);
        into.frames.append(bytes, at + 8, head[1] * 8u);
        at += 8 + head[1] * 8u;
    }
}

std::vector<unsigned char> pattern(std::size_t bytes) {
    std::vector<unsigned char> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<unsigned char>(i * 7 + i / 251);
    return v;
}

// Reads records until `bytes` bytes of frames have come, for at most 2 s,
// handing on held frames once due as the helper's relay does.
void readFrames(int fd, Records& into, std::size_t bytes, EventSink& relay) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (into.frames.size() < bytes && std::chrono::steady_clock::now() < until) {
        relay.flushDueFrames(false);
        decode(readAvailable(fd, 50), into);
    }
}

bool same(const std::vector<unsigned char>& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), reinterpret_cast<const unsigned char*>(b.data()));
}

TEST(SampleStreamSocket, ABusyPageLosesNothingAndANewStreamEndsTheOld) {
    std::signal(SIGPIPE, SIG_IGN);  // as in the host
    CommandTable table;
    PageBridge bridge(table);
    bridge.emitFrames(pattern(64));  // no stream yet: dropped
    bridge.emitCut({48000, 2});

    SampleStream::Opened first = bridge.samples().open();
    ASSERT_TRUE(first.reader.valid());

    // Three times the room asked for in the socket, while the page reads nothing.
    const std::vector<unsigned char> sent = pattern(3u << 20);
    for (std::size_t at = 0; at < sent.size(); at += 8192) bridge.emitFrames(std::span(sent).subspan(at, 8192));
    Records got;
    for (int i = 0; i < 400 && got.frames.size() < sent.size(); ++i) {
        decode(readAvailable(first.reader.get(), 100), got);
        bridge.emitFrames({});  // the next delivery moves the backlog on
    }
    // What the page reads first says what the frames are.
    EXPECT_EQ(got.cuts, (std::vector<Cut>{{0, 1, 48000, 2}}));
    EXPECT_TRUE(same(sent, got.frames));
    // Caught up: the 2 MB the stall needed are given back.
    EXPECT_LE(bridge.samples().backlogMemory(), SampleStream::kKeptBacklogBytes);

    SampleStream::Opened second = bridge.samples().open();
    char c;
    EXPECT_EQ(::read(first.reader.get(), &c, 1), 0);  // the old stream has ended
    // A reader that has gone closes the stream; later frames are dropped quietly.
    second.reader.reset();
    bridge.emitFrames(pattern(64));
    bridge.emitFrames(pattern(64));
    SampleStream::Opened third = bridge.samples().open();
    bridge.emitFrames(pattern(16));
    Records more;
    readFrames(third.reader.get(), more, 16, bridge);
    EXPECT_EQ(more.frames.size(), 16u);
    EXPECT_EQ(more.cuts, (std::vector<Cut>{{0, 1, 48000, 2}}));
}

// A cut stands exactly between the frames around it, whatever the batches and
// the backlog do; a cut of unknown format keeps the rate; a stream opened
// later begins with the newest generation; a stalled page loses frames, never
// a cut.
TEST(SampleStreamSocket, CutsStandExactlyBetweenFrames) {
    std::signal(SIGPIPE, SIG_IGN);
    CommandTable table;
    PageBridge bridge(table);
    SampleStream::Opened s = bridge.samples().open();
    Records got;
    decode(readAvailable(s.reader.get(), 20), got);
    EXPECT_EQ(got.packets, 0u);  // nothing is known yet: nothing to say

    const std::vector<unsigned char> sent = pattern(80000);
    bridge.emitCut({48000, 2});
    bridge.emitFrames(std::span(sent).subspan(0, 8000));
    bridge.emitFrames(std::span(sent).subspan(8000, 24));
    bridge.emitCut({44100, 2});
    bridge.emitFrames(std::span(sent).subspan(8024, 40000));
    bridge.emitCut({});  // a new helper process, format not said yet
    bridge.emitCut({96000, 1});
    bridge.emitFrames(std::span(sent).subspan(48024));
    bridge.samples().setBatched(true);
    bridge.samples().setBatched(false);  // hands on what waits
    while (got.frames.size() < sent.size()) {
        const std::string more = readAvailable(s.reader.get(), 2000);
        ASSERT_FALSE(more.empty());
        decode(more, got);
    }
    EXPECT_TRUE(same(sent, got.frames));
    EXPECT_EQ(got.cuts,
              (std::vector<Cut>{{0, 1, 48000, 2}, {1003, 2, 44100, 2}, {6003, 3, 44100, 2}, {6003, 4, 96000, 1}}));
    EXPECT_EQ(bridge.samples().generation(), 4u);

    SampleStream::Opened again = bridge.samples().open();
    Records fresh;
    decode(readAvailable(again.reader.get(), 1000), fresh);
    EXPECT_EQ(fresh.cuts, (std::vector<Cut>{{0, 4, 96000, 1}}));

    // Stalled past the backlog's limit: the frames beyond it are dropped, and
    // the cut after them still comes, right after the frames kept.
    const std::vector<unsigned char> big = pattern(1u << 20);
    for (int i = 0; i < 24; ++i) bridge.emitFrames(big);
    bridge.emitCut({48000, 2});
    bridge.emitFrames(std::span(big).subspan(0, 64));
    Records after;
    for (int i = 0; i < 2000; ++i) {
        const std::string more = readAvailable(again.reader.get(), 50);
        if (more.empty() && !after.cuts.empty()) break;
        decode(more, after);
        bridge.emitFrames({});
    }
    ASSERT_EQ(after.cuts.size(), 1u);
    EXPECT_EQ(after.cuts[0].generation, 5u);
    EXPECT_LT(after.cuts[0].frame * 8, 24u << 20);
    EXPECT_GE(after.cuts[0].frame * 8, SampleStream::kBacklogBytes - (1u << 20));
    EXPECT_EQ(after.frames.size(), after.cuts[0].frame * 8 + 64);
}

// Hidden: frames wait for the batch, in order and complete; showing the
// window hands on what waits at once; shown, the short batches lose nothing
// either. Packets stay under 4 KB.
TEST(SampleStreamSocket, BatchesWhileHiddenLoseNothing) {
    std::signal(SIGPIPE, SIG_IGN);
    CommandTable table;
    PageBridge bridge(table);
    SampleStream::Opened s = bridge.samples().open();
    ASSERT_TRUE(s.reader.valid());
    const std::vector<unsigned char> sent = pattern(64000);
    auto part = [&](int k) { return std::span(sent).subspan(static_cast<std::size_t>(k) * 8000, 8000); };
    using Clock = std::chrono::steady_clock;
    Records got;
    // As the helper's relay does: held frames go on once they are due.
    auto readUpTo = [&](std::size_t bytes) {
        const auto until = Clock::now() + std::chrono::seconds(2);
        while (got.frames.size() < bytes && Clock::now() < until) {
            bridge.flushDueFrames(false);
            decode(readAvailable(s.reader.get(), 50), got);
        }
    };

    // hidden: a batch waits, then goes on when due though no more frames come
    bridge.samples().setBatched(true);
    const auto t0 = Clock::now();
    bridge.emitFrames(part(0));
    bridge.emitFrames(part(1));
    ASSERT_TRUE(bridge.framesDue());
    EXPECT_GE(*bridge.framesDue() - t0, SampleStream::kBatchWait - std::chrono::milliseconds(20));
    bridge.flushDueFrames(false);  // not yet due: nothing goes
    EXPECT_EQ(readAvailable(s.reader.get(), 20), "");
    readUpTo(16000);
    EXPECT_EQ(got.frames.size(), 16000u);
    EXPECT_EQ(got.packets, 5u);  // 16000 bytes in packets under 4 KB
    EXPECT_GE(Clock::now() - t0, SampleStream::kBatchWait - std::chrono::milliseconds(20));
    bridge.emitFrames(part(2));
    bridge.emitFrames(part(3));
    EXPECT_EQ(readAvailable(s.reader.get(), 20), "");
    bridge.samples().setBatched(false);  // shown: what waits goes at once
    decode(readAvailable(s.reader.get(), 1000), got);
    EXPECT_EQ(got.frames.size(), 32000u);
    // shown: short batches
    const std::size_t before = got.packets;
    for (int k = 4; k < 8; ++k) bridge.emitFrames(part(k));
    readUpTo(sent.size());
    EXPECT_GE(got.packets - before, 32000 / SampleStream::kPacketBytes);
    EXPECT_TRUE(same(sent, got.frames));
}

// One helper process's frames, read in pieces of any size, against format
// lines announced at any frame: every cut falls before exactly the frame it
// names, a late one before the next frame, and the first frames follow a cut.
TEST(FrameCutter, CutsFallAtTheAnnouncedFrame) {
    struct Case {
        const char* what;
        std::vector<std::size_t> reads;  // frames per read
        // (frames read before the line is announced, at)
        std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> lines;
        std::vector<std::size_t> want;  // frames before each cut
    };
    const std::vector<Case> cases = {
        {"at 0, then mid-read", {100, 100}, {{0, 0}, {0, 137}}, {0, 137}},
        {"announced early, far ahead", {7, 7, 7, 7}, {{0, 0}, {0, 12}, {0, 13}, {7, 20}}, {0, 12, 13, 20}},
        {"at a read's edge", {50, 50}, {{0, 0}, {50, 50}}, {0, 50}},
        {"no position: before the next frame", {10, 10}, {{0, std::nullopt}, {10, std::nullopt}}, {0, 10}},
        {"a position already passed", {10, 10}, {{0, 0}, {10, 3}}, {0, 10}},
        {"frames before any line", {10, 10}, {{10, 10}}, {0, 10}},
        {"two at once", {5, 5}, {{0, 0}, {0, 5}, {0, 5}}, {0, 5, 5}},
    };
    for (const Case& c : cases) {
        FrameCutter cutter;
        std::vector<std::size_t> cuts;
        std::vector<int> formats;
        std::size_t frames = 0, line = 0, read = 0;
        std::vector<unsigned char> bytes;
        for (std::size_t n : c.reads) {
            while (line < c.lines.size() && c.lines[line].first <= read) {
                cutter.announce({int(48000 + line), 2}, c.lines[line].second);
                ++line;
            }
            bytes.assign(n * 8, 0);
            cutter.pass(
                bytes, [&](std::span<const unsigned char> run) { frames += run.size() / 8; },
                [&](StreamFormat f) {
                    cuts.push_back(frames);
                    formats.push_back(f.rate);
                });
            read += n;
        }
        EXPECT_EQ(cuts, c.want) << c.what;
        EXPECT_EQ(frames, read) << c.what;
        EXPECT_EQ(cutter.passed(), read) << c.what;
        if (std::string(c.what) == "frames before any line") {
            EXPECT_EQ(formats.front(), 0) << c.what;
        }
    }
}

}  // namespace
}  // namespace tracelux
