/*
 * Pins the JSON text of contact lists, room dissolve previews and outcomes, and the read state of
 * a feature hint. Some records go through to_json, which returns the text; the write_ functions
 * instead take an output string that the caller holds, and the tests clear it before using it for
 * the next result. Two lookups, from a membership text and from a feature identifier, are checked
 * alongside.
 */
#include "matrix_core/dto/contacts.hpp"

#include "matrix_core/dto/people_pages.hpp"

#include <gtest/gtest.h>

namespace matrix_core {
namespace {

// The kind is not set, so it keeps its default, which the expected text shows as "human".
ContactCandidate candidate(std::string id) {
  ContactCandidate c;
  c.user_id = std::move(id);
  c.display_name = "Ann";
  return c;
}

TEST(ContactCandidates, OptionalKeysAreLeftOutButAvatarIsNull) {
  std::string out;
  write_contact_candidates(out, {});
  EXPECT_EQ(out, "[]");

  std::vector<ContactCandidate> list = {candidate("@a:x"), candidate("@bot:x")};
  list[1].kind = ContactKind::Agent;
  list[1].agent_source = "wexel_assistant";
  list[1].avatar_url = "mxc://x/a";
  list.push_back(candidate("@c:x"));
  list[2].kind = ContactKind::Unknown;
  list[2].organization_id = "o1";
  list[2].organization_name = "Org";
  list[2].assistant_scope = "owned";
  out.clear();
  write_contact_candidates(out, list);
  EXPECT_EQ(
      out,
      R"([{"userId":"@a:x","displayName":"Ann","avatarUrl":null,"kind":"human"},{"userId":"@bot:x","displayName":"Ann","avatarUrl":"mxc://x/a","kind":"agent","agentSource":"wexel_assistant"},{"userId":"@c:x","displayName":"Ann","avatarUrl":null,"kind":"unknown","organizationId":"o1","organizationName":"Org","assistantScope":"owned"}])");

  out.clear();
  write_contacts_snapshot(out, std::nullopt, {});
  EXPECT_EQ(out, R"({"version":null,"contacts":[]})");
  out.clear();
  // Passes a view of the first element only, so the agent and the unknown contact must not appear
  // in the text.
  write_contacts_snapshot(out, "v7", std::span(list).first(1));
  EXPECT_EQ(
      out,
      R"({"version":"v7","contacts":[{"userId":"@a:x","displayName":"Ann","avatarUrl":null,"kind":"human"}]})");
  out.clear();
  // An update carries no version key, unlike a snapshot, which writes it as null when there is
  // none.
  write_contacts_updated(out, {});
  EXPECT_EQ(out, R"({"contacts":[]})");
}

TEST(RoomDissolvePreview, MembersAndBoundWorkspaces) {
  // The unlimited power level is written as the plain number 9223372036854775807, the largest
  // signed 64-bit value. The membership "custom" is not recognized and comes out as "unknown", so
  // its text is lost.
  std::vector<RoomDissolveMember> members = {
      {"@a:x", std::nullopt, room_membership_from("join"), -10},
      {"@b:x", "Bee", room_membership_from("invite"), kUnlimitedPowerLevel},
      {"@c:x", std::nullopt, room_membership_from("custom"), 0},
  };
  std::string out = "{";
  // The caller writes the braces and each call adds one key with its list. The same flag goes
  // through both calls, so the comma lands only between the two; setting it again in between would
  // drop that comma.
  bool first = true;
  write_dissolve_members(out, first, "removable", members);
  write_dissolve_members(out, first, "blocked", {});
  out += "}";
  EXPECT_EQ(
      out,
      R"({"removable":[{"userId":"@a:x","displayName":null,"membership":"join","powerLevel":-10},{"userId":"@b:x","displayName":"Bee","membership":"invite","powerLevel":9223372036854775807},{"userId":"@c:x","displayName":null,"membership":"unknown","powerLevel":0}],"blocked":[]})");

  RoomDissolvePreview preview;
  EXPECT_EQ(base::json::to_json(preview), R"({"removable":[],"blocked":[],"boundWorkspaces":[]})");
  // Matching is case-sensitive: "Join" is unknown although "join" is a known membership.
  for (auto [text, m] : {std::pair{"ban", RoomMembership::Ban},
                         {"knock", RoomMembership::Knock},
                         {"leave", RoomMembership::Leave},
                         {"Join", RoomMembership::Unknown}}) {
    EXPECT_EQ(room_membership_from(text), m) << text;
  }
}

// An unset error leaves its key out, while empty lists and a false "left" are still written, so
// both outcomes share their first four keys.
TEST(RoomDissolveOutcome, NamesItsErrorOnlyWhenItStoppedEarly) {
  RoomDissolveOutcome done;
  done.removed = {"@a:x"};
  done.unbound_workspace_ids = {"w1"};
  done.left = true;
  EXPECT_EQ(base::json::to_json(done),
            R"({"removed":["@a:x"],"failed":[],"unboundWorkspaceIds":["w1"],"left":true})");
  RoomDissolveOutcome stopped;
  stopped.failed = {{"@b:x", "forbidden"}};
  stopped.error = "some members could not be removed, please retry";
  EXPECT_EQ(
      base::json::to_json(stopped),
      R"({"removed":[],"failed":[{"userId":"@b:x","error":"forbidden"}],"unboundWorkspaceIds":[],"left":false,"error":"some members could not be removed, please retry"})");
}

TEST(FeatureHintReadState, WrittenWithItsThreeKeys) {
  EXPECT_EQ(base::json::to_json(FeatureHintReadState{.version = kFeatureHintReadStateVersion,
                                                     .feature_id = "new-composer",
                                                     .read_at = 18446744073709551615u}),
            R"({"version":1,"featureId":"new-composer","readAt":18446744073709551615})");
  // Hyphens become underscores behind a fixed prefix, so new-composer-2 ends as new_composer_2.
  EXPECT_EQ(feature_hint_event_type("new-composer-2").value(), "tamsi.feature_hint.new_composer_2");
  // The identifier a_b has to be refused, because it would give the same event type as a-b. The
  // empty identifier and the non-ASCII letter are refused with the same message.
  for (std::string_view bad : {"", "New", "a_b", "a.b", "ä", "a/b"}) {
    EXPECT_EQ(feature_hint_event_type(bad).error(),
              "feature id must contain lowercase letters, digits, and hyphens")
        << bad;
  }
}

}  // namespace
}  // namespace matrix_core
