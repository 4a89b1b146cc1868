// The checks around the relay question that need no service: the batch size, the capability's
// bot, the answer held to the question, its body and the reading of the answer.
#include "matrix_core/schedule_relay/relay_verification.hpp"

#include <gtest/gtest.h>

#include "matrix_core/dto/service_read.hpp"

namespace {

using namespace matrix_core;
using Ids = std::vector<std::string>;

// Sets just the event id and the status, so the outcome of a case below hangs on the ids.
ScheduleRelayProjectionDto item(std::string event_id) {
  ScheduleRelayProjectionDto p;
  p.event_id = std::move(event_id);
  p.verification_status = "verified";
  return p;
}

// Both ends of the range are tried: 0 and 101 ids fail with the same text, 1 and 100 pass. The
// hundred ids are all "$a", so the check counts entries and does not mind repeats.
TEST(ScheduleRelayBatch, OneToAHundredIds) {
  const std::string text = "schedule relay batch must contain 1 to 100 event IDs";
  auto none = check_schedule_relay_batch({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), CoreError::invalid_argument(text));
  EXPECT_TRUE(check_schedule_relay_batch(Ids{"$a"}));
  EXPECT_TRUE(check_schedule_relay_batch(Ids(100, "$a")));
  EXPECT_EQ(check_schedule_relay_batch(Ids(101, "$a")).error(), CoreError::invalid_argument(text));
}

// Two refusals are kept apart. A disabled service or a missing bot means that relays are not
// available, while a bot id that is present but malformed is a bad response. The malformed ones
// lack the leading @, lack the server part, or have a space in it.
TEST(ScheduleRelayCapability, RelaysNeedAnEnabledServiceAndAWellFormedBot) {
  const CoreError intent(CoreError::Kind::RoomScheduleIntentUnavailable);
  const CoreError malformed = CoreError::matrix("invalid schedule relay capability response");
  EXPECT_EQ(schedule_relay_bot_user_id(true, "@bot:example.org").value(), "@bot:example.org");
  EXPECT_EQ(schedule_relay_bot_user_id(true, std::nullopt).error(), intent);
  EXPECT_EQ(schedule_relay_bot_user_id(false, "@bot:example.org").error(), intent);
  EXPECT_EQ(schedule_relay_bot_user_id(false, std::nullopt).error(), intent);
  EXPECT_EQ(schedule_relay_bot_user_id(true, "bot:example.org").error(), malformed);
  EXPECT_EQ(schedule_relay_bot_user_id(true, "@bot").error(), malformed);
  EXPECT_EQ(schedule_relay_bot_user_id(true, "@bot:exa mple.org").error(), malformed);
}

// An answer may leave out events and reorder them, but may not add or repeat any. With "$a" asked
// twice, two items for "$a" are still refused: repeating an id in the question does not entitle
// the answer to repeat it.
TEST(ScheduleRelayAnswer, ItemsMustBelongToTheQuestionOnceEach) {
  struct Case {
    const char* name;
    Ids asked;
    std::vector<std::string> answered;
    bool ok;
  };
  const Case cases[] = {
      {"one of two", {"$a", "$b"}, {"$b"}, true},
      {"none", {"$a"}, {}, true},
      {"all, in another order", {"$a", "$b"}, {"$b", "$a"}, true},
      {"an event not asked about", {"$a", "$b"}, {"$a", "$c"}, false},
      {"the same event twice", {"$a", "$b"}, {"$a", "$a"}, false},
      {"asked twice, answered twice", {"$a", "$a"}, {"$a", "$a"}, false},
      {"more items than ids", {"$a", "$b"}, {"$a", "$b", "$b"}, false},
      {"ids compare exactly", {"$a"}, {"$A"}, false},
  };
  for (const Case& c : cases) {
    std::vector<ScheduleRelayProjectionDto> items;
    for (const auto& id : c.answered) items.push_back(item(id));
    auto checked = validate_schedule_relay_projections(c.asked, items);
    EXPECT_EQ(checked.has_value(), c.ok) << c.name;
    if (!checked) {
      // The refusals share one error, so a caller cannot tell from it which rule was broken.
      EXPECT_EQ(checked.error(), CoreError::matrix("invalid schedule relay projection response"))
          << c.name;
    }
  }
}

// An unknown member such as "next" is ignored, but "items" must be there, and exactly once: a
// repeated member is refused rather than the last one winning.
TEST(ScheduleRelayAnswer, AnswerForms) {
  auto read = [](std::string_view text) {
    return read_service_body<ScheduleRelayProjectionResponseDto>(text);
  };
  auto empty = read(R"({"items":[],"next":1})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items.empty());
  EXPECT_FALSE(read(R"({"projections":[]})"));
  EXPECT_FALSE(read(R"({"items":[],"items":[]})"));
}

}  // namespace
