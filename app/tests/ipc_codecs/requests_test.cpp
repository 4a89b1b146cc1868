// Golden tables of the schedule, saved phrase, avatar, invitee and tool-call detail arguments.

#include "app/ipc_codecs/requests.hpp"

#include <gtest/gtest.h>

#include "app/ipc_codecs/room_people_requests.hpp"
#include "dto/codec_check.hpp"
#include "matrix_core/dto/saved_phrases.hpp"

namespace app::ipc {
namespace {

using matrix_core::testing::check_cases;

// The expected revision has to be a plain unsigned integer. No conversion is tried: 3.0, the
// string "3" and null are each an invalid type, and -1 is an invalid value.
TEST(RoomScheduleRequests, FieldsPositionsAndRevisions) {
  // Serves as input and as expected output, so its keys must stay in the order in which the record
  // is written.
  constexpr std::string_view action =
      R"({"requestId":"q1","roomId":"!r:x","scheduleId":"s1","expectedRevision":3})";
  check_cases<RoomScheduleActionRequest>({
      {action, action},
      {R"(["q1","!r:x","s1",3])", action},
      {R"(["q1","!r:x","s1"])",
       "error: invalid length 3, expected struct RoomScheduleActionRequest with 4 elements"},
      {R"({"requestId":"q1","roomId":"!r:x","scheduleId":"s1","expectedRevision":3.0})",
       "error: invalid type: floating point `3`, expected u64"},
      {R"({"requestId":"q1","roomId":"!r:x","scheduleId":"s1","expectedRevision":"3"})",
       "error: invalid type: string \"3\", expected u64"},
      {R"({"requestId":"q1","roomId":"!r:x","scheduleId":"s1","expectedRevision":-1})",
       "error: invalid value: integer `-1`, expected u64"},
      {R"({"requestId":"q1","roomId":"!r:x","scheduleId":"s1","expectedRevision":null})",
       "error: invalid type: null, expected u64"},
      {R"({"requestId":"q1","roomId":"!r:x","scheduleId":"s1"})",
       "error: missing field `expectedRevision`"},
  });
  // The unknown key extra is skipped along with its value and does not reach the output. The empty
  // requestId passes: the reader checks types and presence, not content.
  check_cases<RoomScheduleResourceRequest>({
      {R"({"requestId":"","roomId":"!r","resourceId":"capabilities","extra":[1]})",
       R"({"requestId":"","roomId":"!r","resourceId":"capabilities"})"},
      {R"({"requestId":"q","roomId":"!r"})", "error: missing field `resourceId`"},
  });
  // Pins the positions of the array form. All four fields are strings, so swapping two of them in
  // the record would raise no type error and would show up just in this comparison.
  check_cases<RoomScheduleConfirmProposalRequest>({
      {R"(["q","!r","p","d"])",
       R"({"requestId":"q","roomId":"!r","proposalId":"p","expectedProposalDigest":"d"})"},
  });
  // Arguments are read from the parsed payload: one value too many is an invalid length.
  EXPECT_EQ(matrix_core::testing::read_parsed<RoomScheduleConfirmProposalRequest>(
                R"(["q","!r","p","d","e"])"),
            "error: invalid length 5, expected fewer elements in array");
}

TEST(SavedPhraseDto, DefaultsAndShortArrays) {
  // There is no markdown key here: it is left out when false, while the other optional fields are
  // written as null and createdAt as 0.
  constexpr std::string_view only_body =
      R"({"body":"hi","createdAt":0,"formattedBody":null,"mentions":null})";
  // One value is enough in the array form, as the four fields after body have defaults. The empty
  // array fails with length 0 because body is the first position. An absent markdown or createdAt
  // takes its default, but a null in their place is refused.
  check_cases<matrix_core::SavedPhraseDto>({
      {R"({"body":"hi"})", only_body},
      {R"(["hi"])", only_body},
      {R"({"body":"hi","formattedBody":null,"mentions":null})", only_body},
      {R"({"body":"hi","markdown":null})", "error: invalid type: null, expected a boolean"},
      {R"({"body":"hi","createdAt":null})", "error: invalid type: null, expected u64"},
      {R"([])", "error: invalid length 0, expected struct SavedPhraseDto with 5 elements"},
  });
}

// The filename may be missing as a key, yet the array form needs its position filled: two values
// fail, and a null in third place passes. A string is not taken as encoded bytes, so the caller
// must send a list of integers from 0 to 255.
TEST(AvatarUploadDto, BytesOnlyAsIntegerArrays) {
  check_cases<AvatarUploadDto>({
      {R"({"bytes":[137,80,78,71],"mimeType":"image/png"})",
       R"({"bytes":[137,80,78,71],"mimeType":"image/png","filename":null})"},
      {R"({"bytes":[],"mimeType":"image/png","filename":"a.png"})",
       R"({"bytes":[],"mimeType":"image/png","filename":"a.png"})"},
      {R"([[1],"image/png",null])", R"({"bytes":[1],"mimeType":"image/png","filename":null})"},
      {R"([[1],"image/png"])",
       "error: invalid length 2, expected struct AvatarUploadDto with 3 elements"},
      {R"({"bytes":[256],"mimeType":"m"})", "error: invalid value: integer `256`, expected u8"},
      {R"({"bytes":[-1],"mimeType":"m"})", "error: invalid value: integer `-1`, expected u8"},
      {R"({"bytes":[1.5],"mimeType":"m"})",
       "error: invalid type: floating point `1.5`, expected u8"},
      {R"({"bytes":"iVBO","mimeType":"m"})",
       "error: invalid type: string \"iVBO\", expected a sequence"},
  });
}

TEST(MeetingInviteeSelection, ListsOfObjectsOrPairs) {
  // An array has two meanings by depth: the outer one is the list, and an inner one is a record
  // given by position, user id first. One list may mix both forms, and the output uses objects
  // throughout. A single object is not wrapped into a list.
  check_cases<std::vector<MeetingInviteeSelection>>({
      {R"([])", R"([])"},
      {R"([{"userId":"@a:x","displayName":"A"},["@b:x","B"]])",
       R"([{"userId":"@a:x","displayName":"A"},{"userId":"@b:x","displayName":"B"}])"},
      {R"([{"userId":"@a:x"}])", "error: missing field `displayName`"},
      {R"({"userId":"@a:x","displayName":"A"})", "error: invalid type: map, expected a sequence"},
  });
}

// For these fields a missing key and a null are different things. The full record passes with
// output and error set to null, while the same kind of record without the error key is refused.
TEST(ToolCallDetailPayload, RawValuesMustBePresentAndMayBeNull) {
  // The input value mixes an object, an array, a number and a string, to show that arbitrary JSON
  // is carried through unchanged.
  constexpr std::string_view full =
      R"({"sessionId":"s","revision":2,"name":"grep","status":"completed",)"
      R"("input":{"q":[1,"x"]},"output":null,"error":null})";
  check_cases<ToolCallDetailPayload>({
      {full, full},
      {R"({"sessionId":"s","revision":2,"name":"grep","status":"failed","input":1,"output":null})",
       "error: missing field `error`"},
  });
}

TEST(GroupRoomRequestArgument, AnAbsentAliasPolicyIsMissingOrNull) {
  using matrix_core::GroupRoomRequest;
  using matrix_core::WorkspaceAliasPolicy;
  // An empty error means that the read must succeed and policy is compared; otherwise the read
  // must fail with exactly this message and policy is not looked at.
  struct Case {
    std::string_view request;
    std::optional<WorkspaceAliasPolicy> policy;
    std::string_view error;
  };
  // A missing policy and a null one both read as no value, which is distinct from the policy None.
  // The variant may also be written as an object with one key and a null, as in {"none":null}.
  // Names are matched with their case, so Reuse is not reuse.
  const Case cases[] = {
      {R"({"name":"n","topic":null,"encrypted":false,"workspace":null})", std::nullopt, ""},
      {R"({"name":"n","topic":null,"encrypted":false,"workspace":null,"workspaceAliasPolicy":null})",
       std::nullopt, ""},
      {R"({"name":"n","topic":null,"encrypted":false,"workspace":null,"workspaceAliasPolicy":{"none":null}})",
       WorkspaceAliasPolicy::None, ""},
      {R"({"name":"n","topic":null,"encrypted":false,"workspace":null,"workspaceAliasPolicy":"Reuse"})",
       std::nullopt, "unknown variant `Reuse`, expected one of `reuse`, `reclaim`, `none`"},
  };
  for (const auto& c : cases) {
    auto value = base::json::parse(c.request);
    ASSERT_TRUE(value);
    auto got = base::json::from_value<GroupRoomRequest>(*value);
    if (!c.error.empty()) {
      // Asserted because error() may be called only on a failed result.
      ASSERT_FALSE(got) << c.request;
      EXPECT_EQ(got.error().message, c.error) << c.request;
      // A refused case holds no value, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(got) << c.request << ": " << got.error().message;
    EXPECT_EQ(got->workspace_alias_policy, c.policy) << c.request;
  }
}

// The name may be left out or null, as the topic may.
TEST(GroupRoomRequestArgument, TheNameIsOptional) {
  using matrix_core::GroupRoomRequest;
  // A blank name is kept as " ", neither trimmed nor turned into an absent one, so code that wants
  // a usable name has to test for blanks itself. These requests also leave out topic and
  // workspace, which shows that encrypted alone is enough.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {R"({"encrypted":false})", std::nullopt},
      {R"({"name":null,"encrypted":false})", std::nullopt},
      {R"({"name":" ","encrypted":false})", " "},
      {R"({"name":"Team","encrypted":false})", "Team"},
  };
  for (const auto& [request, name] : cases) {
    auto value = base::json::parse(request);
    ASSERT_TRUE(value);
    // Read from the parsed value and not straight from the text, as in the test above.
    auto got = base::json::from_value<GroupRoomRequest>(*value);
    ASSERT_TRUE(got) << request << ": " << got.error().message;
    EXPECT_EQ(got->name, name) << request;
  }
  // Optional covers a missing or null name, not a name of another type: the number is refused and
  // not turned into text.
  auto wrong = base::json::parse(R"({"name":3,"encrypted":false})");
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(base::json::from_value<GroupRoomRequest>(*wrong));
}

}  // namespace
}  // namespace app::ipc
