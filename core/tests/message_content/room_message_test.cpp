/*
 * Checks the message contents built for sending and the ones taken apart again for forwarding and
 * thread topics. Most tests fill a request, call one builder and compare the whole JSON text, so
 * an added, missing or reordered key fails as well as a wrong value. Failures come back as errors
 * whose displayed text is compared too. The forwarding tests run the other way: they start from
 * raw events, pick the content to forward, pack it into a bundle and read it back. The topic tests
 * parse events against a given thread root.
 */
#include "matrix_core/message_content/room_message.hpp"

#include <gtest/gtest.h>

#include "matrix_core/message_content/agent_replies.hpp"
#include "matrix_core/message_forwarding/forwarding.hpp"
#include "matrix_core/thread_topic/topic_events.hpp"

namespace {

using namespace matrix_core;
using namespace matrix_core::message_content;

// Sets the body alone and leaves the other members at their defaults, so each test shows just what
// it changes. The default type is m.text, as the goldens below show.
TextMessageContentDto text(std::string body) {
  TextMessageContentDto r;
  r.body = std::move(body);
  return r;
}

TEST(RoomMessageContent, GoldenContents) {
  struct Case {
    const char* name;
    TextMessageContentDto request;
    const char* want;
  };
  auto mentions = text("hi");
  // The repeated @a:x.org is written once. In the two cases after this one, an empty user list
  // leaves out user_ids, and with the room flag off as well the whole m.mentions key goes.
  mentions.mentions = MessageMentionsDto{{"@a:x.org", "@b:x.org", "@a:x.org"}, true};
  auto room_only = text("hi");
  room_only.mentions = MessageMentionsDto{{}, true};
  auto none = text("hi");
  none.mentions = MessageMentionsDto{{}, false};
  auto spaces = text("hi");
  // Two spaces still count as a formatted body and are written untrimmed with their format key;
  // only the absence of the member leaves them out.
  spaces.formatted_body = "  ";
  spaces.markdown = true;
  auto fork = text("f");
  // With both a fork and a reply set, only the fork relation is written, with its identifier
  // trimmed, and the reply is dropped without an error.
  fork.fork_from = " $fork ";
  fork.reply_to = MessageReplyToDto{"$reply"};
  auto task = text("t");
  // Texts are trimmed, a title that is blank after trimming falls back to the slug, and the absent
  // last member writes no key.
  task.task_reference = TaskReferenceDto{" slug ", "  ", " open ", std::nullopt};
  Case cases[] = {
      {"mentions", mentions,
       R"({"body":"hi","m.mentions":{"room":true,"user_ids":["@a:x.org","@b:x.org"]},"msgtype":"m.text"})"},
      {"room only", room_only, R"({"body":"hi","m.mentions":{"room":true},"msgtype":"m.text"})"},
      {"no mentions", none, R"({"body":"hi","msgtype":"m.text"})"},
      {"blank formatted body", spaces,
       R"({"body":"hi","format":"org.matrix.custom.html","formatted_body":"  ","msgtype":"m.text","tamsi.markdown":{"html":false}})"},
      {"fork wins", fork,
       R"({"body":"f","m.relates_to":{"tamsi.forks_from":{"event_id":"$fork"}},"msgtype":"m.text"})"},
      {"task", task,
       R"({"body":"t","msgtype":"m.text","tamsi.task_reference":{"slug":"slug","status":"open","title":"slug"}})"},
  };
  for (const auto& c : cases) {
    auto raw = build_timeline_message_content(c.request);
    ASSERT_TRUE(raw) << c.name << ": " << raw.error().display();
    EXPECT_EQ(*raw, c.want) << c.name;
  }
}

TEST(RoomMessageContent, RequestFaults) {
  struct Case {
    TextMessageContentDto request;
    const char* want;
  };
  auto notice = text("x");
  notice.msgtype = "m.notice";
  auto bad_mention = text("x");
  // The space before the mention is not trimmed away, unlike the one around a fork identifier, so
  // the user id is refused. This request is checked apart from the table because only the start of
  // its error text is compared.
  bad_mention.mentions = MessageMentionsDto{{" @a:x.org"}, false};
  auto blank_fork = text("x");
  // A fork that is present but blank is an error, even beside a usable reply; it does not fall
  // back to the reply.
  blank_fork.fork_from = " ";
  blank_fork.reply_to = MessageReplyToDto{"$ok"};
  auto query = text("x");
  // The same address without its query string is used in the next request, so here the part after
  // the question mark is what gets refused.
  query.meeting = MeetingInviteDto{1, "abc", "https://m.example.org/j/abc?x=1"};
  auto version = text("x");
  version.meeting = MeetingInviteDto{2, "abc", "https://m.example.org/j/abc"};
  Case cases[] = {
      {notice, "invalid argument: unsupported msgtype: m.notice"},
      {blank_fork, "invalid argument: fork event id is required"},
      {query, "invalid argument: unsupported meeting join URL"},
      {version, "invalid argument: unsupported meeting invitation version"},
  };
  for (const auto& c : cases) {
    auto r = build_room_message_content(c.request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.want);
  }
  auto r = build_room_message_content(bad_mention);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("invalid argument: mention user id: "));
}

