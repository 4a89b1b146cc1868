// The pen bridge on mocked BlueZ and the connection over it: discovery, the link, commands and
// their replies, and a pen that goes away.
#include <gtest/gtest.h>

#include <future>

#include "minutes/recording_pen/connection.hpp"
#include "minutes/recording_pen/pen_bridge.h"
#include "minutes/recording_pen/pen_identity.hpp"
#include "eventually.hpp"
#include "pen_fixture.hpp"

namespace minutes::recording_pen {
namespace {

using namespace std::chrono_literals;
using testing::kPenAddress;
using testing::PenFixture;
using Bytes = std::vector<std::uint8_t>;

// Lets the tests spell advertised bytes as text; the characters are copied one for one, with no
// terminating zero added.
Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Each source of a serial number is tried in turn. In the first bytes a run of seven digits is too
// short, so "ab1234567cd12345678" skips 1234567 and gives 12345678. When those bytes hold no
// serial, the entries of the list are searched, where "x" gives nothing and "SN87654321" does. The
// name comes last: "A1B2C3" qualifies, while "abcdef", just as long but without a digit, does not.
// Recognition by name is case-sensitive, and the service UUID alone is enough under another name.
TEST(PenIdentity, RecognitionAndSerialNumbers) {
  const std::vector<std::string> nus = {"6E400001-B5A3-F393-E0A9-E50E24DCCA9E"};
  EXPECT_TRUE(is_pen("Vemra X", {}));
  EXPECT_FALSE(is_pen("vemra X", {}));
  EXPECT_TRUE(is_pen("Other", nus));
  EXPECT_EQ(pen_serial_number(text_bytes("ab1234567cd12345678"), {}, ""), "12345678");
  EXPECT_EQ(pen_serial_number(text_bytes("1234567"), std::vector<Bytes>{text_bytes("x"), text_bytes("SN87654321")}, ""),
            "87654321");
  EXPECT_EQ(pen_serial_number({}, {}, "A1B2C3 pen"), "A1B2C3");
  EXPECT_EQ(pen_serial_number({}, {}, "Vemra-pen-abcdef"), std::nullopt);
}

// The expected order is that of names compared without case: "pen a", "pen B", "Vemra a". Sorting
// by bytes would give "Vemra a", "pen B", "pen a", and sorting by address "Vemra a", "pen a", "pen
// B", so the fixture data tells these orders apart. The first two pens are found by their
// advertised service, the third by its name alone, and the headphones match neither way.
TEST_F(PenFixture, ScanListsPensOnceSortedWithoutOtherDevices) {
  add_pen({"AA:BB:CC:DD:EE:03", "pen B", true, {}, {}, true, true});
  add_pen({"AA:BB:CC:DD:EE:02", "pen a", true, text_bytes("SN20261234"), {}, true, true});
  add_pen({"AA:BB:CC:DD:EE:01", "Vemra a", false, {}, {}, true, true});
  ASSERT_TRUE(mock_->add_device("AA:BB:CC:DD:EE:09", "Headphones"));
  auto devices = RecordingPenConnection::scan(0.2);
  ASSERT_TRUE(devices) << devices.error();
  ASSERT_EQ(devices->size(), 3u);
  EXPECT_EQ((*devices)[0].device_id, "AA:BB:CC:DD:EE:02");
  EXPECT_EQ((*devices)[0].serial_number, "20261234");
  EXPECT_EQ((*devices)[0].rssi, -79);
  EXPECT_EQ((*devices)[1].name, "pen B");
  EXPECT_EQ((*devices)[2].name, "Vemra a");
}

// The third field of the pen is false, so no service is advertised. The link must not depend on
// the advertisement, since the service can still be found once the device is connected.
TEST_F(PenFixture, APenThatAdvertisesOnlyItsNameIsConnected) {
  add_pen({kPenAddress, "Vemra P2 20260002", false, {}, {}, true, true});
  auto link = RecordingPenConnection::connect(kPenAddress, 10);
  ASSERT_TRUE(link) << link.error();
  EXPECT_TRUE(link->second.connected) << link->second.error.value_or("");
  EXPECT_EQ(link->second.device_name, "Vemra P2 20260002");
}

// A scan has no status to carry the reason, so it fails outright. A connect succeeds as a call and
// puts the same text in the status beside connected = false; callers have to look at both levels.
TEST_F(PenFixture, ScanAndStartWithBluetoothOff) {
  ASSERT_TRUE(mock_->set_powered(false));
  auto devices = RecordingPenConnection::scan(0.1);
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error(), "Bluetooth is unavailable (state 4)");
  auto link = RecordingPenConnection::connect(kPenAddress, 0.2);
  ASSERT_TRUE(link) << link.error();
  EXPECT_FALSE(link->second.connected);
  EXPECT_EQ(link->second.error, "Bluetooth is unavailable (state 4)");
}

// The C functions report failure through the out string, as a JSON object that the caller must
// release with the bridge's own free function before reusing the pointer. The byte 0xFF can never
// occur in UTF-8, which makes the second identifier invalid rather than missing.
TEST_F(PenFixture, BridgeRefusesMissingArguments) {
  char* out = nullptr;
  EXPECT_EQ(minutes_recording_pen_start(nullptr, &out, 1), nullptr);
  EXPECT_STREQ(out, R"({"error":"recording pen device identifier is missing"})");
  minutes_recording_pen_free_string(out);
  EXPECT_EQ(minutes_recording_pen_start("\xff", &out, 1), nullptr);
  EXPECT_STREQ(out, R"({"error":"recording pen device identifier is invalid"})");
  minutes_recording_pen_free_string(out);
  EXPECT_FALSE(minutes_recording_pen_drain(nullptr, &out));
  EXPECT_STREQ(out, R"({"error":"recording pen handle is missing"})");
  minutes_recording_pen_free_string(out);
  // An unusable identifier is an error of the call itself, not of the link's status, and the
  // bridge's JSON text comes through unparsed.
  auto empty = RecordingPenConnection::connect("", 1);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), R"({"error":"recording pen device identifier is invalid"})");
}

