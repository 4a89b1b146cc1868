// Forwarding against the test homeserver: alice forwards bob's messages of a shared room to her
// own room and to a thread in it; what reaches the homeserver is read from its request log.
// Encrypted rooms and refused requests are in forward_facade_refusal_test.cpp.
#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "forward_fixture.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"

namespace matrix_core::client {
namespace {

using base::json::Value;
using forward_testing::ForwardFacadeTest;

TEST_F(ForwardFacadeTest, EachMessageIsSentToEveryTargetInOrder) {
  auto results = forward({{own_, std::nullopt}, {own_, root_}}, {first_, second_, first_},
                         ForwardMode::Individually);
  ASSERT_TRUE(results) << results.error().display();
  ASSERT_EQ(results->size(), 2u);
  for (const auto& result : *results) {
    EXPECT_EQ(result.event_ids.size(), 3u);
    EXPECT_FALSE(result.error) << *result.error;
  }
  EXPECT_EQ((*results)[1].target.thread_root_event_id, root_);

  auto contents = sent(6);
  ASSERT_EQ(contents.size(), 6u);
  // The latest edit is forwarded, without the edit's relation; the repeated event twice.
  const std::vector<std::string> bodies = {"one, edited", "two", "one, edited"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(text(contents[i], "body"), bodies[i % 3]) << contents[i].to_string();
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

TEST_F(ForwardFacadeTest, ABundleCarriesTheSendersAndEachTargetHasItsOwnResult) {
  auto results = forward({{"!unknown:localhost", std::nullopt}, {own_, std::nullopt}},
                         {second_, first_}, ForwardMode::Bundle);
  ASSERT_TRUE(results) << results.error().display();
  ASSERT_EQ(results->size(), 2u);
  EXPECT_TRUE((*results)[0].event_ids.empty());
  EXPECT_EQ((*results)[0].error, "room not found: !unknown:localhost");
  EXPECT_EQ((*results)[1].event_ids.size(), 1u);
  EXPECT_FALSE((*results)[1].error);

  auto contents = sent(1);
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(text(contents[0], "body"), "[Forwarded messages] Plans");
  const Value* bundle = contents[0].find("tamsi.forward_bundle");
  ASSERT_NE(bundle, nullptr) << contents[0].to_string();
  EXPECT_EQ(text(*bundle, "title"), "Plans");
  const Value* items = bundle->find("items");
  ASSERT_TRUE(items && items->as_array()) << bundle->to_string();
  ASSERT_EQ(items->as_array()->size(), 2u);
  const Value& item = (*items->as_array())[0];
  EXPECT_EQ(text(item, "sender"), "@bob:localhost") << item.to_string();
  EXPECT_EQ(text(item, "senderDisplayName"), "Bob") << item.to_string();
  EXPECT_EQ(text(*item.find("content"), "body"), "two");
  EXPECT_EQ(text(*(*items->as_array())[1].find("content"), "body"), "one, edited");

  EXPECT_EQ(forward_results_json(*results),
            R"([{"target":{"roomId":"!unknown:localhost"},"eventIds":[],)"
            R"("error":"room not found: !unknown:localhost"},{"target":{"roomId":")" +
                own_ + R"("},"eventIds":[")" + (*results)[1].event_ids[0] + R"("]}])");
}


}  // namespace
}  // namespace matrix_core::client
