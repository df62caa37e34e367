/*
 * Checks the device queries against a simulated sound system: a test adds or breaks devices
 * through sim, calls a query, then looks at the returned value or at the lines rec has kept. The
 * devices the fixture starts with (mic2, mic1 and the output out) show up in the expected lists,
 * so a test that wants only its own devices resets sim first. Devices, forced failures and
 * recorded lines carry over from step to step within a test.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <tracelux/build_config.h>

#include "device_queries.hpp"
#include "sim_fixture.hpp"

namespace sonvane {
namespace {

using testing::SimTest;
using Json = nlohmann::json;

class DeviceQueries : public SimTest {
 protected:
  // The JSON of the one "@DEVICES " line written.
  Json emitted() {
    auto lines = rec.text();
    Json out;
    int count = 0;
    for (auto& l : lines) {
      if (l.rfind("@DEVICES ", 0) != 0) continue;
      ++count;
      // A raw line break would cut the list in two for a reader that takes it line by line.
      EXPECT_EQ(l.find('\n'), std::string::npos);
      // 9 is the length of "@DEVICES " with its space, so only the JSON is parsed.
      out = Json::parse(l.substr(9));
    }
    EXPECT_EQ(count, 1);
    return out;
  }
};

TEST_F(DeviceQueries, ListsInputDevicesInOrderWithDefaultFlag) {
  // The two input streams of 2 and 6 channels add up to "ch" 8; the output stream does not count.
  sim::addDevice({.id = 30, .uid = "iface", .name = "Interface", .input = {2, 6}, .output = {2}});
  emitDevices();
  EXPECT_EQ(emitted(), Json::parse(R"([
    {"uid":"mic2","name":"Stereo Mic","ch":2,"default":true},
    {"uid":"mic1","name":"Mono Mic","ch":1,"default":false},
    {"uid":"iface","name":"Interface","ch":8,"default":false}])"));
}

TEST_F(DeviceQueries, NamesWithAnyCharactersRoundTripOnOneLine) {
  const std::string names[] = {"Quote \" and \\ backslash", "Line\nbreak\r\ttab", "Mikrofón – 麦克风 🎤",
                               "Slash / and \x01 control"};
  // Drops the fixture's devices, so that entry i of the list is names[i].
  sim::reset();
  for (int i = 0; i < 4; ++i)
    sim::addDevice({.id = static_cast<audio::ObjectId>(80 + i), .uid = "u" + std::to_string(i), .name = names[i], .input = {1}});
  emitDevices();
  auto json = emitted();
  ASSERT_EQ(json.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(json[i]["name"], names[i]);
  auto line = rec.text().back();
  // The JSON has to be compact, with no space after a colon or comma. None of the names holds
  // either sequence, so a match could only come from the formatting.
  EXPECT_EQ(line.find("\": "), std::string::npos);
  EXPECT_EQ(line.find(", "), std::string::npos);
}

TEST_F(DeviceQueries, OwnAggregatesAreFilteredOthersKept) {
  // One mark is enough to drop a device: a uid that starts with this prefix (id 40), or the name
  // "TRACELUX Tap" under a foreign uid (id 41). Ids 42 and 43 each miss narrowly, by letter case
  // and by one letter, and stay.
  const std::string prefix = std::string(TRACELUX_APP_ID) + ".agg";
  sim::addDevice({.id = 40, .uid = prefix + ".1234", .name = "Anything", .input = {2}});
  sim::addDevice({.id = 41, .uid = "someone.else", .name = "TRACELUX Tap", .input = {2}});
  sim::addDevice({.id = 42, .uid = "other.agg", .name = "TRACELUX tap", .input = {2}});  // case differs
  sim::addDevice({.id = 43, .uid = std::string(TRACELUX_APP_ID) + ".ag", .name = "Near miss", .input = {2}});
  const auto list = listInputDevices();
  std::vector<std::string> uids;
  for (auto& d : list) uids.push_back(d.uid);
  EXPECT_EQ(uids, (std::vector<std::string>{"mic2", "mic1", "other.agg", std::string(TRACELUX_APP_ID) + ".ag"}));
}

TEST_F(DeviceQueries, UnreadableUidAndNameAndEmptyList) {
  sim::addDevice({.id = 50, .uid = "x", .uidStatus = -10, .name = "X", .input = {2}});
  sim::addDevice({.id = 51, .uid = "noname", .nameStatus = 1852797029, .input = {2}});
  sim::addDevice({.id = 52, .uid = std::nullopt, .name = "Null uid", .input = {2}});
  sim::addDevice({.id = 53, .uid = "nullname", .name = std::nullopt, .input = {2}});
  sim::setDefault(audio::Scope::Input, 0);
  const auto list = listInputDevices();
  // mic2 and mic1 plus two of the four added: a device without a readable uid is left out, while
  // one without a name is listed under its uid. Only a failing status is logged; a null uid or
  // name passes silently.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[2].uid, "noname");
  EXPECT_EQ(list[2].name, "noname");
  EXPECT_EQ(list[3].name, "nullname");
  for (auto& d : list) EXPECT_FALSE(d.isDefault);
  EXPECT_EQ(rec.text(), (std::vector<std::string>{"  x dev UID failed: -10", "  x dev name failed: 1852797029"}));

  rec.clear();
  sim::reset();
  sim::addDevice({.id = 10, .uid = "out", .name = "Speakers", .output = {2}});
  emitDevices();
  EXPECT_EQ(rec.text(), (std::vector<std::string>{"@DEVICES []"}));

  rec.clear();
  // A failed enumeration still writes a list, the same empty one as a system without inputs.
  sim::fail(sim::Op::AllDevices, -1);
  emitDevices();
  EXPECT_EQ(rec.text(), (std::vector<std::string>{"@DEVICES []"}));
}

// One odd name is repaired; the other devices stay in the list.
TEST_F(DeviceQueries, TextThatIsNotUtf8IsRepairedAndKeepsTheOthers) {
  sim::addDevice({.id = 60, .uid = "bad", .name = "Mic \xC3\x28 \xFF", .input = {2}});
  emitDevices();
  const auto lines = rec.text();
  ASSERT_EQ(lines.size(), 1u);
  const auto list = nlohmann::json::parse(lines[0].substr(9));
  ASSERT_EQ(list.size(), 3u);
  // \xC3 opens a two-byte sequence that \x28 cannot continue, so only \xC3 is replaced and the "("
  // survives.
  EXPECT_EQ(list[2]["name"], "Mic \uFFFD( \uFFFD");
  EXPECT_EQ(list[2]["uid"], "bad");
  EXPECT_EQ(list[0]["uid"], "mic2");
}

TEST_F(DeviceQueries, LookupFindsAnyDeviceAndReportsUnreadableUids) {
  sim::addDevice({.id = 70, .uid = "broken", .uidStatus = 7, .input = {2}});
  EXPECT_EQ(deviceID("out"), 10u);  // output-only devices are found too
  EXPECT_EQ(deviceID("mic1"), 21u);
  EXPECT_EQ(deviceID("MIC1"), 0u);
  EXPECT_EQ(countPrefix("  x dev UID failed: 7"), 1);  // only the miss walks past it
}

TEST_F(DeviceQueries, NeutralValuesOnFailure) {
  sim::fail(sim::Op::DefaultOutput, -5);
  sim::fail(sim::Op::StreamConfiguration, -6);
  sim::fail(sim::Op::NominalRate, -7);
  EXPECT_EQ(defaultOutputDeviceID(), 0u);
  EXPECT_EQ(inputChannelCount(20), 0);
  EXPECT_EQ(nominalRate(10), 0.0);
  // Just the default output lookup logs its failure; the channel count and the rate fall back to 0
  // without a line.
  EXPECT_EQ(rec.text(), (std::vector<std::string>{"  x get default output failed: -5"}));
}

}  // namespace
}  // namespace sonvane
