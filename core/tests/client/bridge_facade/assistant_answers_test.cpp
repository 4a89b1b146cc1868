// The bridge's answers to member provisioning and assistant invitations: what reaches the window
// when members or failures come without their identity, and which answers are refused.

#include <gtest/gtest.h>

#include "matrix_core/client/bridge_facade/assistant_service.hpp"

namespace matrix_core {
namespace {

namespace bw = bridge_workspace;

// Feeds hand-written answer bodies to the bridge's parsers and checks what comes out. provisioned
// folds both outcomes into one string, either the JSON written from the parsed value or "refused "
// followed by the error text, so one table can hold accepted and refused bodies side by side. The
// invitation test calls its parser directly and compares an enum value or the start of the error.
std::string provisioned(std::string_view body) {
  auto read = bw::parse_workspace_members_provision(body);
  if (!read) return "refused " + read.error().text();
  return bw::provision_json(*read);
}

TEST(WorkspaceMembersProvisionAnswer, MembersAndFailuresWithoutTheirIdentityAreLeftOut) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // In the third row u1 has no matrix_mxid and is dropped, while u2 lacks only created, which
  // becomes false. The failure without a user_id is dropped too, but u4 stays with an empty error.
  const Case cases[] = {
      {"{}", R"({"members":[],"skippedMembers":[],"failures":[]})"},
      {R"({"members":[],"skipped_members":[],"failures":[]})",
       R"({"members":[],"skippedMembers":[],"failures":[]})"},
      {R"({"members":[{"user_id":"u1"},{"user_id":"u2","matrix_mxid":"@u2:x"}],)"
       R"("skipped_members":["u3"],"failures":[{"error":"e"},{"user_id":"u4"}]})",
       R"({"members":[{"userId":"u2","matrixMxid":"@u2:x","created":false}],)"
       R"("skippedMembers":["u3"],"failures":[{"userId":"u4","error":""}]})"},
      {R"([[],[]])", "refused workspace members provision: "},
      // The array form: members, skipped members, failures.
      {R"([[{"user_id":"u1","matrix_mxid":"@u1:x","created":true}],["u2"],)"
       R"([{"user_id":"u3","error":"gone"}]])",
       R"({"members":[{"userId":"u1","matrixMxid":"@u1:x","created":true}],)"
       R"("skippedMembers":["u2"],"failures":[{"userId":"u3","error":"gone"}]})"},
  };
  for (const auto& c : cases) {
    // Only the beginning is compared, so the refused row fixes the context and leaves the detail
    // after the colon open.
    EXPECT_TRUE(provisioned(c.body).starts_with(c.expected)) << c.body << "\n" << provisioned(c.body);
  }
}

TEST(WorkspaceAssistantInviteAnswer, OnlyTheTwoStatusWords) {
  auto joined = bw::parse_workspace_assistant_invite(R"({"status":"already_joined"})");
  ASSERT_TRUE(joined) << joined.error().text();
  EXPECT_EQ(*joined, WorkspaceAssistantInviteStatus::AlreadyJoined);
  // The status words are case-sensitive: a capital letter is enough for a refusal.
  auto capital = bw::parse_workspace_assistant_invite(R"({"status":"Invited"})");
  ASSERT_FALSE(capital);
  EXPECT_TRUE(capital.error().text().starts_with("workspace assistant invite: "))
      << capital.error().text();
}

}  // namespace
}  // namespace matrix_core
