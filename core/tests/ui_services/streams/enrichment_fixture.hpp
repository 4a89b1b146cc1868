// The fixture of the snapshot enrichment tests: the UI streams' fixture with bob's own client,
// a count of the single-event loads the homeserver answered, and bob's replies.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "mxc/client/client.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services::streams_testing {

class SnapshotEnrichmentTest : public UiStreamsTest {
 protected:
  std::shared_ptr<mxc::Client> bob() {
    if (!bob_) bob_ = login("bob", "pw-b");
    return bob_;
  }
  std::size_t event_loads() const {
    return hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/event/.*").size();
  }
  std::string reply_to(const std::string& room, const std::string& target,
                       const std::string& body) {
    auto id = hs_->send_event(
        "@bob:localhost", room, "m.room.message",
        base::json::Value::object(
            {{"msgtype", base::json::Value("m.text")},
             {"body", base::json::Value(body)},
             {"m.relates_to",
              base::json::Value::object(
                  {{"m.in_reply_to",
                    base::json::Value::object({{"event_id", base::json::Value(target)}})}})}}));
    EXPECT_TRUE(id) << id.error();
    return id.value_or("");
  }
  std::shared_ptr<mxc::Client> bob_;
};

}  // namespace matrix_core::ui_services::streams_testing
