/*
 * Pins how the upstream task records are read from JSON and how actors and workspaces are written
 * out again for the bridge and the front end. The reading tests hand check_cases pairs of an input
 * and what must come back, either the record's full JSON with absent values as null, or a text
 * starting with "error: ". The writing tests build or read an actor, turn it into the shared DTO
 * and compare the exact bytes, where an absent value loses its key instead. Key order counts in
 * both, since whole strings are compared.
 */
#include "matrix_core/client/tasks_direct/upstream_task.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace matrix_core::client::tasks_direct {
namespace {

using testing::check_cases;
using testing::read_text;

// The first pair shows that unknown keys are skipped even with nested values, and that output
// follows the record's own order: isCompleted comes before status in the input and after phase in
// the result. A wrongly typed value is reported as soon as it is met, so a null isCompleted wins
// over the missing status. Missing fields are reported afterwards, the first in record order,
// hence `id` for an empty object. Keys are case-sensitive: "taskid" counts as unknown, which
// leaves `taskId` missing.
TEST(UpstreamTaskDetail, ReadsItsKeysAndRefusesWhatItMust) {
  check_cases<UpstreamTaskDetail>({
      {R"({"id":"i","taskId":"t","type":"ty","title":"x","isCompleted":true,"status":"REVIEW","phase":"p","createdAt":"c","updatedAt":"u","assignedUser":null,"workspace":{"id":"w","name":"W"},"extra":[[{}]]})",
       R"({"id":"i","taskId":"t","type":"ty","title":"x","description":null,"status":"REVIEW","phase":"p","isCompleted":true,"priority":null,"assignedUser":null,"assignedBot":null,"creator":null,"createdAt":"c","updatedAt":"u","dueDate":null,"startedAt":null,"completedAt":null,"workspace":{"id":"w","name":"W","slug":null}})"},
      {R"({"id":"i","taskId":"t","type":"ty","title":"x","status":"s","phase":"p","createdAt":"c","updatedAt":"u"})",
       "error: missing field `isCompleted`"},
      {R"({"id":"i","taskId":"t","type":"ty","title":"x","isCompleted":null})",
       "error: invalid type: null, expected a boolean"},
      {R"({"id":42})", "error: invalid type: integer `42`, expected a string"},
      {R"({"id":"i","taskid":"t","type":"ty","title":"x","status":"s","phase":"p","isCompleted":false,"createdAt":"c","updatedAt":"u"})",
       "error: missing field `taskId`"},
      {R"({"id":"i","taskId":"t","type":"ty","title":"x","status":"s","phase":"p","isCompleted":false,"createdAt":"c","updatedAt":"u","workspace":{"id":"w"}})",
       "error: missing field `name`"},
      {"{}", "error: missing field `id`"},
      {"7", "error: invalid type: integer `7`, expected struct UpstreamTaskDetail"},
  });
}

TEST(UpstreamTaskDetail, KeyGivenTwiceFailsEvenWhenFirstWasNull) {
  // The column shows when the reader stops: the second key's closing quote is the 27th character,
  // so the repeat is refused before its value "high" is read. A check that looked for a value
  // already stored would let this input pass, because the first one was null.
  EXPECT_EQ(read_text<UpstreamTaskDetail>(R"({"priority":null,"priority":"high"})"),
            "error: duplicate field `priority` at line 1 column 27");
}

// The default of false covers an absent key and not an explicit null. The last pair gives the
// record as an array, where position replaces the key: 14 elements in the order of the output, so
// the seventh is isCompleted and the ninth the assigned user, itself still an object.
TEST(UpstreamTaskListItem, MissingCompletionMeansNotCompletedButNullIsRefused) {
  check_cases<UpstreamTaskListItem>({
      {R"({"id":"i","taskId":"t","type":"ty","title":"x","status":"s","phase":"p","createdAt":"c","updatedAt":"u"})",
       R"({"id":"i","taskId":"t","type":"ty","title":"x","status":"s","phase":"p","isCompleted":false,"priority":null,"assignedUser":null,"assignedBot":null,"creator":null,"createdAt":"c","updatedAt":"u","dueDate":null})"},
      {R"({"id":"i","isCompleted":null})", "error: invalid type: null, expected a boolean"},
      {R"({"id":"i","taskId":"t","type":"ty","title":null})",
       "error: invalid type: null, expected a string"},
      {R"(["i","t","ty","x","s","p",true,null,{"name":"A"},null,null,"c","u",null])",
       R"({"id":"i","taskId":"t","type":"ty","title":"x","status":"s","phase":"p","isCompleted":true,"priority":null,"assignedUser":{"id":null,"name":"A","icon":null,"avatarUrl":null,"avatarColor":null},"assignedBot":null,"creator":null,"createdAt":"c","updatedAt":"u","dueDate":null})"},
  });
}

// An optional id is still typed: absence reads as null, while the integer 1 is refused. The other
// keys of the first input are required ones, and createdBy and assignedTo come back as null when
// left out.
TEST(UpstreamTaskSummary, IdMayBeMissing) {
  check_cases<UpstreamTaskSummary>({
      {R"({"taskId":"t","type":"ty","title":"x","phase":"p","createdAt":"c","updatedAt":"u"})",
       R"({"id":null,"taskId":"t","type":"ty","title":"x","phase":"p","createdAt":"c","updatedAt":"u","createdBy":null,"assignedTo":null})"},
      {R"({"id":1})", "error: invalid type: integer `1`, expected a string"},
      {R"({"taskId":"t","type":"ty","title":null})",
       "error: invalid type: null, expected a string"},
  });
}

// An empty object and a missing author must stay distinct: {} gives an actor that is present with
// five null fields.
TEST(UpstreamTaskComment, EmptyAuthorIsAnActorWithNothingKnown) {
  check_cases<UpstreamTaskComment>({
      {R"({"id":"c1","content":"hi","authorType":"USER","author":{},"createdAt":"t"})",
       R"({"id":"c1","content":"hi","authorType":"USER","author":{"id":null,"name":null,"icon":null,"avatarUrl":null,"avatarColor":null},"createdAt":"t"})"},
      {R"({"id":"c1","content":"hi","createdAt":"t"})", "error: missing field `authorType`"},
  });
  auto comment = base::json::read<UpstreamTaskComment>(
      R"({"id":"c1","content":"hi","authorType":"USER","author":{},"createdAt":"t"})");
  // Ends the test here if reading failed, since the lines below dereference the result and its
  // author.
  ASSERT_TRUE(comment);
  std::string out = "{";
  bool first = true;
  // Written for the front end, the same actor keeps its braces and loses its null keys, so the
  // field is {} and not null.
  write_actor_field(out, first, "author", to_actor_dto(*comment->author));
  out += "}";
  EXPECT_EQ(out, R"({"author":{}})");
}

TEST(WexelTaskActorDto, LeavesOutAbsentValuesAndTakesTheIconAsPicture) {
  // With no avatar_url the icon takes its place, so i.png comes out under avatarUrl and no icon
  // key is written. The missing name leaves no key.
  UpstreamActor actor{.id = "u1",
                      .name = std::nullopt,
                      .icon = "i.png",
                      .avatar_url = std::nullopt,
                      .avatar_color = "#fff"};
  EXPECT_EQ(base::json::to_json(FrontEndWexelTaskActor{to_actor_dto(actor)}),
            R"({"id":"u1","avatarUrl":"i.png","avatarColor":"#fff"})");
  // Once both are set, avatar_url wins over the icon, which is still i.png here.
  actor.avatar_url = "a.png";
  EXPECT_EQ(base::json::to_json(FrontEndWexelTaskActor{to_actor_dto(actor)}),
            R"({"id":"u1","avatarUrl":"a.png","avatarColor":"#fff"})");

  std::string out = "{";
  // One flag is carried through all three calls, so that commas stand between the fields and none
  // comes before the first.
  bool first = true;
  // An absent actor or workspace is written as null under its key, unlike the absent values inside
  // an actor, whose keys disappear.
  write_actor_field(out, first, "assignedUser", std::nullopt);
  write_actor_field(out, first, "creator", to_actor_dto(actor));
  write_workspace_field(out, first, std::nullopt);
  out += "}";
  EXPECT_EQ(
      out,
      R"({"assignedUser":null,"creator":{"id":"u1","avatarUrl":"a.png","avatarColor":"#fff"},"workspace":null})");
}

// The bridge's actor record and the front end's actor are one record: read by the bridge's rules
// (null keys accepted), written with absent keys left out in both forms.
TEST(WexelTaskActorDto, BridgeActorIsWrittenToTheFrontEndWithoutItsAbsentKeys) {
  // One input with the text expected from each of the two writers: bridge_form from the DTO
  // itself, front_end_form from the same DTO wrapped in FrontEndWexelTaskActor.
  struct Case {
    const char* bridge_json;
    const char* bridge_form;
    const char* front_end_form;
  };
  // An array may stop early: [] is an actor with nothing set, and three elements fill id, name and
  // avatarUrl and leave avatarColor absent. An icon key is skipped here; the icon stands in for
  // the picture in to_actor_dto, not when the DTO is read.
  const Case cases[] = {
      {"{}", "{}", "{}"},
      {"[]", "{}", "{}"},
      {R"({"id":"u","name":null,"avatarColor":"#000","icon":"ignored"})",
       R"({"id":"u","avatarColor":"#000"})", R"({"id":"u","avatarColor":"#000"})"},
      {R"(["u","U","a.png"])", R"({"id":"u","name":"U","avatarUrl":"a.png"})",
       R"({"id":"u","name":"U","avatarUrl":"a.png"})"},
  };
  for (const auto& c : cases) {
    // Names the input in a failure message, since the rows share the same assertions.
    SCOPED_TRACE(c.bridge_json);
    auto actor = base::json::read<WexelTaskActorDto>(c.bridge_json);
    ASSERT_TRUE(actor);
    EXPECT_EQ(base::json::to_json(*actor), c.bridge_form);
    EXPECT_EQ(base::json::to_json(FrontEndWexelTaskActor{*actor}), c.front_end_form);
    std::string out = "{";
    bool first = true;
    write_actor_field(out, first, "creator", *actor);
    EXPECT_EQ(out + "}", std::string(R"({"creator":)") + c.front_end_form + "}");
  }
  // Two levels are in play: the outer result says that reading worked, and the optional inside it
  // is empty. Hence the assertion passes for "null" and *none is the absent actor handed on below.
  auto none = base::json::read<std::optional<WexelTaskActorDto>>("null");
  ASSERT_TRUE(none);
  std::string out = "{";
  bool first = true;
  write_actor_field(out, first, "author", *none);
  EXPECT_EQ(out + "}", R"({"author":null})");
  check_cases<WexelTaskActorDto>({
      {R"({"id":1})", "error: invalid type: integer `1`, expected a string"},
      {R"({"avatarColor":false})", "error: invalid type: boolean `false`, expected a string"},
  });
}

TEST(WexelTaskWorkspaceDto, SlugIsLeftOutWhenAbsent) {
  // An absent slug loses its key here, whereas the workspace inside UpstreamTaskDetail is written
  // with "slug":null.
  EXPECT_EQ(base::json::to_json(to_workspace_dto({.id = "w", .name = "W", .slug = std::nullopt})),
            R"({"id":"w","name":"W"})");
  EXPECT_EQ(base::json::to_json(to_workspace_dto({.id = "w", .name = "W", .slug = "s"})),
            R"({"id":"w","name":"W","slug":"s"})");
}

// The accepted form is 36 characters, hex digits in groups of 8, 4, 4, 4 and 12 joined by hyphens,
// in either letter case. The refused ones break one rule each where they can: putting 0 for the
// first hyphen keeps the length at 36, so the length check alone would not catch it.
TEST(TaskItemUuid, TellsUuidsFromOtherReferences) {
  EXPECT_TRUE(is_task_item_uuid("0a1B2c3D-4e5F-6789-abcd-EF0123456789"));
  EXPECT_FALSE(is_task_item_uuid("0a1b2c3d-4e5f-6789-abcd-ef012345678"));   // 35
  EXPECT_FALSE(is_task_item_uuid("0a1b2c3d04e5f-6789-abcd-ef0123456789"));  // no hyphen at 8
  EXPECT_FALSE(is_task_item_uuid("0a1b2c3d-4e5f-6789-abcd-ef012345678g"));  // not hex
  EXPECT_FALSE(is_task_item_uuid("TASK-12"));
}

}  // namespace
}  // namespace matrix_core::client::tasks_direct