TEST(RoomMessageContent, ThreadReplyToRootFallsBack) {
  auto r = text("x");
  // The root is trimmed before it is compared, so this reply points at the root itself. It is then
  // written as a fallback, with is_falling_back true and m.in_reply_to naming the root.
  r.reply_to = MessageReplyToDto{"$root"};
  auto raw = build_thread_timeline_message_content(" $root ", r);
  ASSERT_TRUE(raw);
  EXPECT_EQ(
      *raw,
      R"({"body":"x","m.relates_to":{"event_id":"$root","is_falling_back":true,"m.in_reply_to":{"event_id":"$root"},"rel_type":"m.thread"},"msgtype":"m.text"})");
}

TEST(ImageContent, HeaderSizeWinsOverTheRequest) {
  // The start of a PNG: eight signature bytes, the chunk length 13, the name IHDR, then width and
  // height as big-endian 32-bit numbers. 0, 0, 1, 0 is 256 and 0, 0, 0, 200 is 200, which replace
  // the 5 by 6 of the request.
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                                   'I',  'H', 'D', 'R', 0,    0,    1,    0,    0, 0, 0, 200};
  ImageMessageContentDto req{" a.png ", "image/png", png, 5, 6};
  auto content = build_image_message_content(req, "mxc://x/y");
  ASSERT_TRUE(content);
  EXPECT_EQ(
      content->to_string(),
      R"({"body":"a.png","filename":"a.png","info":{"h":200,"mimetype":"image/png","size":24,"w":256},"msgtype":"m.image","url":"mxc://x/y"})");
  // Three bytes hold no header to read, so the size falls back to the 5 by 6 of the request. The
  // byte count still comes from the data.
  req.bytes = {1, 2, 3};
  content = build_image_message_content(req, "mxc://x/y");
  ASSERT_TRUE(content);
  EXPECT_EQ(content->find("info")->to_string(), R"({"h":6,"mimetype":"image/png","size":3,"w":5})");
  // The limit itself is already too large, so the greatest width accepted is one less. The bytes
  // must stay without a readable header here, or the header's width would be used instead.
  req.width = kJsonSafeIntegerLimit;
  EXPECT_EQ(build_image_message_content(req, "mxc://x/y").error().display(),
            "invalid argument: image width is too large");
}

TEST(EditContent, CopiesOnlyTheCustomKeysPresent) {
  auto replacement = base::json::parse(R"({"m.new_content":{"body":"n","tamsi.meeting":{"v":1}}})");
  auto fresh =
      base::json::parse(R"({"body":"n","tamsi.markdown":{"html":false},"m.relates_to":{}})");
  // Changes the replacement in place. The markdown key is copied into m.new_content, the relation
  // is not, and the meeting key stays although the fresh content has none.
  ASSERT_TRUE(preserve_edit_new_content_fields(*replacement, *fresh));
  EXPECT_EQ(
      replacement->to_string(),
      R"({"m.new_content":{"body":"n","tamsi.markdown":{"html":false},"tamsi.meeting":{"v":1}}})");
}