TEST_F(PenFixture, ConnectsQueriesAndSpacesCommands) {
  add_pen();
  sim_->set_behaviour({.recording_state = 2});
  auto link = RecordingPenConnection::connect(kPenAddress, 10);
  ASSERT_TRUE(link) << link.error();
  // These names refer into link, which therefore has to outlive them; the connection is moved out
  // at the close below.
  auto& [connection, status] = *link;
  ASSERT_TRUE(status.connected) << status.error.value_or("");
  EXPECT_EQ(status.device_id, kPenAddress);
  EXPECT_EQ(status.device_name, "Vemra P1 20260001");
  EXPECT_EQ(status.serial_number, "20260001");
  auto state = connection.query_recording_state();
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->state_class, 2);
  EXPECT_EQ(state->raw, 2);
  ASSERT_TRUE(connection.open_hotspot(5s));
  ASSERT_TRUE(connection.close_hotspot());
  ASSERT_TRUE(connection.write_command(a4::build_frame(kWifiTransferStopCommand)));
  // Four writes are due in this order: the state query, opening the hotspot, closing it, and the
  // explicit command. That fixes the query at index 0 and the last command at index 3, and also
  // shows that connecting writes nothing of its own.
  ASSERT_TRUE(sim_->wait_for_writes(4, 10s));
  const auto writes = sim_->writes();
  EXPECT_EQ(writes[0].bytes, a4::build_frame(kRecordingStateCommand));
  EXPECT_EQ(writes[3].bytes, a4::build_frame(kWifiTransferStopCommand));
  // Commands written back to back leave at least 90 ms apart: the third cannot be done sooner
  // than 180 ms after the first was asked for.
  const auto asked = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(connection.write_command(a4::build_frame(kWifiTransferStopCommand)));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 180ms);
  auto closed = RecordingPenConnection::close(std::move(connection));
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_FALSE(closed->connected);
  EXPECT_GE(closed->notifications, 3u);
}

// Every set_behaviour call passes a whole new value, so a field left unnamed returns to its
// default: the refusal set for one step does not carry into the last one. There, recording_state
// is empty, the simulator stays silent, and the query runs until its own timeout.
TEST_F(PenFixture, HotspotRefusalsAndSilence) {
  add_pen();
  auto link = RecordingPenConnection::connect(kPenAddress, 10);
  ASSERT_TRUE(link && link->second.connected);
  auto& connection = link->first;
  sim_->set_behaviour({.hotspot = testkit::PenHotspotAnswer::BatteryLow});
  EXPECT_EQ(connection.open_hotspot(5s).error(), "recording pen battery is too low for Wi-Fi");
  sim_->set_behaviour({.hotspot = testkit::PenHotspotAnswer::Refuses});
  EXPECT_EQ(connection.open_hotspot(5s).error(), "recording pen refused to open its hotspot");
  sim_->set_behaviour({.recording_state = std::nullopt});
  EXPECT_EQ(connection.query_recording_state().error(), "timed out waiting for recording pen recording state");
}

