// The fixture of the forwarding tests: alice signed in with her UI services, bob's shared room
// with two messages, an edit and a reaction, alice's own room with a thread root, all synced;
// what reaches the homeserver is read from its request log. The members are defined in
// forward_facade_test.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"

namespace matrix_core::client::forward_testing {

inline constexpr const char* kSendPath = "/_matrix/client/v3/rooms/.*/send/m.room.message/.*";

class ForwardFacadeTest : public matrix_core::testing::CoreFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  void sign_in();

  CoreResult<std::vector<ForwardTargetResult>> forward(std::vector<ForwardTarget> targets,
                                                       std::vector<std::string> event_ids,
                                                       ForwardMode mode,
                                                       std::optional<std::string> source = {});

  // The contents of the messages alice's client sent, in arrival order.
  std::vector<base::json::Value> sent(std::size_t count);
  static std::string text(const base::json::Value& v, std::string_view key);
  // Whether alice's UI services hold the room's live timeline, or the thread's.
  bool room_timeline_open(const std::string& room_id) const;
  bool thread_timeline_open(const std::string& room_id, const std::string& root_id) const;

  std::shared_ptr<mxc::Client> client_;
  std::shared_ptr<ui_services::UiServices> services_;
  std::string source_, first_, second_, reaction_, own_, root_;
};

}  // namespace matrix_core::client::forward_testing
