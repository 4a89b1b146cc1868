// What the timeline gives of a reply: its body and formatted body as sent (the page leaves out
// the quoted copy of the message it answers that older clients put in front), and previews of
// its own words only. Attachments are named by their own file name.
#include <gtest/gtest.h>

#include <memory>

#include "base/json/codec.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "matrix_core/read_model/timeline_items.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace {

using namespace matrix_core;

// Runs one message content through the mapping used for timeline items. The content has to be a
// JSON object in text form, since it is pasted into an event and the parse result is dereferenced
// unchecked. The policy is static because the context holds its address.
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
  // The item has its own field for the answered event beside the raw JSON, so it is filled from
  // the relation here. A thread relation with an "m.in_reply_to" inside sets it too, which the
  // thread fallback case further down depends on.
  if (const auto* rel = item.raw->find("content")->find("m.relates_to")) {
    if (const auto* to = rel->find("m.in_reply_to")) item.in_reply_to = *to->find("event_id")->as_string();
  }
  auto dto = mapping::message_item_to_dto(ctx, "u1", item, nullptr, false);
  EXPECT_TRUE(dto);
  // A failed mapping is already recorded by the expectation above; the empty message lets the
  // caller run on without dereferencing an empty result.
  return dto ? std::get<timeline_item::Message>(*dto).message : TimelineMessage{};
}

// The marker text makes a preview of another kind show up as a readable mismatch, where std::get
// would throw.
std::string preview_body(const TimelineMessage& m) {
  auto p = store::message_preview(m);
  const auto* text = std::get_if<preview::Text>(&p);
  return text ? text->body : "<not text>";
}

// In a raw string "\n" stays two characters, which the JSON parser turns into a line break. The
// blank line this gives ends the quoted part of the body, and the mx-reply element does the same
// job in the formatted body.
constexpr std::string_view kReply =
    R"({"msgtype":"m.text","body":"> <@al:example.org> **question**\n\nthe *answer*",
      "format":"org.matrix.custom.html",
      "formatted_body":"<mx-reply><blockquote>question</blockquote></mx-reply>the <em>answer</em>",
      "m.relates_to":{"m.in_reply_to":{"event_id":"$question"}}})";

// Body and formatted body still hold the quote, while the preview starts after it: "the *answer*"
// is left, with its Markdown signs untouched.
TEST(ReplyTextTest, AReplyKeepsItsBodiesAsSentAndPreviewsOnlyItsOwnWords) {
  auto m = mapped(kReply);
  EXPECT_EQ(m.body, "> <@al:example.org> **question**\n\nthe *answer*");
  EXPECT_EQ(m.formatted_body,
            "<mx-reply><blockquote>question</blockquote></mx-reply>the <em>answer</em>");
  ASSERT_TRUE(m.reply_summary);
  EXPECT_EQ(m.reply_summary->event_id, "$question");
  EXPECT_EQ(preview_body(m), "the *answer*");
}

// Thread roots reach the page through functions of their own, not through the mapping behind
// mapped(), so the same reply is checked again on that path.
TEST(ReplyTextTest, AThreadRootThatIsAReplyKeepsItsBodiesAsSent) {
  static auto policy = trust::SenderTrustPolicy::from_config("example.org", RawTamsiConfig{});
  mxc::ui::ThreadListItem item;
  item.root.event_id = "$root";
  item.root.sender = "@bob:example.org";
  item.root.timestamp = 7;
  item.root.raw = std::make_shared<const base::json::Value>(*base::json::parse(
      std::string(R"({"type":"m.room.message","event_id":"$root","content":)") +
      std::string(kReply) + "}"));
  auto root = mapping::thread_summary::thread_list_item_to_root_message(
      "!room:example.org", item, item.root.raw.get(), "@me:example.org", policy);
  EXPECT_EQ(root.body, "> <@al:example.org> **question**\n\nthe *answer*");
  EXPECT_EQ(root.formatted_body,
            "<mx-reply><blockquote>question</blockquote></mx-reply>the <em>answer</em>");
  // The thread's own summary previews the reply's words.
  auto summary =
      mapping::thread_summary::thread_list_item_to_summary("!room:example.org", item, "@me:x");
  EXPECT_EQ(summary.root_body, "the *answer*");
}

