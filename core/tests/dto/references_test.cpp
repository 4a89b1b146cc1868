/*
 * Pins the JSON of file, task, meeting and reply references, and the written form of timeline
 * tasks and workspace prompts. The references are read as optionals, so null is a valid input and
 * is written back as null. Where the text reader, the parsed-value reader and the buffered reader
 * part ways, on surplus elements, repeated keys and malformed enum values, each is called by name
 * with its own expected result. The timeline types are only written, so their tests compare
 * to_json output with fixed text.
 */
#include "matrix_core/dto/references.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "dto/codec_check.hpp"
#include "matrix_core/dto/timeline_content.hpp"

namespace matrix_core {
namespace {

using base::json::to_json;
using testing::check_cases;
using testing::read_buffered;
using testing::read_parsed;
using testing::read_text;

// Several inputs below must come out as this one text: fixed key order, and null for each member
// that was not given.
constexpr std::string_view kDirectory =
    R"({"path":"src","workspaceId":null,"workspaceName":null,"executionEnvironmentId":null,)"
    R"("conversationId":null,"kind":"directory"})";

// Path and kind are the only required keys, and path is reported first when both are missing.
// Unknown keys are skipped together with nested values, and key order in the input does not
// matter.
TEST(FileReferenceDto, ReadsByKeyAndByPosition) {
  // In the array rows, four elements leave the conversation to its default, which counts as the
  // fifth position, and then kind is missing: length 5. With "file" as fifth element the text
  // lands in the conversation, and kind is missing again. A lone "src" stops at length 1 because
  // the workspace position has no such default.
  check_cases<std::optional<FileReferenceDto>>({
      {"null", "null"},
      {R"({"path":"src","kind":"directory"})", kDirectory},
      {R"({"kind":{"directory":null},"path":"src","workspaceId":null,"extra":[{"x":[[]]}]})",
       kDirectory},
      {R"({"kind":"file","conversationId":"c","executionEnvironmentId":"e","workspaceName":"W",)"
       R"("workspaceId":"w","path":"a/b.txt"})",
       R"({"path":"a/b.txt","workspaceId":"w","workspaceName":"W","executionEnvironmentId":"e",)"
       R"("conversationId":"c","kind":"file"})"},
      {R"({"path":"src"})", "error: missing field `kind`"},
      {R"({"kind":"file"})", "error: missing field `path`"},
      {"{}", "error: missing field `path`"},
      {R"({"path":"a","kind":"File"})",
       "error: unknown variant `File`, expected `file` or `directory`"},
      {R"({"path":"a","kind":{"dir":null}})",
       "error: unknown variant `dir`, expected `file` or `directory`"},
      {R"({"path":"a","kind":{"file":1}})",
       "error: invalid type: integer `1`, expected unit variant"},
      {R"({"path":"a","kind":"file","workspaceId":3})",
       "error: invalid type: integer `3`, expected a string"},
      {R"({"path":null,"kind":"file"})", "error: invalid type: null, expected a string"},
      // By position, the conversation may be left out only together with the kind, which is
      // required: the error counts the defaulted position it passed over.
      {R"(["src",null,null,null,null,"directory"])", kDirectory},
      {R"(["src",null,null,null])",
       "error: invalid length 5, expected struct FileReferenceDto with 6 elements"},
      {R"(["src",null,null,null,"file"])",
       "error: invalid length 5, expected struct FileReferenceDto with 6 elements"},
      {R"(["src"])", "error: invalid length 1, expected struct FileReferenceDto with 6 elements"},
      {"[]", "error: invalid length 0, expected struct FileReferenceDto with 6 elements"},
      {R"("src")", R"(error: invalid type: string "src", expected struct FileReferenceDto)"},
      {"true", "error: invalid type: boolean `true`, expected struct FileReferenceDto"},
  });
}

TEST(FileReferenceDto, WhatEachEntryPointMakesOfExtraElementsAndRepeatedKeys) {
  using F = std::optional<FileReferenceDto>;
  // Seven elements for six fields. The readers agree that this is wrong but notice it at different
  // moments, hence three different messages.
  constexpr std::string_view longer = R"(["src",null,null,null,null,"file",1])";
  // The text reader has filled its six fields and meets the 1 at column 35, where it expects the
  // array to close.
  EXPECT_EQ(read_text<F>(longer), "error: trailing characters at line 1 column 35");
  // Readers that work on a finished tree know the full length, so they report 7 and no column.
  EXPECT_EQ(read_parsed<F>(longer), "error: invalid length 7, expected fewer elements in array");
  EXPECT_EQ(read_buffered<F>(longer), "error: invalid length 7, expected 6 elements in sequence");

  // A kind that is neither a text nor an object of one key: the text reader stops with a syntax
  // error, the tree readers name what they found.
  struct KindCase {
    // One expected text serves both tree readers, since they word these cases alike; the text
    // reader needs its own.
    std::string_view input, from_text, from_tree;
  };
  // The columns show where the text reader gives up. The kind value starts at column 20, so null
  // and the array fail there; the empty object fails at its closing brace, 21; the object with two
  // keys fails at the comma after the first null, 32.
  const KindCase kinds[] = {
      {R"({"path":"a","kind":null})", "error: expected value at line 1 column 20",
       "error: invalid type: null, expected string or map"},
      {R"({"path":"a","kind":["file"]})", "error: expected value at line 1 column 20",
       "error: invalid type: sequence, expected string or map"},
      {R"({"path":"a","kind":{}})", "error: expected value at line 1 column 21",
       "error: invalid value: map, expected map with a single key"},
      {R"({"path":"a","kind":{"file":null,"directory":null}})",
       "error: expected value at line 1 column 32",
       "error: invalid value: map, expected map with a single key"},
  };
  for (const KindCase& c : kinds) {
    // The input is printed on failure, as the line number alone would not tell which row of the
    // table broke.
    EXPECT_EQ(read_text<F>(c.input), c.from_text) << c.input;
    EXPECT_EQ(read_parsed<F>(c.input), c.from_tree) << c.input;
    EXPECT_EQ(read_buffered<F>(c.input), c.from_tree) << c.input;
  }

  // A key given twice is an error only for readers that still see both occurrences.
  constexpr std::string_view twice = R"({"path":"a","kind":"file","path":"b"})";
  // Column 32 is the closing quote of the second "path", so the reader refuses the key before it
  // looks at the value.
  EXPECT_EQ(read_text<F>(twice), "error: duplicate field `path` at line 1 column 32");
  EXPECT_EQ(read_buffered<F>(twice), "error: duplicate field `path`");
  // The parsed value holds one entry per key and the later one wins, so "b" comes out and no error
  // is raised.
  EXPECT_EQ(read_parsed<F>(twice),
            R"({"path":"b","workspaceId":null,"workspaceName":null,"executionEnvironmentId":null,)"
            R"("conversationId":null,"kind":"file"})");
}

TEST(TaskReferenceDto, SlugAndTitleRequiredEveryPositionRequired) {
  // The shortest valid task in written form: the two optional members appear as null and are not
  // left out.
  constexpr std::string_view kMinimal =
      R"({"slug":"T-1","title":"Fix","status":null,"sourceType":null})";
  // By key, status and sourceType may be missing. By position they may not, and null has to stand
  // in for them, so four elements read and three fail with length 3. An unknown key such as "id"
  // is dropped and does not come back on writing.
  check_cases<std::optional<TaskReferenceDto>>({
      {"null", "null"},
      {R"({"title":"Fix","slug":"T-1"})", kMinimal},
      {R"({"slug":"T-1","title":"Fix","status":null,"sourceType":null,"id":7})", kMinimal},
      {R"({"slug":"T-1","title":"Fix","status":"open","sourceType":"wexel"})",
       R"({"slug":"T-1","title":"Fix","status":"open","sourceType":"wexel"})"},
      {R"(["T-1","Fix",null,null])", kMinimal},
      {R"(["T-1","Fix","done","tovra"])",
       R"({"slug":"T-1","title":"Fix","status":"done","sourceType":"tovra"})"},
      {R"(["T-1","Fix",null])",
       "error: invalid length 3, expected struct TaskReferenceDto with 4 elements"},
      {"[]", "error: invalid length 0, expected struct TaskReferenceDto with 4 elements"},
      {"{}", "error: missing field `slug`"},
      {R"({"title":"Fix"})", "error: missing field `slug`"},
      {R"({"slug":"T-1"})", "error: missing field `title`"},
      {R"({"slug":"T-1","title":"Fix","status":1})",
       "error: invalid type: integer `1`, expected a string"},
      {"5", "error: invalid type: integer `5`, expected struct TaskReferenceDto"},
  });
}

TEST(MeetingInviteDto, VersionIsAByte) {
  constexpr std::string_view kMeeting = R"({"version":1,"code":"abc","joinUrl":"https://m/abc"})";
  // The version accepts 0 to 255 and is never converted: 1.5 and the text "1" are type errors, 256
  // and -1 are range errors. Empty code and joinUrl are accepted, so reading checks that they are
  // present and are strings, not what they contain. None of the three fields has a default in
  // either form.
  check_cases<std::optional<MeetingInviteDto>>({
      {"null", "null"},
      {R"({"joinUrl":"https://m/abc","code":"abc","version":1})", kMeeting},
      {R"([1,"abc","https://m/abc"])", kMeeting},
      {R"({"version":0,"code":"","joinUrl":""})", R"({"version":0,"code":"","joinUrl":""})"},
      {R"({"version":255,"code":"c","joinUrl":"u"})",
       R"({"version":255,"code":"c","joinUrl":"u"})"},
      {R"({"version":256,"code":"c","joinUrl":"u"})",
       "error: invalid value: integer `256`, expected u8"},
      {R"({"version":-1,"code":"c","joinUrl":"u"})",
       "error: invalid value: integer `-1`, expected u8"},
      {R"({"version":1.5,"code":"c","joinUrl":"u"})",
       "error: invalid type: floating point `1.5`, expected u8"},
      {R"({"version":"1","code":"c","joinUrl":"u"})",
       R"(error: invalid type: string "1", expected u8)"},
      {R"({"code":"c","joinUrl":"u"})", "error: missing field `version`"},
      {R"({"version":1,"code":"c"})", "error: missing field `joinUrl`"},
      {R"([1,"abc"])", "error: invalid length 2, expected struct MeetingInviteDto with 3 elements"},
      {"[]", "error: invalid length 0, expected struct MeetingInviteDto with 3 elements"},
  });
}

TEST(MessageReplyToDto, EventIdByKeyOrAsTheOnlyElement) {
  using R = std::optional<MessageReplyToDto>;
  // Even with a single field the array form applies, so ["$e"] is a reply, but the bare string
  // "$e" is not a shorthand for it. A roomId given alongside is ignored and is lost on writing.
  check_cases<R>({
      {"null", "null"},
      {R"({"eventId":"$e"})", R"({"eventId":"$e"})"},
      {R"({"eventId":"$e","roomId":"!r"})", R"({"eventId":"$e"})"},
      {R"(["$e"])", R"({"eventId":"$e"})"},
      {"{}", "error: missing field `eventId`"},
      {R"({"eventId":null})", "error: invalid type: null, expected a string"},
      {R"({"eventId":5})", "error: invalid type: integer `5`, expected a string"},
      {"[]", "error: invalid length 0, expected struct MessageReplyToDto with 1 element"},
      {R"("$e")", R"(error: invalid type: string "$e", expected struct MessageReplyToDto)"},
  });
  // Both tree readers count two elements for one field. They differ in wording, and the buffered
  // one uses the singular "1 element".
  EXPECT_EQ(read_parsed<R>(R"(["$e","$f"])"),
            "error: invalid length 2, expected fewer elements in array");
  EXPECT_EQ(read_buffered<R>(R"(["$e","$f"])"),
            "error: invalid length 2, expected 1 element in sequence");
  // Only the text reader can be tested with this, as the input is not valid JSON. The error points
  // to the bracket at column 7, where another element should follow the comma.
  EXPECT_EQ(read_text<R>(R"(["$e",])"), "error: trailing comma at line 1 column 7");
}

TEST(TimelineTasks, InnerKeyRepeatsTheItemKey) {
  // The left side is a string and not a view, so that the table keeps the text which to_json
  // builds. The first two rows keep two states apart: no task list at all is null, and a list
  // without tasks is an object with an empty array.
  const std::pair<std::string, std::string_view> cases[] = {
      {to_json(std::optional<TimelineTasks>{}), "null"},
      {to_json(TimelineTasks{}), R"({"tasks":[]})"},
      {to_json(TimelineTasks{{{TimelineTaskAction::Create, "T-1", "Write", "todo"},
                              {TimelineTaskAction::Update, "T-2", "Test", "doing"},
                              {TimelineTaskAction::Completed, "T-3", "Ship", "done"}}}),
       R"({"tasks":[{"action":"create","slug":"T-1","title":"Write","status":"todo"},)"
       R"({"action":"update","slug":"T-2","title":"Test","status":"doing"},)"
       R"({"action":"completed","slug":"T-3","title":"Ship","status":"done"}]})"},
      {to_json(TaskReferenceDto{"T-1", "Fix", std::nullopt, std::nullopt}),
       R"({"slug":"T-1","title":"Fix","status":null,"sourceType":null})"},
  };
  // Only writing is checked here; the rows hold finished text, so the loop needs no knowledge of
  // the types behind them.
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(WorkspacePrompts, SourceTypeTextsAndRequester) {
  // Ties each enumerator to its text inside a prompt, so a renamed or swapped text fails here even
  // if reading and writing still agree with each other.
  const std::pair<WorkspaceSourceType, std::string_view> types[] = {
      {WorkspaceSourceType::Wexel, R"({"sourceType":"wexel"})"},
      {WorkspaceSourceType::Tovra, R"({"sourceType":"tovra"})"},
      {WorkspaceSourceType::Tamsi, R"({"sourceType":"tamsi"})"},
      {WorkspaceSourceType::Coding, R"({"sourceType":"coding"})"},
  };
  for (const auto& [type, text] : types) {
    EXPECT_EQ(to_json(TimelineWorkspaceBindingPrompt{type}), text);
  }
  // An absent requester is written as null and the key stays, so a receiver finds the same three
  // keys in either case.
  const std::pair<std::string, std::string_view> cases[] = {
      {to_json(std::optional<TimelineWorkspaceBindingPrompt>{}), "null"},
      {to_json(
           TimelineWorkspaceAssistantInvitePrompt{WorkspaceSourceType::Tovra, "ws1", std::nullopt}),
       R"({"sourceType":"tovra","workspaceId":"ws1","requesterUserId":null})"},
      {to_json(TimelineWorkspaceAssistantInvitePrompt{WorkspaceSourceType::Tamsi, "ws2", "@a:x"}),
       R"({"sourceType":"tamsi","workspaceId":"ws2","requesterUserId":"@a:x"})"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  // Only the four texts read; a prompt whose content names another is dropped when it is mapped.
  check_cases<WorkspaceSourceType>({
      {R"("coding")", R"("coding")"},
      {R"("github")",
       "error: unknown variant `github`, expected one of `wexel`, `tovra`, `tamsi`, `coding`"},
  });
}

}  // namespace
}  // namespace matrix_core