TEST(AgentReplies, CardReceiptToolApprovalAndAnswers) {
  CardReceiptMessageContentDto card;
  card.body = "ok";
  // The receipt keeps the spaces around this identifier, while the tool approval further down
  // trims its own; the two builders differ here. As there is no reply target, the thread relation
  // has no m.in_reply_to.
  card.card_event_id = " $card ";
  card.action_id = "a";
  card.idempotency_key = "k";
  auto c = build_thread_timeline_card_receipt_message_content("$root", card);
  ASSERT_TRUE(c);
  EXPECT_EQ(
      *c,
      R"({"body":"ok","m.relates_to":{"event_id":"$root","is_falling_back":true,"rel_type":"m.thread"},"msgtype":"m.text","tamsi.card_receipt":{"action_id":"a","card_event_id":" $card ","idempotency_key":"k","input":null}})");
  ToolApprovalMessageContentDto tool;
  tool.body = "yes";
  tool.tool_event_id = " $tool ";
  // An optional text that is blank after trimming is left out, as the reason is below, whereas
  // approve_id is trimmed to ap and kept.
  tool.tool_call_id = " ";
  tool.approve_id = " ap ";
  tool.approved = true;
  tool.reason = "  ";
  auto t = build_timeline_tool_approval_message_content(tool);
  ASSERT_TRUE(t);
  EXPECT_EQ(
      *t,
      R"({"body":"yes","msgtype":"m.text","tamsi.tool_approval":{"approve_id":"ap","approved":true,"tool_event_id":"$tool"}})");
  // The question is named but the map of answers is empty, and that alone is refused: an answer
  // message needs at least one entry.
  AskUserAnswerMessageContentDto answers;
  answers.question_event_id = "$q";
  EXPECT_EQ(build_ask_user_answer_message_content(answers).error().display(),
            "invalid argument: answers are required");
}

TEST(Forwarding, ReplyQuoteStrippedUpToTheFirstBlankLine) {
  struct Case {
    const char* name;
    const char* relates;  // the source content's m.relates_to, or "" for none
    const char* body;
    const char* formatted;
    const char* want_body;
    const char* want_formatted;
  };
  const char* reply = R"({"m.in_reply_to":{"event_id":"$r"}})";
  const char* thread =
      R"({"rel_type":"m.thread","event_id":"$root","is_falling_back":true,"m.in_reply_to":{"event_id":"$prev"}})";
  // The body is cut after its first blank line, and the lines before it need not all be quoted: ">
  // a\nnot quoted\n\nanswer" gives "answer". Without a blank line nothing is cut. A source that is
  // no reply keeps its quote, since the user may have typed it. In the formatted body the mx-reply
  // tag is matched by case, and the spaces around the removed element go with it.
  const Case cases[] = {
      {"quote without a space", reply, ">quote\n\nanswer", "", "answer", ""},
      {"unquoted line before the blank line", reply, "> a\nnot quoted\n\nanswer", "", "answer", ""},
      {"no blank line", reply, "> a\nb", "", "> a\nb", ""},
      {"only the first blank line", reply, "> a\n\nb\n\nc", "", "b\n\nc", ""},
      {"thread fallback reply", thread, "> q\n\nanswer", "", "answer", ""},
      {"not a reply", "", "> q\n\nanswer", "", "> q\n\nanswer", ""},
      {"html quote", reply, "x", "  <mx-reply>q</mx-reply>  <p>a</p>", "x", "<p>a</p>"},
      {"html quote in capitals", reply, "x", "<MX-REPLY>q</MX-REPLY>a", "x",
       "<MX-REPLY>q</MX-REPLY>a"},
  };
  for (const Case& c : cases) {
    base::json::Value content = base::json::Value::empty_object();
    content.set("msgtype", base::json::Value("m.text"));
    content.set("body", base::json::Value(c.body));
    // Optional keys are set only when the row has a text for them, so the other rows test a
    // content in which the key is absent, not empty.
    if (*c.formatted) content.set("formatted_body", base::json::Value(c.formatted));
    if (*c.relates) content.set("m.relates_to", *base::json::parse(c.relates));
    base::json::Value source = base::json::Value::empty_object();
    source.set("sender", base::json::Value("@a:x"));
    source.set("content", std::move(content));
    auto out = message_forwarding::latest_message_content(source, {});
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->find("body")->as_string()->str(), c.want_body) << c.name;
    if (*c.formatted) {
      EXPECT_EQ(out->find("formatted_body")->as_string()->str(), c.want_formatted) << c.name;
    }
  }
}

