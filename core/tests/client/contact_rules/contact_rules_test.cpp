/*
 * Checks the rules that turn room members and profiles into a contact list: how a name is chosen,
 * which entries are merged or left out, who still needs an avatar, and how long an avatar lookup
 * is remembered. Two small helpers build short entries and reduce a result to its user ids, so
 * that order and membership can be compared in one step. The rules are free functions called on
 * plain values; the cache also needs a virtual clock and a real file, because its entries end by
 * time and by file.
 */
#include "matrix_core/client/contact_rules/contact_rules.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/runtime/testing.hpp"

namespace matrix_core {
namespace {

ContactCandidate candidate(std::string id, std::string name,
                           std::optional<std::string> avatar = std::nullopt) {
  ContactCandidate c;
  c.user_id = std::move(id);
  c.display_name = std::move(name);
  c.avatar_url = std::move(avatar);
  return c;
}

std::vector<std::string> ids(const std::vector<ContactCandidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.user_id);
  return out;
}

TEST(ContactCandidates, NamesFallBackToTheLocalpart) {
  // Both leading @ signs go along with the server part, a name of blanks alone counts as no name,
  // and a real name is trimmed.
  EXPECT_EQ(display_name_for("@@bob:x", std::nullopt), "bob");
  EXPECT_EQ(display_name_for("@bob:x", "  "), "bob");
  EXPECT_EQ(display_name_for("@bob:x", " Bob "), "Bob");
  auto member = mxc::Event(*base::json::parse(
      R"({"type":"m.room.member","state_key":"@_wexel_helper:x","content":{"membership":"join"}})"));
  // The content holds only the membership, so the agent kind and source come from the user id, and
  // the name is its localpart.
  auto agent = contact_candidate_from_sdk_member(member);
  EXPECT_EQ(agent.kind, ContactKind::Agent);
  EXPECT_EQ(agent.agent_source, "wexel_assistant");
  EXPECT_EQ(agent.display_name, "_wexel_helper");
  auto profile = mxc::Event(*base::json::parse(
      R"({"type":"m.room.member","state_key":"@_wexel_helper:x","content":{"displayname":"Helper"}})"));
  EXPECT_EQ(contact_candidate_from_sdk_member(member, &profile).display_name, "Helper");
}

TEST(ContactCandidates, MergeOnePerUserCompletedByLaterSourcesAndSortedByName) {
  auto agent = candidate("@dan:x", "Dan");
  agent.kind = ContactKind::Agent;
  agent.agent_source = "wexel_workspace";
  auto fixed = candidate("@static:x", "Static");
  fixed.agent_source = "static";
  auto merged = merge_contact_candidates(
      {candidate("@carl:x", "carl"), candidate("@me:x", "Me"), candidate("@_dingtalk_z:x", "Z"),
       candidate("@_service_notification:x", "Notices"), fixed, candidate("@bea:x", "Bea"),
       candidate("@carl:x", "Carl Smith", "mxc://x/c"), candidate("@dan:x", "dan"), agent,
       candidate("@abe:x", "bea")},
      "@me:x");
  // The caller's own id, the _dingtalk_ and _service_notification ids and the entry with source
  // "static" are left out. Names compare without regard to case: "bea" and "Bea" tie, so the user
  // id decides and @abe:x comes first although it was given last.
  EXPECT_EQ(ids(merged), (std::vector<std::string>{"@abe:x", "@bea:x", "@carl:x", "@dan:x"}));
  EXPECT_EQ(merged[2].display_name, "Carl Smith");
  EXPECT_EQ(merged[2].avatar_url, "mxc://x/c");
  EXPECT_EQ(merged[3].display_name, "Dan") << "the fallback name gives way to a name of its own";
  EXPECT_EQ(merged[3].kind, ContactKind::Agent);
  EXPECT_EQ(merged[3].agent_source, "wexel_workspace");
}

TEST(ContactCandidates, AvatarsAreSoughtForPeopleWithoutOneAndAppliedOnce) {
  auto assistant = candidate("@_tovra_x:x", "T");
  auto list = std::vector<ContactCandidate>{
      candidate("@a:x", "A"),  candidate("@b:x", "B", "mxc://b"), assistant,
      candidate("bad", "Bad"), candidate("@a:x", "A2"),           candidate("@c:x", "C")};
  // No set means no restriction. @b:x has an avatar, the _tovra_ id is not a person, "bad" is no
  // user id, and the second @a:x is a duplicate.
  EXPECT_EQ(contact_avatar_enrichment_candidates(list, std::nullopt),
            (std::vector<std::string>{"@a:x", "@c:x"}));
  EXPECT_EQ(contact_avatar_enrichment_candidates(list, std::set<std::string>{"@c:x"}),
            (std::vector<std::string>{"@c:x"}));
  // An empty set differs from no set: it lets nobody through.
  EXPECT_TRUE(contact_avatar_enrichment_candidates(list, std::set<std::string>{}).empty());
  std::set<std::string> waiting = {"@a:x"};
  // A lookup without a result changes nothing and leaves @a:x waiting, which the third call
  // depends on. @c:x is in the list but not waiting, so its avatar is refused.
  EXPECT_FALSE(apply_contact_avatar(list, waiting, "@a:x", std::nullopt));
  EXPECT_FALSE(apply_contact_avatar(list, waiting, "@c:x", "mxc://c"));
  EXPECT_TRUE(apply_contact_avatar(list, waiting, "@a:x", "mxc://a"));
  EXPECT_EQ(list[0].avatar_url, "mxc://a");
  EXPECT_TRUE(waiting.empty());
  EXPECT_EQ(intersect_shared_room_users({"@a:x", "@b:x", "@a:x", "@c:x"}, {"@a:x", "@c:x"}),
            (std::vector<std::string>{"@a:x", "@c:x"}));
}

TEST(ContactCandidates, RoomsWithoutAvatarAreResolvedWhenTheClientCanTellOne) {
  RoomSummary summary;
  summary.room_id = "!r:x";
  mxc::RoomInfo room;
  room.room_id = "!r:x";
  EXPECT_FALSE(room_missing_resolved_avatar(summary, room));
  EXPECT_FALSE(room_missing_resolved_avatar(summary, std::nullopt));
  // A direct target counts only if it is a well-formed user id.
  room.direct_targets = {"not a user"};
  EXPECT_FALSE(room_missing_resolved_avatar(summary, room));
  room.direct_targets = {"@bob:x"};
  EXPECT_TRUE(room_missing_resolved_avatar(summary, room));
  room.direct_targets.clear();
  // The direct flag of the summary is enough by itself, even with no targets.
  summary.is_direct = true;
  EXPECT_TRUE(room_missing_resolved_avatar(summary, room));
  summary.avatar_url = "mxc://r";
  EXPECT_FALSE(room_missing_resolved_avatar(summary, room));
  summary.avatar_url.reset();
  summary.room_id = "r:x";
  EXPECT_FALSE(room_missing_resolved_avatar(summary, room));
}

TEST(ProfileAvatarCache, EntriesExpireVanishWithTheirFileAndAreBounded) {
  base::VirtualClock clock;
  ProfileAvatarCache cache(clock);
  auto file = std::filesystem::temp_directory_path() /
              ("avatar-cache-" + std::to_string(::getpid()) + ".png");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // cache is told of it.
  std::ofstream(file) << "png";
  cache.remember("@a:x", file.string());
  cache.remember("@none:x", std::nullopt);
  ASSERT_TRUE(cache.get("@a:x"));
  auto missing = cache.get("@none:x");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->path) << "that the profile has no avatar is remembered too";
  // An entry without a path ends exactly at this age, while one with a path lives longer.
  clock.advance(kMissingProfileAvatarLifetime);
  EXPECT_FALSE(cache.get("@none:x"));
  EXPECT_TRUE(cache.get("@a:x"));
  std::filesystem::remove(file);
  EXPECT_FALSE(cache.get("@a:x")) << "the file is gone";

  for (std::size_t i = 0; i < kMaxCachedProfileAvatars; ++i) {
    cache.remember("@u" + std::to_string(i) + ":x", std::nullopt);
  }
  // The full count is reached only if neither of the two earlier entries still takes a place.
  EXPECT_EQ(cache.size(), kMaxCachedProfileAvatars);
  // One entry more than the limit clears the full cache first, so only the new one remains.
  cache.remember("@new:x", std::nullopt);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.get("@new:x"));
}

}  // namespace
}  // namespace matrix_core
