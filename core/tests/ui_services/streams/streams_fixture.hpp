// The fixture of the UI stream tests: alice's client with its room list service and UiServices
// against the test homeserver, bob acting through the homeserver, and the recording sink.
// Declarations only: the members are defined in streams_fixture.cpp, and a test includes the
// headers of what it uses (the UI services, the read model, the client, the timeline records).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/testing/core_fixture.hpp"

namespace base::json {
class Value;
}  // namespace base::json
namespace mxc::ui {
class Timeline;
}  // namespace mxc::ui

namespace matrix_core {
struct TimelineMessage;
}  // namespace matrix_core

namespace matrix_core::ui_services {

struct UiServices;

namespace streams_testing {

class UiStreamsTest : public matrix_core::testing::CoreFixture {
 protected:
  UiStreamsTest();
  ~UiStreamsTest() override;

  void SetUp() override;
  void TearDown() override;

  // The services of client_, as the account's start builds them.
  void make_services();
  // One sync that waits for nothing, with the filter when given.
  void sync();
  void sync(const base::json::Value& filter);
  // Bob's room with alice in it.
  std::string shared_room();
  // Bob's text message in the thread of `root`; its event id, empty when the homeserver refused.
  std::string bob_thread_reply(const std::string& room_id, const std::string& root,
                               const std::string& body);
  // The room's main timeline, registered with the services and followed by its stream.
  std::shared_ptr<mxc::ui::Timeline> open_timeline(const std::string& room_id);
  // The thread's timeline, registered with the services and followed by its stream.
  std::shared_ptr<mxc::ui::Timeline> open_thread_timeline(const std::string& room_id,
                                                          const std::string& root);
  std::vector<TimelineMessage> messages(const std::string& room_id) const;
  std::optional<TimelineMessage> message_with_body(const std::string& room_id,
                                                   const std::string& body) const;

  std::shared_ptr<mxc::Client> client_;
  std::shared_ptr<UiServices> services_;
};

}  // namespace streams_testing
}  // namespace matrix_core::ui_services