// All four failures leave the outer result valid and differ only in the status text. The last two
// flags of a pen choose whether its service and its characteristics exist, which separates "bare"
// from "half". The "shy" pen is complete, but BlueZ refuses the connection, and the system's
// message is passed on as it is. Separate addresses keep the cases from affecting each other.
TEST_F(PenFixture, APenThatIsNotThereOrHasNoService) {
  auto absent = RecordingPenConnection::connect(kPenAddress, 0.3);
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_FALSE(absent->second.connected);
  EXPECT_EQ(absent->second.error, "recording pen connection timed out");
  add_pen({"AA:BB:CC:DD:EE:05", "Vemra bare", true, {}, {}, false, true});
  auto bare = RecordingPenConnection::connect("AA:BB:CC:DD:EE:05", 10);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->second.error, "recording pen NUS service was not found");
  add_pen({"AA:BB:CC:DD:EE:06", "Vemra half", true, {}, {}, true, false});
  auto half = RecordingPenConnection::connect("AA:BB:CC:DD:EE:06", 10);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->second.error, "recording pen RX/TX characteristics were not found");
  add_pen({"AA:BB:CC:DD:EE:07", "Vemra shy", true, {}, {}, true, true});
  ASSERT_TRUE(mock_->refuse_connect("AA:BB:CC:DD:EE:07", true));
  auto shy = RecordingPenConnection::connect("AA:BB:CC:DD:EE:07", 10);
  ASSERT_TRUE(shy);
  EXPECT_FALSE(shy->second.connected);
  EXPECT_EQ(shy->second.error, "Software caused connection abort");
}

TEST_F(PenFixture, APenLostMidReplyEndsTheLinkCleanly) {
  add_pen();
  sim_->set_behaviour({.recording_state = std::nullopt});
  auto link = RecordingPenConnection::connect(kPenAddress, 10);
  ASSERT_TRUE(link && link->second.connected);
  auto& connection = link->first;
  // The query is written; half a reply comes, then the pen is gone.
  auto query = std::async(std::launch::async, [&] { return connection.query_recording_state(); });
  // The drop must come after the query has gone out. Were the pen lost earlier, the query would
  // fail as a write on a closed link, with a different error from the one expected here.
  ASSERT_TRUE(sim_->wait_for_writes(1, 20s));
  // Only the start of a reply, so the waiting query has nothing complete to return when the link
  // goes.
  ASSERT_TRUE(sim_->send(Bytes{0xFF, 0x55, 0xAA, 0x02, 0x1A}));
  ASSERT_TRUE(mock_->drop(kPenAddress));
  EXPECT_EQ(query.get().error(), "recording pen disconnected while waiting for recording state");
  EXPECT_EQ(connection.write_command(a4::build_frame(kRecordingStateCommand)).error(),
            R"({"error":"recording pen is not connected"})");
  // Draining a lost link is still a successful call; the loss shows in connected.
  auto drained = connection.drain();
  ASSERT_TRUE(drained);
  EXPECT_FALSE(drained->connected);
  // Reconnecting makes a new link.
  auto again = RecordingPenConnection::connect(kPenAddress, 10);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->second.connected) << again->second.error.value_or("");
}

// The greeting goes out at the moment of subscription, before the test can drain. Receiving has to
// be ready by then, or these five bytes would be lost. The exact comparison also rules out a
// duplicate delivery.
TEST_F(PenFixture, WhatThePenSendsAsSoonAsItIsSubscribedIsKept) {
  add_pen();
  const Bytes greeting{0xFF, 0x55, 0xAA, 0x01, 0x02};
  ASSERT_TRUE(mock_->set_greeting(kPenAddress, greeting));
  auto link = RecordingPenConnection::connect(kPenAddress, 10);
  ASSERT_TRUE(link && link->second.connected) << (link ? link->second.error.value_or("") : link.error());
  auto drained = link->first.drain();
  ASSERT_TRUE(drained) << drained.error();
  EXPECT_TRUE(drained->connected);
  EXPECT_EQ(drained->bytes, greeting);
}

// The limit is 1 MiB, or 1,048,576 bytes. Sixteen sends of 65,536 bytes reach it exactly and the
// seventeenth goes over; eighteen make 1,179,648. The bytes are unsolicited and nothing drains
// them, so they can only pile up.
TEST_F(PenFixture, AFloodIsCutOffAndTheReplyWaitStaysBounded) {
  add_pen();
  sim_->set_behaviour({.recording_state = std::nullopt, .notification_size = 65536});
  auto link = RecordingPenConnection::connect(kPenAddress, 10);
  ASSERT_TRUE(link && link->second.connected);
  // More than a reply can be while nobody drains: the link is cut with a reason (seen without a
  // drain as the refusal of writes).
  for (int i = 0; i < 18; ++i) ASSERT_TRUE(sim_->send(Bytes(65536, 0x11))) << i;
  const auto harmless = a4::build_frame(kWifiTransferStopCommand);
  // A refused write is the probe because a drain would empty the very buffer being tested. The cut
  // happens asynchronously, hence the polling.
  ASSERT_TRUE(minutes::testing::eventually([&] { return !link->first.write_command(harmless); }));
  auto drained = link->first.drain();
  ASSERT_TRUE(drained);
  EXPECT_FALSE(drained->connected);
  EXPECT_EQ(drained->error, "recording pen sent more than 1 MiB without being drained");
  EXPECT_LE(drained->bytes.size(), 1024u * 1024);
}

}  // namespace
}  // namespace minutes::recording_pen
