/*
 * Builds both rooms and their events on the test homeserver, syncs them into alice's client, and
 * then installs that client and its UI services in the core, so that a forward request meets a
 * signed-in core which already knows the rooms. Clearing the request log is the last step of the
 * setup, and the helper that collects sent messages reads this same log, so what it returns dates
 * from the test itself. Requests go through the core and take the shared room as their source
 * unless a test names another. Teardown releases the services before the client and the base
 * fixture last.
 */
#include "forward_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/client/client.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::client::forward_testing {

using base::json::Value;

void ForwardFacadeTest::SetUp() {
  CoreFixture::SetUp();
  if (HasFatalFailure()) return;
  client_ = login("alice", "pw-a");
  ASSERT_TRUE(client_);
  // The services get the same client that sign_in later gives the core, and the core's own read
  // model, so both sides work on one state.
  services_ = testing::make_ui_services(rt_, {.client = client_,
                                              .read_model = core_->read_model(),
                                              .event_sink = sink_,
                                              .account_dir = data_ / "account"});

  auto source = hs_->create_room("@bob:localhost", Value::object({{"name", Value("Plans")}}));
  ASSERT_TRUE(source) << source.error();
  source_ = *source;
  ASSERT_TRUE(hs_->invite("@bob:localhost", source_, "@alice:localhost"));
  ASSERT_TRUE(hs_->join_room("@alice:localhost", source_));
  auto first = hs_->send_text("@bob:localhost", source_, "one");
  ASSERT_TRUE(first);
  first_ = *first;
  // Sent by bob, the author of the original, since Matrix clients ignore an edit from anyone else.
  // It relates to first_ and so has to follow that send.
  ASSERT_TRUE(hs_->send_event(
      "@bob:localhost", source_, "m.room.message",
      Value::object({{"msgtype", Value("m.text")},
                     {"body", Value("* one, edited")},
                     {"m.new_content", Value::object({{"msgtype", Value("m.text")},
                                                      {"body", Value("one, edited")}})},
                     {"m.relates_to", Value::object({{"rel_type", Value("m.replace")},
                                                     {"event_id", Value(first_)}})}})));
  auto second = hs_->send_text("@bob:localhost", source_, "two");
  ASSERT_TRUE(second);
  second_ = *second;
  auto reaction = hs_->send_event(
      "@bob:localhost", source_, "m.reaction",
      Value::object({{"m.relates_to", Value::object({{"rel_type", Value("m.annotation")},
                                                     {"event_id", Value(first_)},
                                                     {"key", Value("+1")}})}}));
  ASSERT_TRUE(reaction);
  reaction_ = *reaction;

  auto own = hs_->create_room("@alice:localhost", Value::object({{"name", Value("Mine")}}));
  ASSERT_TRUE(own) << own.error();
  own_ = *own;
  auto root = hs_->send_text("@alice:localhost", own_, "a thread root");
  ASSERT_TRUE(root);
  root_ = *root;

  auto failed = testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  sign_in();
  // Drops what the login, the setup and the sync left in the log, so that tests can count requests
  // from zero.
  hs_->clear_requests();
}

void ForwardFacadeTest::TearDown() {
  testing::shut_down(rt_, services_);
  client_.reset();
  CoreFixture::TearDown();
}

void ForwardFacadeTest::sign_in() {
  // The lambda captures the fixture by reference, which is sound because run does not return
  // before the task has finished.
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->client = client_;
    inner->ui_services = services_;
  }());
}

CoreResult<std::vector<ForwardTargetResult>> ForwardFacadeTest::forward(
    std::vector<ForwardTarget> targets, std::vector<std::string> event_ids, ForwardMode mode,
    std::optional<std::string> source) {
  return run(
      forward_messages(*core_, ForwardMessagesRequest{.source_room_id = source.value_or(source_),
                                                      .targets = std::move(targets),
                                                      .event_ids = std::move(event_ids),
                                                      .mode = mode}));
}

std::vector<Value> ForwardFacadeTest::sent(std::size_t count) {
  EXPECT_TRUE(hs_->wait_for_requests("PUT", kSendPath, count, std::chrono::seconds(10)));
  std::vector<Value> out;
  for (const auto& request : hs_->requests_to("PUT", kSendPath)) {
    auto body = base::json::parse(request.body);
    EXPECT_TRUE(body) << request.body;
    if (body) out.push_back(std::move(*body));
  }
  return out;
}

std::string ForwardFacadeTest::text(const Value& v, std::string_view key) {
  const Value* member = v.find(key);
  // Both conditions are needed: the key may be missing, or its value may be something other than a
  // string.
  return member && member->as_string() ? *member->as_string() : "";
}

bool ForwardFacadeTest::room_timeline_open(const std::string& room_id) const {
  return testing::room_timeline_open(*services_, room_id);
}

bool ForwardFacadeTest::thread_timeline_open(const std::string& room_id,
                                             const std::string& root_id) const {
  return testing::thread_timeline_open(*services_, room_id, root_id);
}
}  // namespace matrix_core::client::forward_testing
