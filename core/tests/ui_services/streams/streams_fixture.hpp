// The fixture of the UI stream tests: alice's client with its room list service and UiServices
// against the test homeserver, bob acting through the homeserver, and the recording sink.
#pragma once

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/ui/room_list.hpp"
#include "mxc/ui/timeline.hpp"

namespace matrix_core::ui_services::streams_testing {

using base::json::Value;

class UiStreamsTest : public matrix_core::testing::CoreFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  void sync(std::optional<Value> filter = std::nullopt);
  // Bob's room with alice in it.
  std::string shared_room();
  std::shared_ptr<mxc::ui::Timeline> open_timeline(const std::string& room_id);
  std::vector<TimelineMessage> messages(const std::string& room_id) const;
  std::optional<TimelineMessage> message_with_body(const std::string& room_id,
                                                   const std::string& body) const;

  std::shared_ptr<mxc::Client> client_;
  std::shared_ptr<UiServices> services_;
};

}  // namespace matrix_core::ui_services::streams_testing
