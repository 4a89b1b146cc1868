// Forwarding against the test homeserver: alice forwards bob's messages of a shared room to her
// own room and to a thread in it; what reaches the homeserver is read from its request log.
// Encrypted rooms and refused requests are in forward_facade_refusal_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "base/json/value.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "forward_fixture.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "mxc/client/client.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::client::forward_testing {

using base::json::Value;

// The fixture's members (forward_fixture.hpp), defined beside the first tests.

void ForwardFacadeTest::SetUp() {
  // A fatal assertion leaves only the function it stands in, so a failure in the base SetUp has to
  // be asked for before going on.
  CoreFixture::SetUp();
  if (HasFatalFailure()) return;
  client_ = login("alice", "pw-a");
  ASSERT_TRUE(client_);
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
  // An edit holds two bodies: the outer "* one, edited" is the fallback for clients without edit
  // support, and m.new_content holds the real replacement. The tests expect "one, edited" for
  // first_, which shows that the replacement was taken and not the fallback or the original "one".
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
  // An event that exists in the source room but is not a room message, for the test that such
  // events are refused.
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

  // The result holds a value on failure, so an empty one means success. The sync has to follow the
  // creation of both rooms, because it is what makes them known to alice's client.
  auto failed = testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  sign_in();
  hs_->clear_requests();
}

// The services go first because they work on the client, and the base comes last because shutting
// them down still uses its runtime.
void ForwardFacadeTest::TearDown() {
  testing::shut_down(rt_, services_);
  client_.reset();
  CoreFixture::TearDown();
}

