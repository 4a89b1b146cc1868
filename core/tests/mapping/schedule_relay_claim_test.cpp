// The schedule relay claim of a message's content: which blocks make a claim, what it holds, and
// that the mapped message carries it in memory only.
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/schedule_relay_claim.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/json/codec.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace {

using namespace matrix_core;
using base::json::Value;

// Schedule id, revision and creator occur twice, in the block and in its payload, and the two
// copies have to agree. The id is padded with blanks on purpose, so that trimming anywhere would
// show. The pieces join into one line without breaks, which lets the cases below search for text
// that runs across them.
constexpr std::string_view kBlock =
    R"({"version":2,"kind":"scheduled_command","deliveryMode":"bot_relay",)"
    R"("scheduledAt":"2026-01-01T09:00:00Z","scheduleId":" s1 ","occurrenceId":"o1",)"
    R"("scheduleRevision":3,"createdBy":"@carol:example.org","authorizationDigest":"ad",)"
    R"("authorizationPayload":{"contractVersion":2,"mentionUserIds":["@a:x","@b:x"],)"
    R"("scheduleId":" s1 ","revision":3,"createdBy":"@carol:example.org",)"
    R"("roomId":"!room:example.org","messageDigest":"md"}})";

// Malformed text is reported as a failure with the text itself, and the null value returned lets
// the test go on.
Value parse(std::string_view text) {
  auto v = base::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// Replaces the first occurrence only. Text that is not found fails the test; otherwise a case
// could go stale after a change to the block and quietly check the unchanged one.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The block is pasted in as JSON text, so a caller can also pass a value that is not an object.
std::optional<ScheduleRelayClaim> claim_of(const std::string& block) {
  Value content = parse(R"({"msgtype":"m.text","body":"hi","tamsi.schedule":)" + block + "}");
  return mapping::schedule_relay_claim_from_content(&content);
}

// Values come through exactly as sent: " s1 " keeps its blanks.
TEST(ScheduleRelayClaim, ACompleteBlockGivesItsFieldsUntrimmed) {
  auto claim = claim_of(std::string(kBlock));
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->schedule_id, " s1 ");
  EXPECT_EQ(claim->occurrence_id, "o1");
  EXPECT_EQ(claim->created_by, "@carol:example.org");
  EXPECT_EQ(claim->room_id, "!room:example.org");
  EXPECT_EQ(claim->message_digest, "md");
  EXPECT_EQ(claim->mention_user_ids, (std::vector<std::string>{"@a:x", "@b:x"}));
  EXPECT_EQ(claim->authorization_digest, "ad");
  EXPECT_EQ(claim->schedule_revision, 3u);
}

// Each case makes one edit to a block that is otherwise complete, so a missing claim can be put
// down to that one rule. The last two rows are edits that must not cost the claim.
TEST(ScheduleRelayClaim, EveryBrokenRuleLeavesNoClaim) {
  struct Case {
    const char* name;
    std::string_view from;
    std::string_view to;
    bool claim;
  };
  // Where a field occurs twice, the search text takes in the key that follows, to hit the right
  // copy: "createdBy" before "authorizationDigest" is the block's, before "roomId" the payload's.
  // Presence alone can rule a claim out, as with a confirmationMethod of null. Numbers are strict,
  // so 2.0 is not version 2, and ids are compared untrimmed: "s1" does not match " s1 ". For the
  // payload that is no object, the old one moves under "p" to keep the JSON valid.
  const Case cases[] = {
      {"version 1", R"("version":2)", R"("version":1)", false},
      {"version 2.0", R"("version":2)", R"("version":2.0)", false},
      {"version as text", R"("version":2)", R"("version":"2")", false},
      {"other kind", R"("kind":"scheduled_command")", R"("kind":"reminder")", false},
      {"other delivery", R"("deliveryMode":"bot_relay")", R"("deliveryMode":"direct")", false},
      {"blank scheduledAt", R"("scheduledAt":"2026-01-01T09:00:00Z")", R"("scheduledAt":"  ")",
       false},
      {"signature present", R"("version":2,)", R"("version":2,"authorizationSignature":"x",)",
       false},
      {"confirmation method present", R"("version":2,)",
       R"("version":2,"confirmationMethod":null,)", false},
      {"algorithm present", R"("version":2,)", R"("version":2,"authorizationAlgorithm":"e",)",
       false},
      {"key id in the block", R"("version":2,)", R"("version":2,"authorizationKeyId":"k",)", false},
      {"key id in the payload", R"("contractVersion":2,)", R"("contractVersion":2,"keyId":"k",)",
       false},
      {"revision 0", R"("scheduleRevision":3)", R"("scheduleRevision":0)", false},
      {"negative revision", R"("scheduleRevision":3)", R"("scheduleRevision":-3)", false},
      {"payload revision differs", R"("revision":3)", R"("revision":4)", false},
      {"payload schedule differs", R"("scheduleId":" s1 ","revision")",
       R"("scheduleId":"s1","revision")", false},
      {"payload creator differs", R"("createdBy":"@carol:example.org","roomId")",
       R"("createdBy":"@mallory:example.org","roomId")", false},
      {"blank creator", R"("createdBy":"@carol:example.org","authorizationDigest")",
       R"("createdBy":"","authorizationDigest")", false},
      {"no authorization digest", R"("authorizationDigest":"ad",)", "", false},
      {"contract version 1", R"("contractVersion":2)", R"("contractVersion":1)", false},
      {"a number among the mentions", R"(["@a:x","@b:x"])", R"(["@a:x",7])", false},
      {"mentions not an array", R"(["@a:x","@b:x"])", R"("@a:x")", false},
      {"blank room", R"("roomId":"!room:example.org")", R"("roomId":" ")", false},
      {"no message digest", R"(,"messageDigest":"md")", "", false},
      {"payload not an object", R"("authorizationPayload":{)", R"("authorizationPayload":"x","p":{)",
       false},
      {"empty mentions are fine", R"(["@a:x","@b:x"])", "[]", true},
      {"unknown members are skipped", R"("version":2,)", R"("version":2,"extra":{"a":1},)", true},
  };
  for (const Case& c : cases) {
    std::string block = replaced(std::string(kBlock), c.from, c.to);
    EXPECT_EQ(claim_of(block).has_value(), c.claim) << c.name;
  }
  // The block is valid JSON here but a string, so there are no members to read and no claim.
  EXPECT_FALSE(claim_of(R"("a block as text")"));
}

// Once "m.new_content" exists, it alone is searched. A block beside it is ignored even though the
// new content has none, so an edit cannot borrow the claim of the text around it.
TEST(ScheduleRelayClaim, TheNewContentOfAnEditIsWhereTheBlockIsRead) {
  Value inner = parse(R"({"m.new_content":{"body":"x","tamsi.schedule":)" + std::string(kBlock) +
                      R"(},"body":"* x"})");
  EXPECT_TRUE(mapping::schedule_relay_claim_from_content(&inner));
  Value outer = parse(R"({"m.new_content":{"body":"x"},"tamsi.schedule":)" + std::string(kBlock) +
                      "}");
  EXPECT_FALSE(mapping::schedule_relay_claim_from_content(&outer));
}

// The schedule bot is one of the trusted agent accounts.
constexpr std::string_view kScheduleBot = "@_agent_schedule:example.org";

// The item looks like one received from the server: it has an event id and raw JSON, and neither
// an edit nor a transaction id. The tests for edits and local echoes start from it and change only
// what makes the difference.
mxc::ui::TimelineItem text_item(std::string_view content,
                                std::string_view sender = kScheduleBot) {
  mxc::ui::EventItem event;
  event.event_id = "$relay";
  event.sender = std::string(sender);
  event.timestamp = 1700;
  event.event_type = "m.room.message";
  event.msgtype = "m.text";
  event.raw = std::make_shared<Value>(
      parse(R"({"type":"m.room.message","event_id":"$relay","content":)" + std::string(content) +
            "}"));
  return mxc::ui::TimelineItem{"item-1", std::move(event)};
}

// The claim serves code that holds the message in memory. Writing the message out as JSON must
// leave it behind.
TEST(ScheduleRelayClaim, MappedMessagesCarryTheClaimButNeverWriteIt) {
  auto policy = trust::SenderTrustPolicy::from_config("example.org", RawTamsiConfig{});
  mapping::MappingContext ctx{"!room:example.org", "@me:example.org", nullptr, nullptr, &policy};
  const std::string content =
      R"({"msgtype":"m.text","body":"standup","tamsi.schedule":)" + std::string(kBlock) + "}";

  auto item = text_item(content);
  auto dto = mapping::timeline_item_to_dto_with_local_content(ctx, item);
  ASSERT_TRUE(dto);
  const auto& message = std::get<timeline_item::Message>(*dto).message;
  ASSERT_TRUE(message.schedule_relay_claim);
  EXPECT_EQ(message.schedule_relay_claim->occurrence_id, "o1");
  // The keys are searched for in the whole text, so the claim would be found at any depth, whether
  // written as an object of its own or as single fields.
  const std::string json = base::json::to_json(message);
  EXPECT_EQ(json.find("occurrenceId"), std::string::npos) << json;
  EXPECT_EQ(json.find("scheduleRelay"), std::string::npos) << json;

  // An edited event, and a local echo, carry none.
  auto edited = text_item(content);
  // A reference into the item's variant, so the changes below apply to the item itself.
  auto& edited_event = std::get<mxc::ui::EventItem>(edited.value);
  // The edit's new content carries the complete block, as the original does, and still there is no
  // claim. Being edited is reason enough at this level, whereas schedule_relay_claim_from_content
  // by itself does read a block inside new content.
  edited_event.latest_edit_raw = std::make_shared<Value>(parse(
      R"({"type":"m.room.message","content":{"body":"* x","m.new_content":)" + content + "}}"));
  EXPECT_FALSE(mapping::schedule_from_content(edited_event));
  auto local = text_item(content);
  auto& local_event = std::get<mxc::ui::EventItem>(local.value);
  // Without an event id, and with a transaction id and a send state, the item is a message still
  // on its way out. Its block is complete, so only this state can be the reason for the missing
  // claim.
  local_event.event_id.reset();
  local_event.transaction_id = "t1";
  local_event.send_state = mxc::ui::SendState::not_sent_yet();
  EXPECT_FALSE(mapping::schedule_from_content(local_event));
}

// Every sender's message carries its claim; only the relay check decides whose relay is shown.
TEST(ScheduleRelayClaim, EverySendersMessageCarriesTheClaim) {
  auto policy = trust::SenderTrustPolicy::from_config("example.org", RawTamsiConfig{});
  mapping::MappingContext ctx{"!room:example.org", "@me:example.org", nullptr, nullptr, &policy};
  const std::string content =
      R"({"msgtype":"m.text","body":"standup","tamsi.schedule":)" + std::string(kBlock) + "}";
  struct Case {
    std::string_view sender;
    bool claim;
  };
  // The senders differ in name pattern and, in the last row, in server: elsewhere.org is not the
  // server the policy was made for. Each still gets the claim, so its presence says nothing about
  // whether the sender may relay; code that shows a relay has to check that separately.
  const Case cases[] = {
      {kScheduleBot, true},
      {"@schedule-bot:example.org", true},
      {"@_orgbot_schedule:example.org", true},
      {"@_dingtalk_relay:example.org", true},
      {"@_agent_schedule:elsewhere.org", true},
  };
  for (const Case& c : cases) {
    auto item = text_item(content, c.sender);
    auto dto = mapping::timeline_item_to_dto_with_local_content(ctx, item);
    ASSERT_TRUE(dto) << c.sender;
    const auto& message = std::get<timeline_item::Message>(*dto).message;
    // The two sides are compared as booleans, so a row expecting no claim could be added; the
    // guard below keeps such a row from dereferencing an empty value.
    ASSERT_EQ(message.schedule_relay_claim.has_value(), c.claim) << c.sender;
    if (message.schedule_relay_claim) {
      EXPECT_EQ(message.schedule_relay_claim->occurrence_id, "o1") << c.sender;
    }
  }
}

}  // namespace