// Without the quote only two spaces would remain. The formatted body is still handed over whole,
// trailing spaces included, and is not turned into an empty value.
TEST(ReplyTextTest, AReplyThatIsOnlyItsQuoteKeepsItsFormattedBody) {
  auto m = mapped(R"({"msgtype":"m.text","body":"> quoted\n\n","format":"org.matrix.custom.html",
      "formatted_body":"<mx-reply><blockquote>quoted</blockquote></mx-reply>  ",
      "m.relates_to":{"m.in_reply_to":{"event_id":"$question"}}})");
  EXPECT_EQ(m.formatted_body, "<mx-reply><blockquote>quoted</blockquote></mx-reply>  ");
}

// A file name comes from the "filename" member alone. With just "body":"notes.txt" it stays unset,
// even though the body looks like a name, so that a caption is not mistaken for one. The body is
// passed on unchanged in each case.
TEST(ReplyTextTest, AnAttachmentIsNamedOnlyByItsOwnFileName) {
  struct Case {
    const char* content;
    std::optional<std::string> filename;
  };
  const Case cases[] = {
      {R"({"msgtype":"m.file","body":"notes.txt","url":"mxc://example.org/f"})", std::nullopt},
      {R"({"msgtype":"m.file","body":"Here it is","filename":"notes.txt",
           "url":"mxc://example.org/f"})",
       "notes.txt"},
      {R"({"msgtype":"m.video","body":"clip.mp4","url":"mxc://example.org/v"})", std::nullopt},
      {R"({"msgtype":"m.video","body":"a clip","filename":"clip.mp4",
           "url":"mxc://example.org/v"})",
       "clip.mp4"},
  };
  for (const Case& c : cases) {
    auto content = *base::json::parse(c.content);
    mxc::ui::EventItem item;
    item.event_id = "$file";
    item.sender = "@bob:example.org";
    item.event_type = "m.room.message";
    item.msgtype = *content.find("msgtype")->as_string();
    item.raw = std::make_shared<base::json::Value>(base::json::Value::object(
        {{"type", "m.room.message"}, {"event_id", "$file"}, {"content", content}}));
    static auto policy = trust::SenderTrustPolicy::from_config("example.org", RawTamsiConfig{});
    mapping::MappingContext ctx{"!room:example.org", "@me:example.org", nullptr, nullptr, &policy};
    auto dto = mapping::message_item_to_dto(ctx, "u1", item, nullptr, false);
    ASSERT_TRUE(dto) << c.content;
    const auto& m = std::get<timeline_item::Message>(*dto).message;
    // Both m.file and m.video arrive as content::File. The local variable called content does not
    // get in the way, because a name before "::" is looked up among namespaces, types and
    // templates only.
    const auto* file = std::get_if<content::File>(&m.content);
    ASSERT_TRUE(file) << c.content;
    EXPECT_EQ(file->media.filename, c.filename) << c.content;
    EXPECT_EQ(m.body, *content.find("body")->as_string()) << c.content;
  }
}

// A leading "> " line alone does not make a reply. It needs a reply relation, and one that merely
// serves as a thread's fallback does not count, so both bodies keep their first line.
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

// The Markdown source is previewed as written: the signs and the link address are not stripped,
// even when the content declares itself as Markdown.
TEST(ReplyTextTest, AMarkdownMessagePreviewsAsItsBody) {
  auto m = mapped(R"json({"msgtype":"m.text","body":"**bold** and [a link](https://x.org)",
      "tamsi.markdown":{"html":false}})json");
  EXPECT_EQ(m.body, "**bold** and [a link](https://x.org)") << "the body is kept for rendering";
  EXPECT_EQ(preview_body(m), "**bold** and [a link](https://x.org)");
}

}  // namespace
