/*
 * Gives the snapshot enrichment tests a client logged in as bob, a count of single-event requests
 * and a way to post replies as bob.
 */
#include "enrichment_fixture.hpp"

#include <gtest/gtest.h>

#include "base/json/value.hpp"

namespace matrix_core::ui_services::streams_testing {

using base::json::Value;

std::shared_ptr<mxc::Client> SnapshotEnrichmentTest::bob() {
  // Logged in on first use and kept, so later calls share one client.
  if (!bob_) bob_ = login("bob", "pw-b");
  return bob_;
}

std::size_t SnapshotEnrichmentTest::event_loads() const {
  return hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/event/.*").size();
}

std::string SnapshotEnrichmentTest::reply_to(const std::string& room, const std::string& target,
                                             const std::string& body) {
  auto id = hs_->send_event(
      "@bob:localhost", room, "m.room.message",
      Value::object(
          {{"msgtype", Value("m.text")},
           {"body", Value(body)},
           {"m.relates_to",
            Value::object({{"m.in_reply_to", Value::object({{"event_id", Value(target)}})}})}}));
  // EXPECT and not ASSERT, since ASSERT needs a void function; a failed send returns an empty id.
  EXPECT_TRUE(id) << id.error();
  return id.value_or("");
}

}  // namespace matrix_core::ui_services::streams_testing
