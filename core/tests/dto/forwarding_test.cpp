/*
 * Pins the JSON forms of forwarding requests, bundled items, mentions and saved phrases, with the
 * exact error text for input that must be refused. Most tests are tables of pairs: the JSON to
 * read, then either the text it is written back as or the error. The uniqueness check on
 * forwarding targets works on plain C++ values instead. Cases with a repeated or empty enum
 * object, or with too many array elements, go through read_parsed by name, because other entry
 * points may word those errors differently.
 */
#include "matrix_core/dto/forwarding.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"
#include "matrix_core/dto/saved_phrases.hpp"
#include "matrix_core/dto/timeline.hpp"

namespace matrix_core {
namespace {

using testing::check_cases;
using testing::read_parsed;

// Requests are read only; the written form here just shows what was read.
TEST(ForwardMessagesRequest, TargetsModeAndTheirForms) {
  // A struct may come as an array of its fields in order, so ["!b"] reads like {"roomId":"!b"}.
  // The thread may be left off the end of a target, but mode has no default and three elements
  // fail. In the last three rows the bad target is reported although sourceRoomId is absent too:
  // values are read before missing keys are looked for.
  check_cases<ForwardMessagesRequest>({
      {R"({"sourceRoomId":"!s","targets":[{"roomId":"!a"},["!b"],["!c","$t"],{"roomId":"!d","threadRootEventId":null}],"eventIds":["$1"],"mode":"bundle"})",
       R"({"sourceRoomId":"!s","targets":[{"roomId":"!a"},{"roomId":"!b"},{"roomId":"!c","threadRootEventId":"$t"},{"roomId":"!d"}],"eventIds":["$1"],"mode":"bundle"})"},
      {R"(["!s",[],[],{"individually":null}])",
       R"({"sourceRoomId":"!s","targets":[],"eventIds":[],"mode":"individually"})"},
      {R"({"sourceRoomId":"!s","targets":[],"eventIds":[],"mode":{"bundle":true}})",
       "error: invalid type: boolean `true`, expected unit variant"},
      {R"({"sourceRoomId":"!s","targets":[],"eventIds":[],"mode":"Bundle"})",
       "error: unknown variant `Bundle`, expected `individually` or `bundle`"},
      {R"({"sourceRoomId":"!s","targets":[],"eventIds":[]})", "error: missing field `mode`"},
      {R"(["!s",[],[]])",
       "error: invalid length 3, expected struct ForwardMessagesRequest with 4 elements"},
      {R"({"targets":[{"threadRootEventId":"$t"}]})", "error: missing field `roomId`"},
      {R"({"targets":[[]]})",
       "error: invalid length 0, expected struct ForwardTarget with 2 elements"},
      {R"({"targets":["!a"]})",
       "error: invalid type: string \"!a\", expected struct ForwardTarget"},
  });
  // The object form of an enum needs exactly one key, the variant, with null as its value. No key
  // and two keys give the same message.
  EXPECT_EQ(read_parsed<ForwardMode>(R"({})"),
            "error: invalid value: map, expected map with a single key");
  EXPECT_EQ(read_parsed<ForwardMode>(R"({"bundle":null,"individually":null})"),
            "error: invalid value: map, expected map with a single key");
  EXPECT_EQ(read_parsed<ForwardMode>("1"),
            "error: invalid type: integer `1`, expected string or map");
}

// Room and thread together identify a target, so the same room may appear once for itself and once
// for each thread.
TEST(ForwardTargets, MustBeUniquePerRoomAndThread) {
  std::vector<ForwardTarget> targets = {{"!a", std::nullopt}, {"!a", "$t"}, {"!b", std::nullopt}};
  EXPECT_TRUE(check_forward_targets(targets));
  // An absent thread takes part in the comparison: this second "!a" without a thread repeats the
  // first entry, while "!a" with "$t" does not.
  targets.push_back({"!a", std::nullopt});
  EXPECT_EQ(check_forward_targets(targets).error(), "forwarding targets must be unique");
  EXPECT_FALSE(check_forward_targets({{"!c", "$t"}, {"!c", "$t"}}));
}

TEST(ForwardBundleItem, ReadBackFromMessageContent) {
  // The content is passed through as it stands, and null counts as content; only a missing key is
  // an error. The timestamp is signed, so -1 reads, but 1.5 is not rounded. The two sender details
  // may be left out by key and are then written as null, yet the array form needs five elements.
  check_cases<ForwardBundleItem>({
      {R"({"sender":"@u:x","originServerTs":-1,"content":{"body":"hi","msgtype":"m.text"}})",
       R"({"sender":"@u:x","senderDisplayName":null,"senderAvatarUrl":null,"originServerTs":-1,"content":{"body":"hi","msgtype":"m.text"}})"},
      {R"({"sender":"@u:x","originServerTs":1,"content":null})",
       R"({"sender":"@u:x","senderDisplayName":null,"senderAvatarUrl":null,"originServerTs":1,"content":null})"},
      {R"({"sender":"@u:x","originServerTs":1})", "error: missing field `content`"},
      {R"({"sender":"@u:x","originServerTs":1.5,"content":{}})",
       "error: invalid type: floating point `1.5`, expected i64"},
      {R"(["@u:x",null,null,1])",
       "error: invalid length 4, expected struct ForwardBundleItem with 5 elements"},
  });
}

TEST(MessageMentionsDto, ReadWithDefaults) {
  // An empty object and an empty array both mean the defaults, and defaults are left out on
  // writing, so both come back as {}. A null stays null because the type read is an optional.
  check_cases<std::optional<MessageMentionsDto>>({
      {"null", "null"},
      {"{}", "{}"},
      {"[]", "{}"},
      {R"({"userIds":["@a:x"],"room":true})", R"({"userIds":["@a:x"],"room":true})"},
      {R"([["@a:x"]])", R"({"userIds":["@a:x"]})"},
      {R"({"room":"true"})", "error: invalid type: string \"true\", expected a boolean"},
      {R"("x")", "error: invalid type: string \"x\", expected struct MessageMentionsDto"},
  });
}

TEST(SavedPhraseDto, DefaultsAndWrittenForm) {
  // Only body is required. A missing createdAt becomes 0, but an explicit null is refused; the top
  // u64 value survives unchanged. Markdown is written only when true, so an explicit false
  // disappears, whereas absent formattedBody and mentions are written as null.
  check_cases<SavedPhraseDto>({
      {R"({"body":"hi"})", R"({"body":"hi","createdAt":0,"formattedBody":null,"mentions":null})"},
      {R"(["hi"])", R"({"body":"hi","createdAt":0,"formattedBody":null,"mentions":null})"},
      {R"({"body":"*b*","createdAt":18446744073709551615,"formattedBody":"<b>b</b>","markdown":true,"mentions":{"room":true}})",
       R"({"body":"*b*","createdAt":18446744073709551615,"formattedBody":"<b>b</b>","markdown":true,"mentions":{"room":true}})"},
      {R"({"body":"hi","markdown":false,"mentions":null})",
       R"({"body":"hi","createdAt":0,"formattedBody":null,"mentions":null})"},
      {R"({"createdAt":1})", "error: missing field `body`"},
      {R"({"body":"hi","createdAt":null})", "error: invalid type: null, expected u64"},
      {R"({"body":"hi","createdAt":-5})", "error: invalid value: integer `-5`, expected u64"},
      {"[]", "error: invalid length 0, expected struct SavedPhraseDto with 5 elements"},
  });
  EXPECT_EQ(read_parsed<SavedPhraseDto>(R"(["a",0,null,false,null,1])"),
            "error: invalid length 6, expected fewer elements in array");
  // The list has no default here: an empty object is an error, not an empty list.
  check_cases<SavedPhrasesContent>({
      {R"({"phrases":[]})", R"({"phrases":[]})"},
      {"{}", "error: missing field `phrases`"},
  });
}

}  // namespace
}  // namespace matrix_core