TEST(Forwarding, LatestEditSanitisedAndBundleLimit) {
  auto source = base::json::parse(
      R"({"sender":"@a:x","origin_server_ts":1,"content":{"msgtype":"m.text","body":"> q\n\nold","m.relates_to":{"m.in_reply_to":{"event_id":"$r"}}}})");
  // The first two edits share the timestamp 5, so the later one in the list wins. The third is
  // newer, at 9, but comes from another sender and is ignored.
  std::vector<base::json::Value> edits = {
      *base::json::parse(
          R"({"sender":"@a:x","origin_server_ts":5,"content":{"m.relates_to":{"rel_type":"m.replace"},"m.new_content":{"msgtype":"m.text","body":"> q\n\nfirst","tamsi.file_reference":{},"tamsi.markdown":{}}}})"),
      *base::json::parse(
          R"({"sender":"@a:x","origin_server_ts":5,"content":{"m.relates_to":{"rel_type":"m.replace"},"m.new_content":{"msgtype":"m.text","body":"> q\n\nsecond"}}})"),
      *base::json::parse(
          R"({"sender":"@b:x","origin_server_ts":9,"content":{"m.relates_to":{"rel_type":"m.replace"},"m.new_content":{"msgtype":"m.text","body":"other"}}})"),
  };
  auto content = message_forwarding::latest_message_content(*source, edits);
  ASSERT_TRUE(content);
  // The quote is gone from the edited body although only the source event carries m.in_reply_to,
  // not the new content.
  EXPECT_EQ(content->to_string(), R"({"body":"second","msgtype":"m.text"})");
  auto video = base::json::parse(R"({"content":{"msgtype":"m.video","body":"v"}})");
  EXPECT_EQ(message_forwarding::latest_message_content(*video, {}).error().display(),
            "invalid argument: unsupported message type for forwarding: m.video");

  // An event with neither sender nor timestamp still gives an item, with an empty sender and 0,
  // rather than an error.
  auto item = message_forwarding::bundle_item(base::json::Value::empty_object(), {}, {}, *content);
  EXPECT_EQ(item.sender, "");
  EXPECT_EQ(item.origin_server_ts, 0);
  auto bundle = message_forwarding::build_bundle_content("T", {item});
  ASSERT_TRUE(bundle);
  auto back = message_forwarding::forward_bundle_from_content(*bundle);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, "T");
  // Grow one item's body until the whole content is exactly at the limit, then one byte over.
  std::size_t base_size = bundle->to_string().size();
  // The item's body is already "second", so an extra of 0 gives back the measured bundle, and each
  // x, being plain ASCII, adds exactly one byte. Title and item must match those of the measured
  // bundle, or the sum below is off.
  auto sized = [&](std::size_t extra) {
    auto big = item;
    big.content.set("body", base::json::Value("second" + std::string(extra, 'x')));
    return message_forwarding::build_bundle_content("T", {big});
  };
  std::size_t extra = message_forwarding::kForwardBundleMaxBytes - base_size;
  EXPECT_TRUE(sized(extra));
  // The limit is inclusive: a content of exactly kForwardBundleMaxBytes passes, and the 49153 in
  // the error is that limit plus one.
  auto over = sized(extra + 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(),
            "invalid argument: forward bundle is too large (49153 bytes); select fewer messages");
}

TEST(ThreadTopic, ContentAndChoice) {
  // The input has 123 characters, but the spaces are trimmed before the length is checked, which
  // leaves exactly the 120 allowed.
  EXPECT_EQ(normalize_thread_topic("  " + std::string(120, 'a') + " ").value(),
            std::string(120, 'a'));
  std::string chinese;
  // Each of these characters takes three bytes in UTF-8, so the text has 360 bytes and still
  // passes: the limit counts characters, not bytes.
  for (int i = 0; i < 120; ++i) chinese += "题";
  EXPECT_TRUE(normalize_thread_topic(chinese));
  EXPECT_EQ(normalize_thread_topic(chinese + "a").error().display(),
            "invalid argument: thread topic must be at most 120 characters");
  const char* event =
      R"({"type":"tamsi.thread_topic","sender":"@a:x","origin_server_ts":3,"content":{"topic":" T ","m.relates_to":{"rel_type":"m.reference","event_id":"$root"}}})";
  auto topic = thread_topic::parse_thread_topic(event, "$root");
  ASSERT_TRUE(topic);
  EXPECT_EQ(topic->topic, "T");
  // The topic text is trimmed, but the root is compared exactly, so a leading space means no
  // match.
  EXPECT_FALSE(thread_topic::parse_thread_topic(event, " $root"));
  thread_topic::ThreadTopic agent{"@_agent_a:x", "A", 10};
  thread_topic::ThreadTopic old_root{"@a:x", "R", 1};
  // The topic by the user named in the first argument wins over the one with the higher number, 10
  // against 1, and swapping the two candidates changes nothing. A lone topic by @b:x gives no
  // topic at all.
  EXPECT_EQ(thread_topic::preferred_topic("@a:x", agent, old_root), old_root);
  EXPECT_EQ(thread_topic::preferred_topic("@a:x", old_root, agent), old_root);
  EXPECT_EQ(thread_topic::preferred_topic("@a:x", std::nullopt,
                                          thread_topic::ThreadTopic{"@b:x", "B", 1}),
            std::nullopt);
}

}  // namespace

