// What the timeline shows of a reply: its own words, without the quoted copy of the message it
// answers that older clients put in front, in the body, the formatted body and the preview.
#include <gtest/gtest.h>

#include <memory>

#include "base/json/codec.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/read_model/timeline_items.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"
#include "matrix_core/trust/sender_trust.hpp"

namespace {

using namespace matrix_core;

TimelineMessage mapped(std::string_view content) {
  static auto policy = trust::SenderTrustPolicy::from_config("example.org", RawTamsiConfig{});
  mapping::MappingContext ctx{"!room:example.org", "@me:example.org", nullptr, nullptr, &policy};
  mxc::ui::EventItem item;
  item.event_id = "$answer";
  item.sender = "@bob:example.org";
  item.timestamp = 1000;
  item.event_type = "m.room.message";
  item.msgtype = "m.text";
  item.raw = std::make_shared<base::json::Value>(*base::json::parse(
      std::string(R"({"type":"m.room.message","event_id":"$answer","content":)") +
      std::string(content) + "}"));
  if (const auto* rel = item.raw->find("content")->find("m.relates_to")) {
    if (const auto* to = rel->find("m.in_reply_to")) item.in_reply_to = *to->find("event_id")->as_string();
  }
  auto dto = mapping::message_item_to_dto(ctx, "u1", item, nullptr, false);
  EXPECT_TRUE(dto);
  return dto ? std::get<timeline_item::Message>(*dto).message : TimelineMessage{};
}

std::string preview_body(const TimelineMessage& m) {
  auto p = store::message_preview(m);
  const auto* text = std::get_if<preview::Text>(&p);
  return text ? text->body : "<not text>";
}

TEST(ReplyTextTest, AReplyShowsOnlyItsOwnWords) {
  auto m = mapped(R"({"msgtype":"m.text","body":"> <@al:example.org> **question**\n\nthe *answer*",
      "format":"org.matrix.custom.html",
      "formatted_body":"<mx-reply><blockquote>question</blockquote></mx-reply>the <em>answer</em>",
      "m.relates_to":{"m.in_reply_to":{"event_id":"$question"}}})");
  EXPECT_EQ(m.body, "the *answer*");
  EXPECT_EQ(m.formatted_body, "the <em>answer</em>");
  EXPECT_EQ(preview_body(m), "the *answer*");
}

TEST(ReplyTextTest, QuotesThatAreNotAReplyFallbackStay) {
  // Not a reply: the quote is the message.
  auto quote = mapped(R"({"msgtype":"m.text","body":"> a quote\n\nmine"})");
  EXPECT_EQ(quote.body, "> a quote\n\nmine");
  // A thread message names the message before it only for clients without threads.
  auto thread = mapped(R"({"msgtype":"m.text","body":"> a quote\n\nmine",
      "m.relates_to":{"rel_type":"m.thread","event_id":"$root","is_falling_back":true,
                      "m.in_reply_to":{"event_id":"$before"}}})");
  EXPECT_EQ(thread.body, "> a quote\n\nmine");
}

TEST(ReplyTextTest, AMarkdownMessagePreviewsAsItsBody) {
  auto m = mapped(R"json({"msgtype":"m.text","body":"**bold** and [a link](https://x.org)",
      "tamsi.markdown":{"html":false}})json");
  EXPECT_EQ(m.body, "**bold** and [a link](https://x.org)") << "the body is kept for rendering";
  EXPECT_EQ(preview_body(m), "**bold** and [a link](https://x.org)");
}

}  // namespace
