// Golden tables of the message send request records: input text to the record written back, or
// to the exact error, through every reader entry point.

#include "app/ipc_codecs/message_send.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace app::ipc {
namespace {

using matrix_core::AskUserAnswerMessageContentDto;
using matrix_core::CardReceiptMessageContentDto;
using matrix_core::FileMessageContentDto;
using matrix_core::ImageMessageContentDto;
using matrix_core::ToolApprovalMessageContentDto;
using matrix_core::testing::check_cases;

// The full record written when just the body is given. All eleven keys appear: absent optionals as
// null, markdown as false, msgtype as m.text and the attachment list as an empty array. The key
// order is part of the expectation, since cases compare whole texts.
constexpr std::string_view kTextDefaults =
    R"({"msgtype":"m.text","body":"hi","formattedBody":null,"markdown":false,"mentions":null,)"
    R"("replyTo":null,"forkFrom":null,"fileReference":null,"taskReference":null,"meeting":null,)"
    R"("attachmentReferences":[]})";

// Three fields have a default for a missing key yet refuse an explicit null: msgtype, markdown and
// attachmentReferences. The optional fields take null and absence alike. A front end that sends
// null for "not set" therefore gets an error on the first group and not on the second.
TEST(TextMessageContentDto, DefaultsNullsAndErrors) {
  // The snake_case formatted_body is an unknown key and is dropped, so the output keeps null. An
  // empty array reports length 1, not 0: msgtype at position 0 falls back to its default, and body
  // at position 1 is the first value that has none. With two bad values the one that comes first
  // in the text is reported, body before msgtype here. A bad markdown value is reported ahead of
  // the missing body, because missing fields are found after the values are read.
  check_cases<TextMessageContentArgsDto>({
      {R"({"body":"hi"})", kTextDefaults},
      {R"({"body":"hi","formatted_body":"<b>x</b>","formattedBody":null,"replyTo":null})",
       kTextDefaults},
      {R"(["m.text","hi"])", kTextDefaults},
      {R"({"msgtype":"","body":"","markdown":true,"replyTo":{"eventId":"$e"},)"
       R"("attachmentReferences":["a","b"],"mentions":{"userIds":["@u:x"],"room":true}})",
       R"({"msgtype":"","body":"","formattedBody":null,"markdown":true,)"
       R"("mentions":{"userIds":["@u:x"],"room":true},"replyTo":{"eventId":"$e"},)"
       R"("forkFrom":null,"fileReference":null,"taskReference":null,"meeting":null,)"
       R"("attachmentReferences":["a","b"]})"},
      {R"({"msgtype":null,"body":"hi"})", "error: invalid type: null, expected a string"},
      {R"({"body":"hi","markdown":null})", "error: invalid type: null, expected a boolean"},
      {R"({"body":"hi","attachmentReferences":null})",
       "error: invalid type: null, expected a sequence"},
      {R"({"body":"hi","attachmentReferences":["a",1]})",
       "error: invalid type: integer `1`, expected a string"},
      {R"({"body":1,"msgtype":2})", "error: invalid type: integer `1`, expected a string"},
      {R"({"markdown":"yes"})", "error: invalid type: string \"yes\", expected a boolean"},
      {R"({"msgtype":"m.text"})", "error: missing field `body`"},
      {R"([])", "error: invalid length 1, expected struct TextMessageContentDto with 11 elements"},
      {R"(["m.text"])",
       "error: invalid length 1, expected struct TextMessageContentDto with 11 elements"},
      {R"("hi")", "error: invalid type: string \"hi\", expected struct TextMessageContentDto"},
      {R"(null)", "error: invalid type: null, expected struct TextMessageContentDto"},
      {R"(7)", "error: invalid type: integer `7`, expected struct TextMessageContentDto"},
  });
}

// Sets each of the eleven fields to something other than its default, so a field that
// to_core_request forgets to carry over shows up as a mismatch. A new field needs a value here and
// a matching check below.
TEST(TextMessageContentDto, TheCoreRequestKeepsEveryFieldAndNamesTheForkByItsEventId) {
  auto args = base::json::read<TextMessageContentArgsDto>(
      R"({"msgtype":"m.notice","body":"b","formattedBody":"<b>b</b>","markdown":true,)"
      R"("mentions":{"userIds":["@u:x"],"room":false},"replyTo":{"eventId":"$r"},)"
      R"("forkFrom":{"eventId":"$f"},"fileReference":{"path":"/a","kind":"file"},)"
      R"("taskReference":{"slug":"t-1","title":"T"},"meeting":{"version":1,"code":"c",)"
      R"("joinUrl":"https://m.example/c"},"attachmentReferences":["a1"]})");
  // Stops the test on a read error, since the next step dereferences args.
  ASSERT_TRUE(args) << args.error().message;
  const auto request = to_core_request(*args);
  EXPECT_EQ(request.msgtype, "m.notice");
  EXPECT_EQ(request.body, "b");
  EXPECT_EQ(request.formatted_body, "<b>b</b>");
  EXPECT_TRUE(request.markdown);
  // The optional parts are asserted before their members are read; a plain EXPECT would go on and
  // dereference an empty optional.
  ASSERT_TRUE(request.mentions);
  EXPECT_EQ(request.mentions->user_ids, std::vector<std::string>{"@u:x"});
  ASSERT_TRUE(request.reply_to);
  EXPECT_EQ(request.reply_to->event_id, "$r");
  // The fork is flattened: the input holds an object with eventId, and the core request holds the
  // bare id "$f". The reply target above keeps its record and is read through event_id.
  EXPECT_EQ(request.fork_from, "$f");
  ASSERT_TRUE(request.file_reference);
  EXPECT_EQ(request.file_reference->path, "/a");
  ASSERT_TRUE(request.task_reference);
  EXPECT_EQ(request.task_reference->slug, "t-1");
  ASSERT_TRUE(request.meeting);
  EXPECT_EQ(request.meeting->code, "c");
  EXPECT_EQ(request.attachment_references, std::vector<std::string>{"a1"});

  // A null forkFrom must become an empty optional in the core request, not an empty event id.
  auto bare = base::json::read<TextMessageContentArgsDto>(R"({"body":"b","forkFrom":null})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(to_core_request(*bare).fork_from);
}

// The three required fields followed by the seven optional ones as null. An empty byte list is a
// present value and is written as [], unlike thumbnailBytes, which is null when absent.
constexpr std::string_view kFileMinimal =
    R"({"filename":"a.txt","mimeType":"text/plain","bytes":[],"videoWidth":null,)"
    R"("videoHeight":null,"videoDurationMs":null,"thumbnailBytes":null,)"
    R"("thumbnailMimeType":null,"thumbnailWidth":null,"thumbnailHeight":null})";

// Twelve values for eleven fields. The first eleven are valid for their positions, so the surplus
// value is the sole reason for the error. The text differs from that of a short array: it names no
// struct and gives the count found.
TEST(TextMessageContentDto, TooManyValuesInTheArgumentIsAnInvalidLength) {
  // Arguments are read from the parsed payload.
  EXPECT_EQ(matrix_core::testing::read_parsed<TextMessageContentArgsDto>(
                R"(["m.text","b",null,false,null,null,null,null,null,null,[],1])"),
            "error: invalid length 12, expected fewer elements in array");
}

// The type decides how a number is refused. An integer outside the range is an invalid value (256
// or -1 for u8, -1 for u64), while a number written with a fraction or exponent is an invalid type
// even when it is whole: 1.0 is reported as `1` and 1e2 as `100`.
TEST(FileMessageContentDto, BytesAndUnsignedIntegers) {
  // The video width 18446744073709551615 is the largest u64 and must come back digit for digit,
  // which a detour through a double would not allow. The array form may stop after bytes, since
  // the seven fields after it have defaults. Bytes given as a string are refused and not decoded.
  check_cases<FileMessageContentDto>({
      {R"({"filename":"a.txt","mimeType":"text/plain","bytes":[]})", kFileMinimal},
      {R"(["a.txt","text/plain",[]])", kFileMinimal},
      {R"({"filename":"v.mp4","mimeType":"video/mp4","bytes":[0,255],)"
       R"("videoWidth":18446744073709551615,"videoHeight":null,"videoDurationMs":1500,)"
       R"("thumbnailBytes":[1],"thumbnailMimeType":"image/png","thumbnailWidth":4,)"
       R"("thumbnailHeight":3})",
       R"({"filename":"v.mp4","mimeType":"video/mp4","bytes":[0,255],)"
       R"("videoWidth":18446744073709551615,"videoHeight":null,"videoDurationMs":1500,)"
       R"("thumbnailBytes":[1],"thumbnailMimeType":"image/png","thumbnailWidth":4,)"
       R"("thumbnailHeight":3})"},
      {R"({"filename":"a","mimeType":"m","bytes":[256]})",
       "error: invalid value: integer `256`, expected u8"},
      {R"({"filename":"a","mimeType":"m","bytes":[-1]})",
       "error: invalid value: integer `-1`, expected u8"},
      {R"({"filename":"a","mimeType":"m","bytes":[1.0]})",
       "error: invalid type: floating point `1`, expected u8"},
      {R"({"filename":"a","mimeType":"m","bytes":[1e2]})",
       "error: invalid type: floating point `100`, expected u8"},
      {R"({"filename":"a","mimeType":"m","bytes":"AAEC"})",
       "error: invalid type: string \"AAEC\", expected a sequence"},
      {R"({"filename":"a","mimeType":"m","bytes":[],"videoWidth":-1})",
       "error: invalid value: integer `-1`, expected u64"},
      {R"({"filename":"a","mimeType":"m","bytes":[],"videoWidth":1.5})",
       "error: invalid type: floating point `1.5`, expected u64"},
      {R"({"filename":"a","mimeType":"m"})", "error: missing field `bytes`"},
  });
}

// Width and height may be left out as keys of an object but not as positions of an array: three
// values fail with length 3, and the same three followed by two nulls pass. The file record above
// accepts such a short array, so the two must not be assumed to read alike.
TEST(ImageMessageContentDto, ArrayFormNeedsAllFiveValues) {
  check_cases<ImageMessageContentDto>({
      {R"(["a.png","image/png",[1]])",
       "error: invalid length 3, expected struct ImageMessageContentDto with 5 elements"},
      {R"(["a.png","image/png",[1],null,null])",
       R"({"filename":"a.png","mimeType":"image/png","bytes":[1],"width":null,"height":null})"},
      {R"({"filename":"a.png","mimeType":"image/png","bytes":[1],"width":640})",
       R"({"filename":"a.png","mimeType":"image/png","bytes":[1],"width":640,"height":null})"},
  });
}

TEST(CardReceiptMessageContentDto, InputIsAChoiceOrAForm) {
  // An object left open after a comma. Each rest passed to the lambda below has to supply the
  // input key and the closing brace.
  constexpr std::string_view head =
      R"({"body":"b","cardEventId":"$c","actionId":"a","idempotencyKey":"k",)";
  auto with = [&](std::string_view rest) { return std::string(head) + std::string(rest); };
  // Holds the keys of both forms. It is read as a choice: answers is kept and fields is dropped
  // from the output, so the choice has precedence over the form.
  const std::string choice = with(R"("input":{"answers":["x"],"fields":{"f":"v"}}})");
  // Without answers the value does not fit the choice and is read as the form.
  const std::string form = with(R"("input":{"fields":{"f":"v"}}})");
  // The string under answers does not fit the choice, and there are no fields for the form. The
  // error names the enum as a whole, not the wrong type inside it.
  const std::string bad = with(R"("input":{"answers":"x"}})");
  const std::string none = with(R"("input":null})");
  // Output follows the record's own key order, so input is written before idempotencyKey although
  // the texts give it after. A null input is accepted and written as null. In the last case input
  // is missing too, but the error is about idempotencyKey, which has no default.
  check_cases<CardReceiptMessageContentDto>({
      {choice,
       R"({"msgtype":"m.text","body":"b","formattedBody":null,"mentions":null,)"
       R"("cardEventId":"$c","actionId":"a","input":{"answers":["x"]},"idempotencyKey":"k"})"},
      {form,
       R"({"msgtype":"m.text","body":"b","formattedBody":null,"mentions":null,)"
       R"("cardEventId":"$c","actionId":"a","input":{"fields":{"f":"v"}},"idempotencyKey":"k"})"},
      {none, R"({"msgtype":"m.text","body":"b","formattedBody":null,"mentions":null,)"
             R"("cardEventId":"$c","actionId":"a","input":null,"idempotencyKey":"k"})"},
      {bad, "error: data did not match any variant of untagged enum TimelineAskUserAnswerValue"},
      {R"({"body":"b","cardEventId":"$c","actionId":"a"})",
       "error: missing field `idempotencyKey`"},
  });
}

// An approval decision has to be stated. A missing or null approved is an error and does not turn
// into false, which would make an incomplete message look like a refusal. The optional toolCallId
// and reason come out as null.
TEST(ToolApprovalMessageContentDto, ApprovedHasNoDefault) {
  check_cases<ToolApprovalMessageContentDto>({
      {R"({"body":"b","toolEventId":"$t","approveId":"p","approved":false,"toolCallId":null})",
       R"({"msgtype":"m.text","body":"b","formattedBody":null,"mentions":null,)"
       R"("toolEventId":"$t","toolCallId":null,"approveId":"p","approved":false,"reason":null})"},
      {R"({"body":"b","toolEventId":"$t","approveId":"p"})", "error: missing field `approved`"},
      {R"({"body":"b","toolEventId":"$t","approveId":"p","approved":null})",
       "error: invalid type: null, expected a boolean"},
  });
}

// The answers come back sorted by key: z before a in the input, a before z in the output. The
// order in which the questions were sent is therefore lost. An empty map is a valid set of
// answers, while null and an empty array are not maps and are refused.
TEST(AskUserAnswerMessageContentDto, AnswersAreAMapOfValues) {
  check_cases<AskUserAnswerMessageContentDto>({
      {R"({"body":"b","questionEventId":"$q","answers":{}})",
       R"({"msgtype":"m.text","body":"b","formattedBody":null,"mentions":null,)"
       R"("questionEventId":"$q","answers":{}})"},
      {R"({"body":"b","questionEventId":"$q","answers":{"z":{"answers":["1"]},"a":{"fields":{}}}})",
       R"({"msgtype":"m.text","body":"b","formattedBody":null,"mentions":null,)"
       R"("questionEventId":"$q","answers":{"a":{"fields":{}},"z":{"answers":["1"]}}})"},
      {R"({"body":"b","questionEventId":"$q","answers":null})",
       "error: invalid type: null, expected a map"},
      {R"({"body":"b","questionEventId":"$q","answers":[]})",
       "error: invalid type: sequence, expected a map"},
  });
}

}  // namespace
}  // namespace app::ipc