namespace {

TEST(FileContent, VideoCarriesItsThumbnailAndFilesNever) {
  FileMessageContentDto video;
  video.filename = " clip.mp4 ";
  video.mime_type = "video/mp4";
  video.bytes = {1, 2, 3};
  video.thumbnail_bytes = std::vector<std::uint8_t>{9, 9};
  video.thumbnail_mime_type = "image/jpeg";
  // No thumbnail height is set, nor a video height, so neither h appears in the golden text: unset
  // sizes are left out, not written as null or 0.
  video.thumbnail_width = 32;
  video.video_width = 640;
  video.video_duration_ms = 1500;
  auto with_thumb = build_file_message_content_with_thumbnail(video, "mxc://x/v", "mxc://x/t");
  ASSERT_TRUE(with_thumb);
  EXPECT_EQ(
      with_thumb->to_string(),
      R"({"body":"clip.mp4","filename":"clip.mp4","info":{"duration":1500,"mimetype":"video/mp4","size":3,"thumbnail_info":{"mimetype":"image/jpeg","size":2,"w":32},"thumbnail_url":"mxc://x/t","w":640},"msgtype":"m.video","url":"mxc://x/v"})");
  // The thumbnail's bytes are still in the request, but without an address for them thumbnail_info
  // is left out too.
  auto without_uri = build_file_message_content_with_thumbnail(video, "mxc://x/v", std::nullopt);
  ASSERT_TRUE(without_uri);
  EXPECT_FALSE(without_uri->find("info")->find("thumbnail_info"));
  // An empty MIME type makes the copy a plain m.file. Width, duration and thumbnail are all
  // dropped, even though a thumbnail address is passed, and the empty type is still written.
  FileMessageContentDto file = video;
  file.mime_type = "";
  auto plain = build_file_message_content_with_thumbnail(file, "mxc://x/f", "mxc://x/t");
  ASSERT_TRUE(plain);
  EXPECT_EQ(
      plain->to_string(),
      R"({"body":"clip.mp4","filename":"clip.mp4","info":{"mimetype":"","size":3},"msgtype":"m.file","url":"mxc://x/f"})");
  file.bytes.clear();
  EXPECT_EQ(
      build_file_message_content_with_thumbnail(file, "mxc://x/f", std::nullopt).error().display(),
      "invalid argument: file bytes are required");
}

TEST(ThreadTopic, RedactedAndForeignRelationsAreNoTopic) {
  // An empty redacted_because object is enough to discard the topic, although the rest of the
  // event is complete and its relation matches the root.
  EXPECT_FALSE(thread_topic::parse_thread_topic(
      R"({"type":"tamsi.thread_topic","sender":"@a:x","origin_server_ts":3,"unsigned":{"redacted_because":{}},"content":{"topic":"T","m.relates_to":{"rel_type":"m.reference","event_id":"$root"}}})",
      "$root"));
  EXPECT_FALSE(thread_topic::parse_thread_topic(
      R"({"type":"tamsi.thread_topic","sender":"@a:x","origin_server_ts":3,"content":{"topic":"T","m.relates_to":{"rel_type":"m.thread","event_id":"$root"}}})",
      "$root"));
  // The event has no type, sender or timestamp here; the lookup of the root does without them,
  // unlike a full topic event.
  EXPECT_EQ(
      thread_topic::relation_root_event_id(
          R"({"content":{"topic":"T","m.relates_to":{"rel_type":"m.reference","event_id":"$root"}}})"),
      "$root");
  // A content that names its topic twice is no topic, whichever of the two a parse would keep.
  EXPECT_FALSE(thread_topic::parse_thread_topic(
      R"({"type":"tamsi.thread_topic","sender":"@a:x","origin_server_ts":3,"content":{"topic":"T","topic":"U","m.relates_to":{"rel_type":"m.reference","event_id":"$root"}}})",
      "$root"));
  // The relation itself is unambiguous, yet the doubled topic key still rejects the content, so
  // both readers refuse the same contents.
  EXPECT_FALSE(thread_topic::relation_root_event_id(
      R"({"content":{"topic":"T","topic":"U","m.relates_to":{"rel_type":"m.reference","event_id":"$root"}}})"));
  EXPECT_EQ(build_thread_topic_content(" ", "T").error().display(),
            "invalid argument: thread root event id is required");
}

}  // namespace