// Sets the client and its services under one hold of the lock, so that no other user of the core
// finds one without the other.
void ForwardFacadeTest::sign_in() {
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

// Waits up to ten seconds for the sends, then returns the whole log of them, not just the first
// count. Callers therefore assert the size as well, which catches a message too many. A wait that
// runs out is recorded as a failure, but what did arrive is still returned.
std::vector<Value> ForwardFacadeTest::sent(std::size_t count) {
  EXPECT_TRUE(hs_->wait_for_requests("PUT", kSendPath, count, std::chrono::seconds(10)));
  std::vector<Value> out;
  for (const auto& request : hs_->requests_to("PUT", kSendPath)) {
    auto body = base::json::parse(request.body);
    EXPECT_TRUE(body) << request.body;
    // A body that does not parse is recorded as a failure and left out, so the positions behind it
    // move up by one.
    if (body) out.push_back(std::move(*body));
  }
  return out;
}

// Gives the empty string both for a missing member and for one that is not a string, so a
// comparison with "" cannot tell these from an empty text.
std::string ForwardFacadeTest::text(const Value& v, std::string_view key) {
  const Value* member = v.find(key);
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

namespace matrix_core::client {
namespace {

using base::json::Value;
using forward_testing::ForwardFacadeTest;

// Two targets and three event ids make six sends. Both targets lie in the same room; the second
// differs by its thread root alone.
TEST_F(ForwardFacadeTest, EachMessageIsSentToEveryTargetInOrder) {
  auto results = forward({{own_, std::nullopt}, {own_, root_}}, {first_, second_, first_},
                         ForwardMode::Individually);
  ASSERT_TRUE(results) << results.error().display();
  ASSERT_EQ(results->size(), 2u);
  for (const auto& result : *results) {
    // The repeated id is not merged with its first use, so there are three new events per target
    // for two distinct messages.
    EXPECT_EQ(result.event_ids.size(), 3u);
    EXPECT_FALSE(result.error) << *result.error;
  }
  // A result repeats the target it belongs to, so a caller can tell the room from the thread in
  // it.
  EXPECT_EQ((*results)[1].target.thread_root_event_id, root_);

  auto contents = sent(6);
  ASSERT_EQ(contents.size(), 6u);
  // The latest edit is forwarded, without the edit's relation; the repeated event twice.
  const std::vector<std::string> bodies = {"one, edited", "two", "one, edited"};
  // The first target gets all its messages before the second gets one. Index 4, for example, is
  // past the first three and so belongs to the thread, and 4 % 3 = 1 picks "two".
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(text(contents[i], "body"), bodies[i % 3]) << contents[i].to_string();
    // The forwarded copy is a message of its own: the replacement has moved into the body, and no
    // trace of the edit may remain.
    EXPECT_EQ(contents[i].find("m.new_content"), nullptr);
    const Value* relation = contents[i].find("m.relates_to");
    if (i < 3) {
      EXPECT_EQ(relation, nullptr) << contents[i].to_string();
    } else {
      ASSERT_NE(relation, nullptr);
      EXPECT_EQ(text(*relation, "rel_type"), "m.thread");
      EXPECT_EQ(text(*relation, "event_id"), root_);
    }
  }
  // The timelines stay open with the account.
  EXPECT_TRUE(room_timeline_open(own_));
  EXPECT_TRUE(thread_timeline_open(own_, root_));
}

// An unknown target room fails that target alone and the call still succeeds, whereas an unknown
// source room refuses the whole request. The good target stands second to show that the failure
// before it does not stop the rest.
TEST_F(ForwardFacadeTest, ABundleCarriesTheSendersAndEachTargetHasItsOwnResult) {
  auto results = forward({{"!unknown:localhost", std::nullopt}, {own_, std::nullopt}},
                         {second_, first_}, ForwardMode::Bundle);
  ASSERT_TRUE(results) << results.error().display();
  ASSERT_EQ(results->size(), 2u);
  EXPECT_TRUE((*results)[0].event_ids.empty());
  EXPECT_EQ((*results)[0].error, "room not found: !unknown:localhost");
  // The two messages travel inside one event, so there is one id here, not two.
  EXPECT_EQ((*results)[1].event_ids.size(), 1u);
  EXPECT_FALSE((*results)[1].error);

  auto contents = sent(1);
  ASSERT_EQ(contents.size(), 1u);
  // The body is what a client that does not know the bundle shows. The title in it is the name of
  // the source room.
  EXPECT_EQ(text(contents[0], "body"), "[Forwarded messages] Plans");
  const Value* bundle = contents[0].find("tamsi.forward_bundle");
  ASSERT_NE(bundle, nullptr) << contents[0].to_string();
  EXPECT_EQ(text(*bundle, "title"), "Plans");
  const Value* items = bundle->find("items");
  ASSERT_TRUE(items && items->as_array()) << bundle->to_string();
  // The items keep the order of the request, not that of the timeline: second_ was asked for
  // first, so "two" comes before "one, edited".
  ASSERT_EQ(items->as_array()->size(), 2u);
  const Value& item = (*items->as_array())[0];
  EXPECT_EQ(text(item, "sender"), "@bob:localhost") << item.to_string();
  EXPECT_EQ(text(item, "senderDisplayName"), "Bob") << item.to_string();
  EXPECT_EQ(text(*item.find("content"), "body"), "two");
  EXPECT_EQ(text(*(*items->as_array())[1].find("content"), "body"), "one, edited");

  // Pins the exact JSON: an empty eventIds is still written as [], while an absent error or thread
  // root leaves its member out altogether.
  EXPECT_EQ(base::json::to_json(*results),
            R"([{"target":{"roomId":"!unknown:localhost"},"eventIds":[],)"
            R"("error":"room not found: !unknown:localhost"},{"target":{"roomId":")" +
                own_ + R"("},"eventIds":[")" + (*results)[1].event_ids[0] + R"("]}])");
  // A thread target is answered with its thread root.
  EXPECT_EQ(base::json::to_json(ForwardTarget{own_, "$root"}),
            R"({"roomId":")" + own_ + R"(","threadRootEventId":"$root"})");
}


}  // namespace
}  // namespace matrix_core::client
