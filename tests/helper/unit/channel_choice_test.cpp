// Which channels of an input the helper captures, as the host reads it: the
// device list names each input's channels, and every format line says which
// of the device's channels the frames hold and whether they are one channel
// on both sides.
#include <gtest/gtest.h>

#include "common/helper_protocol.hpp"
#include "helper_app.hpp"
#include "sim_fixture.hpp"

namespace sonvane {
namespace {

using testing::SimTest;
namespace protocol = tracelux::protocol;

class ChannelChoiceTest : public SimTest {
protected:
    std::vector<int> exits;
    Helper helper{{[this](int status) { exits.push_back(status); }, {}, {}}};
    void command(const std::string& line) { helper.handleCommand(*protocol::parseCommand(line)); }
    // The newest format line, read back.
    protocol::Format lastFormat() {
        const auto lines = rec.tagged("@FORMAT ");
        EXPECT_FALSE(lines.empty());
        return lines.empty() ? protocol::Format{} : protocol::parseFormat(lines.back()).value_or(protocol::Format{});
    }
};

TEST_F(ChannelChoiceTest, FormatLinesNameTheChannelsTheFramesHold) {
    sim::addDevice({.uid = "octo", .name = "Eight In", .inputs = 8});
    sim::setTone(1000, 0.5, 0.5);  // input channel c (from 1) at 0.5 / c
    helper.start(true);
    const struct {
        const char* line;
        int channels;
        protocol::Channels pick;
    } cases[] = {
        {"INPUT octo", 2, {1, 2}},  // an older host's plain INPUT
        {"INPUT-PAIR 3 4 octo", 2, {3, 4}},
        {"INPUT-PAIR 8 7 octo", 2, {8, 7}},
        {"INPUT-PAIR 3 3 octo", 1, {3, 3}},  // mono: one channel on both sides
        {"INPUT-PAIR 8 8 octo", 1, {8, 8}},
        {"INPUT mic1", 1, {1, 1}},  // a device with one channel is mono too
        {"SYSTEM", 2, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        command(c.line);
        const protocol::Format f = lastFormat();
        EXPECT_EQ(f.channels, c.channels);
        ASSERT_TRUE(f.pick);
        EXPECT_EQ(*f.pick, c.pick);
        if (std::string(c.line).find("octo") == std::string::npos) continue;
        // The frames hold what the line says: channel c's level on each side.
        const std::size_t from = rec.frames();
        sim::run(480);
        const auto s = rec.samples();
        float right = 0, left = 0;
        for (std::size_t i = from; i < from + 480; ++i) {
            right = std::max(right, std::fabs(s.at(2 * i)));
            left = std::max(left, std::fabs(s.at(2 * i + 1)));
        }
        EXPECT_NEAR(left, 0.5f / static_cast<float>(c.pick.left), 1e-3);
        EXPECT_NEAR(right, 0.5f / static_cast<float>(c.pick.right), 1e-3);
    }
}

TEST_F(ChannelChoiceTest, TheDeviceListNamesChannelsWhereTheServerDoes) {
    sim::addDevice({.uid = "quad", .name = "Four In", .inputs = 4, .channelNames = {"aux0", "aux1", "aux2", "aux3"}});
    helper.start(true);
    ASSERT_FALSE(rec.deviceLists().empty());
    EXPECT_EQ(rec.deviceLists().back(), nlohmann::json::parse(R"([
    {"uid":"mic2","name":"Stereo Mic","ch":2,"default":true},
    {"uid":"mic1","name":"Mono Mic","ch":1,"default":false},
    {"uid":"quad","name":"Four In","ch":4,"default":false,"chnames":["aux0","aux1","aux2","aux3"]}])"));
}

// The format line's pick as a reader meets it: only two channel numbers
// count; a bad pick leaves the cut itself standing.
TEST(ChannelFormat, PickReadsBackAndABadOneIsLeftOut) {
    EXPECT_EQ(protocol::formatLine({48000, 1, 96, protocol::Channels{3, 3}}),
              R"(@FORMAT {"rate":48000,"channels":1,"pick":[3,3],"at":96})");
    EXPECT_EQ(protocol::formatJson({44100, 2, std::nullopt, protocol::Channels{7, 8}}),
              R"({"rate":44100,"channels":2,"pick":[7,8]})");
    const auto good = protocol::parseFormat(R"({"rate":48000,"channels":2,"pick":[64,1],"at":5})");
    ASSERT_TRUE(good && good->pick);
    EXPECT_EQ(*good->pick, (protocol::Channels{64, 1}));
    for (const char* bad : {R"([3])", R"([0,1])", R"([1,65])", R"([1.5,2])", R"([-1,2])", R"(["3","4"])", R"([1,2,3])",
                            R"("3/4")", "null"}) {
        SCOPED_TRACE(bad);
        const auto f = protocol::parseFormat(std::string(R"({"rate":48000,"channels":2,"at":0,"pick":)") + bad + "}");
        ASSERT_TRUE(f);
        EXPECT_EQ(f->at, 0u);
        EXPECT_FALSE(f->pick);
    }
}

}  // namespace
}  // namespace sonvane
