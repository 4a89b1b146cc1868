/*
 * Pins the texts of the request enumerations and the small functions built on them. Reading takes
 * either the exact text or an object with that text as its single key, and a refused value lists
 * the accepted ones. The other tests cover the query pair for each permission filter, the matching
 * of meeting keys, and the writers that append runtime and effort fields to a JSON object being
 * built in a string.
 */
#include "matrix_core/dto/request_enums.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"
#include "matrix_core/dto/agent_settings_fields.hpp"

namespace matrix_core {
namespace {

using testing::read_parsed;

// Case and underscores count: "xhigh" reads, "XHIGH" does not. The error says "expected one of"
// for longer lists but joins two variants with "or".
TEST(RequestEnumerations, StringOrOneKeyObjectWithExactTexts) {
  struct {
    // Holds one instance of read_parsed per row. They all return text whatever type they read,
    // which lets a single table mix four enumerations.
    std::string (*read)(std::string_view);
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {read_parsed<WorkspacePermissionFilter>, R"("all")", R"("all")"},
      {read_parsed<WorkspacePermissionFilter>, R"({"created_by_me":null})", R"("created_by_me")"},
      {read_parsed<WorkspacePermissionFilter>, R"("owner")",
       "error: unknown variant `owner`, expected one of `can_edit`, `created_by_me`, `admin`, "
       "`editor`, `viewer`, `all`"},
      {read_parsed<AgentEffortLevel>, R"("xhigh")", R"("xhigh")"},
      {read_parsed<AgentEffortLevel>, R"({"xhigh":null})", R"("xhigh")"},
      {read_parsed<AgentEffortLevel>, R"("XHIGH")",
       "error: unknown variant `XHIGH`, expected one of `low`, `medium`, `high`, `xhigh`, `max`"},
      {read_parsed<ExpectedMembership>, R"("invite")", R"("invite")"},
      {read_parsed<ExpectedMembership>, R"("leave")",
       "error: unknown variant `leave`, expected `join` or `invite`"},
      {read_parsed<MediaViewerType>, R"("pdf")", R"("pdf")"},
      {read_parsed<MediaViewerType>, R"("PDF")",
       "error: unknown variant `PDF`, expected one of `image`, `video`, `text`, `docx`, `xlsx`, "
       "`pdf`"},
      {read_parsed<MediaViewerType>, R"({"pdf":null,"text":null})",
       "error: invalid value: map, expected map with a single key"},
      {read_parsed<MediaViewerType>, R"({"pdf":true})",
       "error: invalid type: boolean `true`, expected unit variant"},
      {read_parsed<ExpectedMembership>, "null",
       "error: invalid type: null, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
  // "permissionFilter" and "effort" may be null or missing.
  EXPECT_EQ(read_parsed<std::optional<WorkspacePermissionFilter>>("null"), "null");
}

// CanEdit and Editor share the value "editor" and differ only in the key, minRole against role, so
// swapping the keys would silently select another set. CreatedByMe and All use keys of their own.
TEST(PermissionFilter, QueryPairs) {
  using F = WorkspacePermissionFilter;
  using P = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(permission_filter_query_pair(F::CanEdit), P("minRole", "editor"));
  EXPECT_EQ(permission_filter_query_pair(F::CreatedByMe), P("createdByMe", "true"));
  EXPECT_EQ(permission_filter_query_pair(F::Admin), P("role", "admin"));
  EXPECT_EQ(permission_filter_query_pair(F::Editor), P("role", "editor"));
  EXPECT_EQ(permission_filter_query_pair(F::Viewer), P("role", "viewer"));
  EXPECT_EQ(permission_filter_query_pair(F::All), P("membershipType", "all"));
}

// An unknown key gives Ignore and not an error. "roomid" is unknown because the match is
// case-sensitive, and so is the empty key.
TEST(OpenMeetingCreate, KeysMatchExactlyAndOthersAreSkipped) {
  using F = OpenMeetingCreateField;
  std::pair<std::string_view, F> cases[] = {{"source", F::Source},
                                            {"roomId", F::RoomId},
                                            {"inviteeUserIds", F::InviteeUserIds},
                                            {"invitees", F::Invitees},
                                            {"workspaceId", F::WorkspaceId},
                                            {"roomid", F::Ignore},
                                            {"mode", F::Ignore},
                                            {"", F::Ignore}};
  for (auto [key, field] : cases) {
    EXPECT_EQ(open_meeting_create_field_from_key(key), field) << key;
    // The byte overload must agree with the text one. The span covers just the characters of the
    // key, and is empty for the last row.
    EXPECT_EQ(open_meeting_create_field_from_key(std::as_bytes(std::span(key.data(), key.size()))),
              field)
        << key;
  }
}

TEST(AgentSettingsFields, RuntimeAndEffortWriters) {
  std::string out = "{";
  // Tells the writers whether a comma is due: none stands before "id", and each later field gets
  // one.
  bool first = true;
  write_field(out, first, "id", std::string("m1"));
  // An absent runtime is written as null; the key is not skipped.
  write_runtime_field(out, first, "runtimeType", std::nullopt);
  write_runtime_field(out, first, "fixedRuntimeType", AgentRuntimeType::ClaudeCode);
  write_effort_field(out, first, std::nullopt);
  // The second "effort" key is there to show both forms in one string. The writer appends without
  // looking for an earlier key, so writing it once per object is up to the caller.
  write_effort_field(out, first, AgentEffortLevel::Low);
  // write_effort_level appends only the quoted text, so comma, key and colon are put in by hand.
  out += ",\"effective\":{\"effort\":";
  write_effort_level(out, AgentEffortLevel::Xhigh);
  out += "}}";
  EXPECT_EQ(
      out,
      R"({"id":"m1","runtimeType":null,"fixedRuntimeType":"claude-code","effort":null,"effort":"low","effective":{"effort":"xhigh"}})");
  EXPECT_EQ(base::json::to_json(std::vector{AgentRuntimeType::ClaudeCode, AgentRuntimeType::Codex}),
            R"(["claude-code","codex"])");
  // The levels as array elements, with the same texts that the reader accepts above.
  EXPECT_EQ(base::json::to_json(std::vector{AgentEffortLevel::Low, AgentEffortLevel::Medium,
                                            AgentEffortLevel::High, AgentEffortLevel::Xhigh,
                                            AgentEffortLevel::Max}),
            R"(["low","medium","high","xhigh","max"])");
}

}  // namespace
}  // namespace matrix_core
