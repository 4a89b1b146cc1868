// Merging batches of room summaries, and reading them back with the local unread state applied.
#include <gtest/gtest.h>

#include "builders.hpp"

namespace matrix_core::store {
namespace {

using testing::room;

// Emptiness alone does not silence the first batch: rooms_loaded goes from false to true, and that
// must be reported. From the second batch on, the outcome is the difference between the batch and
// what the model holds, so the calls below build on each other and their order matters.
TEST(RoomBatchTest, FirstBatchAlwaysEmitsAndAnIdenticalOneChangesNothing) {
  ReadModel model;
  EXPECT_TRUE(model.list_rooms().empty());
  EXPECT_FALSE(model.rooms_loaded);
  auto first = model.set_rooms({});
  EXPECT_TRUE(first.emit_rooms_updated) << "an empty first batch still tells the list is ready";
  EXPECT_TRUE(model.rooms_loaded);

  // The batch lists b before a, yet the ids are expected as a, b: the order of changed_room_ids
  // does not follow the batch.
  auto second = model.set_rooms({room("!b:x", 5), room("!a:x", 9)});
  EXPECT_EQ(second.changed_room_ids, (std::vector<std::string>{"!a:x", "!b:x"}));
  auto third = model.set_rooms({room("!b:x", 5), room("!a:x", 9)});
  EXPECT_FALSE(third.emit_rooms_updated);
  EXPECT_TRUE(third.changed_room_ids.empty());

  // A batch is the whole list and not an addition to it. Leaving "!b:x" out removes that room, and
  // the removal is reported under its id, while the unchanged "!a:x" is not mentioned.
  auto dropped = model.set_rooms({room("!a:x", 9)});
  EXPECT_EQ(dropped.changed_room_ids, (std::vector<std::string>{"!b:x"}));
}

// Each neighbour in the expected list tests one rule. "!z:x" leads as an invitation in spite of
// having the largest id, "!d:x" follows with time 20, "!a:x" and "!c:x" share time 10 and fall
// back to their ids, and "!b:x", built without a time, comes last.
TEST(RoomBatchTest, ListOrderPutsInvitationsFirstThenNewestThenRoomId) {
  ReadModel model;
  RoomSummary invite = room("!z:x");
  invite.membership = "invite";
  model.set_rooms({room("!c:x", 10), room("!b:x"), room("!a:x", 10), invite, room("!d:x", 20)});
  std::vector<std::string> ids;
  for (const auto& r : model.list_rooms()) ids.push_back(r.room_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"!z:x", "!d:x", "!a:x", "!c:x", "!b:x"}));
}

// A batch brings the mxc source, set_room_avatar later brings the file downloaded for that source,
// and get_room shows only the file. The model therefore has to remember the source next to the
// file, to know which downloads still fit and when a file has to go.
TEST(RoomBatchTest, MxcAvatarWaitsForItsResolutionAndIsKeptWhileTheSourceStays) {
  ReadModel model;
  RoomSummary before = room("!r:x");
  before.avatar_url = "mxc://x/before";
  model.set_rooms({before});
  // This has to succeed first: only with a file already showing can the next batch prove that a
  // new source drops the old file.
  ASSERT_TRUE(model.set_room_avatar("!r:x", "mxc://x/before", false, "/cache/before.png"));
  RoomSummary with_avatar = room("!r:x");
  with_avatar.avatar_url = "mxc://x/a";
  auto outcome = model.set_rooms({with_avatar});
  EXPECT_EQ(outcome.changed_room_ids, (std::vector<std::string>{"!r:x"}));
  EXPECT_EQ(model.get_room("!r:x")->avatar_url, std::nullopt) << "unresolved until downloaded";

  EXPECT_FALSE(model.set_room_avatar("!r:x", "mxc://x/other", false, "/cache/other.png"))
      << "a stale download does not apply";
  EXPECT_TRUE(model.set_room_avatar("!r:x", "mxc://x/a", false, "/cache/a.png"));
  EXPECT_FALSE(model.set_room_avatar("!r:x", "mxc://x/a", false, "/cache/a.png"));

  // The batch carries the mxc address again, not the file path. If the model took it as it comes,
  // the picture would vanish with each batch until the next download.
  model.set_rooms({with_avatar});
  EXPECT_EQ(model.get_room("!r:x")->avatar_url, "/cache/a.png");

  model.set_rooms({room("!r:x")});
  EXPECT_EQ(model.get_room("!r:x")->avatar_url, std::nullopt) << "the room's avatar went away";
}

// With true as the third argument the picture is the chat partner's. The summary itself names no
// avatar, so there is no source in it to compare with; what admits the picture, and keeps it over
// later batches, is that the room is direct.
TEST(RoomBatchTest, ChatPartnerAvatarStaysWhileTheRoomIsDirect) {
  ReadModel model;
  RoomSummary direct = room("!d:x");
  direct.is_direct = true;
  model.set_rooms({direct});
  EXPECT_TRUE(model.set_room_avatar("!d:x", "mxc://x/partner", true, "/cache/partner.png"));
  model.set_rooms({direct});
  EXPECT_EQ(model.get_room("!d:x")->avatar_url, "/cache/partner.png");

  // The copy differs from the direct room in this one flag, so nothing else can explain why the
  // picture goes.
  RoomSummary group = direct;
  group.is_direct = false;
  model.set_rooms({group});
  EXPECT_EQ(model.get_room("!d:x")->avatar_url, std::nullopt);
  EXPECT_FALSE(model.set_room_avatar("!d:x", "mxc://x/partner", true, "/cache/partner.png"))
      << "a group room shows no partner avatar";
}

// A member's or inviter's picture is matched by two keys, the user id and the mxc source. Each
// refused call below has the right source and the wrong user, so a check of the source alone would
// fail here.
TEST(RoomBatchTest, MemberAndInviterAvatarsFollowTheirSources) {
  ReadModel model;
  RoomSummary s = room("!r:x");
  s.avatar_members = {{"@b:x", "B", "mxc://x/b"}};
  s.membership = "invite";
  s.invitation = RoomInvitationDetails{"@i:x", "I", "mxc://x/i", std::nullopt};
  model.set_rooms({s});
  EXPECT_FALSE(model.set_room_avatar_member("!r:x", "@c:x", "mxc://x/b", "/b.png"));
  EXPECT_TRUE(model.set_room_avatar_member("!r:x", "@b:x", "mxc://x/b", "/b.png"));
  EXPECT_FALSE(model.set_room_inviter_avatar("!r:x", "@other:x", "mxc://x/i", "/i.png"));
  EXPECT_TRUE(model.set_room_inviter_avatar("!r:x", "@i:x", "mxc://x/i", "/i.png"));
  // The same summary arrives again with its mxc addresses, and both resolved files have to be
  // carried over into it.
  model.set_rooms({s});
  auto got = model.get_room("!r:x");
  EXPECT_EQ(got->avatar_members[0].avatar_url, "/b.png");
  EXPECT_EQ(got->invitation->inviter_avatar_url, "/i.png");

  s.invitation->inviter_user_id = "@j:x";
  model.set_rooms({s});
  EXPECT_EQ(model.get_room("!r:x")->invitation->inviter_avatar_url, std::nullopt)
      << "another inviter's picture is not carried over";
}

// A batch can name an older latest message than the one the model shows. Here $new at 200 is
// stored and $old at 100 follows. With "hello" stored, $new stays; with only spaces and a tab, or
// no body, there is nothing to show, so $old takes over and the time goes back from 200 to 100.
TEST(RoomBatchTest, OlderLatestMessageKeepsTheNewerUnlessItsTextWasBlank) {
  struct Case {
    const char* name;
    std::optional<std::string> old_body;
    bool kept;
  };
  for (const auto& c : std::vector<Case>{
           {"text", "hello", true}, {"blank", "  \t", false}, {"none", std::nullopt, false}}) {
    // Each case needs its own model, since the message left by the case before would take part in
    // the comparison.
    ReadModel model;
    RoomSummary newer = room("!r:x", 200);
    newer.latest_event_id = "$new";
    newer.latest_body = c.old_body;
    model.set_rooms({newer});
    RoomSummary older = room("!r:x", 100);
    older.latest_event_id = "$old";
    older.latest_body = "older";
    model.set_rooms({older});
    auto got = model.get_room("!r:x");
    // Id and time are checked together because they must come from the same message; a mix would
    // sort the room by a message it does not show.
    EXPECT_EQ(got->latest_event_id, c.kept ? "$new" : "$old") << c.name;
    EXPECT_EQ(got->latest_ts, c.kept ? 200 : 100) << c.name;
  }
}

// The rule for blank text does not help with sealed messages, so the previews decide. The fresh
// preview of the older event tells whether the batch could read: Text or Redacted means it did,
// and the sealed event gives way; Encrypted or no preview means it did not, and the sealed event
// stays.
TEST(RoomBatchTest, AnUnreadableLatestMessageStandsOnlyUntilTheBatchHasReadIt) {
  struct Case {
    const char* name;
    std::optional<RoomLatestPreview> fresh;
    bool kept;
  };
  for (const auto& c : std::vector<Case>{
           // Opened, the newer event is no message of its own: the older one shows.
           {"opened to text", RoomLatestPreview{preview::Text{"older"}}, false},
           {"opened to a withdrawn message", RoomLatestPreview{preview::Redacted{}}, false},
           // Nothing read yet, or still unreadable: the newer one stands.
           {"still sealed", RoomLatestPreview{preview::Encrypted{}}, true},
           {"no preview read", std::nullopt, true}}) {
    ReadModel model;
    RoomSummary newer = room("!r:x", 200);
    newer.latest_event_id = "$sealed";
    // This placeholder is not blank, so judged by its text $sealed would stand in all four cases.
    // It is the Encrypted preview that lets it be replaced in the first two.
    newer.latest_body = "[unable to decrypt]";
    newer.latest_preview = preview::Encrypted{};
    model.set_rooms({newer});
    RoomSummary older = room("!r:x", 100);
    older.latest_event_id = "$old";
    older.latest_body = "older";
    // The older body is "older" in each case, so only this preview can make the results differ.
    older.latest_preview = c.fresh;
    model.set_rooms({older});
    auto got = model.get_room("!r:x");
    EXPECT_EQ(got->latest_event_id, c.kept ? "$sealed" : "$old") << c.name;
    EXPECT_EQ(got->latest_ts, c.kept ? 200 : 100) << c.name;
  }
}

// The image has neither a body nor a file name. Going by the body alone it would look blank and
// lose to $old at 100; its Media preview has to count as something to show.
TEST(RoomBatchTest, NonTextPreviewWithoutBodyCountsAsContent) {
  ReadModel model;
  RoomSummary newer = room("!r:x", 200);
  newer.latest_event_id = "$img";
  newer.latest_preview = preview::Media{"m.image", std::nullopt};
  model.set_rooms({newer});
  RoomSummary older = room("!r:x", 100);
  older.latest_event_id = "$old";
  model.set_rooms({older});
  EXPECT_EQ(model.get_room("!r:x")->latest_event_id, "$img");
}

// The two marks pull in opposite directions. An unavailable invitation stays listed when a batch
// lacks it, while a dismissed one stays hidden when a batch still has it. Dismissing comes second
// here, which also shows that it works on an invitation already marked unavailable.
TEST(RoomBatchTest, InvitationsDismissedOrUnavailable) {
  ReadModel model;
  RoomSummary invite = room("!i:x");
  invite.membership = "invite";
  model.set_rooms({invite});

  EXPECT_TRUE(model.mark_invitation_unavailable("!i:x"));
  EXPECT_FALSE(model.mark_invitation_unavailable("!i:x"));
  EXPECT_TRUE(model.get_room("!i:x")->invitation_unavailable);
  // A batch without the room would normally remove it, so this empty batch is what puts the mark
  // to the test.
  model.set_rooms({});
  ASSERT_TRUE(model.get_room("!i:x")) << "an unavailable invitation stays listed";
  EXPECT_TRUE(model.get_room("!i:x")->invitation_unavailable);

  EXPECT_TRUE(model.dismiss_invitation("!i:x"));
  EXPECT_FALSE(model.get_room("!i:x"));
  model.set_rooms({invite});
  EXPECT_FALSE(model.get_room("!i:x")) << "hidden while it is still an invitation";
  // A hidden invitation is not there to be marked, so the call reports no change.
  EXPECT_FALSE(model.mark_invitation_unavailable("!i:x"));
  // This summary is no longer an invitation, which ends the dismissal. The stored entry has to go
  // as well, or it would linger for a room that is listed again.
  model.set_rooms({room("!i:x")});
  EXPECT_TRUE(model.get_room("!i:x")) << "joined: listed again";
  EXPECT_TRUE(model.dismissed_invitations.empty());
}

// The return value tells whether anything changed, so each setter is called twice with the same
// value: true, then false. A room the model does not know gives false and is not an error.
TEST(RoomSettersTest, NameMuteWorkspacesAndGroupReportChangesOnly) {
  ReadModel model;
  RoomSummary direct = room("!r:x");
  direct.is_direct = true;
  direct.direct_user_id = "@b:x";
  model.set_rooms({direct});
  EXPECT_FALSE(model.set_room_name("!unknown:x", "n"));
  EXPECT_TRUE(model.set_room_name("!r:x", "n"));
  EXPECT_FALSE(model.set_room_name("!r:x", "n"));
  EXPECT_TRUE(model.set_room_muted("!r:x", true));
  EXPECT_FALSE(model.set_room_muted("!r:x", true));
  RoomWorkspace w;
  w.id = "w1";
  w.name = "One";
  // The setter keeps two fields in step: the list and the single workspace. Setting {w} makes w1
  // the room's workspace, and setting an empty list clears it.
  EXPECT_TRUE(model.set_room_workspaces("!r:x", {w}));
  EXPECT_FALSE(model.set_room_workspaces("!r:x", {w}));
  EXPECT_EQ(model.get_room("!r:x")->workspace->id, "w1");
  EXPECT_TRUE(model.set_room_workspaces("!r:x", {}));
  EXPECT_FALSE(model.get_room("!r:x")->workspace);
  // Becoming a group also drops the partner: direct_user_id was "@b:x" and must be empty
  // afterwards.
  EXPECT_TRUE(model.mark_room_as_group("!r:x"));
  EXPECT_FALSE(model.mark_room_as_group("!r:x"));
  EXPECT_EQ(model.get_room("!r:x")->direct_user_id, std::nullopt);
}

// A name the user set, against the batches of synced state that follow: each step is a batch of
// the synced state (its name and name event), the user's rename (the name and the event sent),
// or a batch without the room; then the name the list shows.
TEST(RoomBatchTest, AnOwnRoomNameStandsUntilTheSyncedStateCarriesItsEventOrANewerOne) {
  enum class Kind { Synced, Own, Gone };
  struct Step {
    Kind kind;
    std::optional<std::string> name;
    // Empty in a synced step means that the room has no name event. An own step must have a value,
    // because it is dereferenced without a check.
    std::optional<std::string> event_id;
    // Compared after each step and not just at the end, so a name that is wrong for one batch only
    // is caught too.
    std::optional<std::string> shown;
  };
  struct Case {
    std::string what;
    std::vector<Step> steps;
  };
  const std::optional<std::string> none;
  // The event ids decide, not the names. After an own "$1", a batch with the earlier "$0" is stale
  // and "New" stands, while the unknown "$2" is newer and wins. In the third case "$1" is itself
  // an earlier own event, so "Team" of "$2" stands: remembering the last sent event alone would
  // not be enough. In the fifth, "$1" was already listed and followed by "$2", so keeping the own
  // name comes too late and "Bob's" stays.
  const Case cases[] = {
      {"a flush before the sync keeps the new name; then the synced state rules",
       {{Kind::Synced, "Old", "$0", "Old"},
        {Kind::Own, "New", "$1", "New"},
        {Kind::Synced, "Old", "$0", "New"},
        {Kind::Synced, "New", "$1", "New"},
        {Kind::Synced, "Bob's", "$2", "Bob's"}}},
      {"another member's rename that syncs after the sent one wins",
       {{Kind::Synced, "Old", "$0", "Old"},
        {Kind::Own, "New", "$1", "New"},
        {Kind::Synced, "Bob's", "$2", "Bob's"},
        {Kind::Synced, "Bob's", "$2", "Bob's"}}},
      {"an earlier own rename still on its way does not undo the later one",
       {{Kind::Synced, "Old", "$0", "Old"},
        {Kind::Own, "Old", "$1", "Old"},
        {Kind::Own, "Team", "$2", "Team"},
        {Kind::Synced, "Old", "$1", "Team"},
        {Kind::Synced, "Team", "$2", "Team"},
        {Kind::Synced, "Bob's", "$3", "Bob's"}}},
      {"a room that had no name event",
       {{Kind::Synced, none, none, none},
        {Kind::Own, "New", "$1", "New"},
        {Kind::Synced, none, none, "New"},
        {Kind::Synced, "New", "$1", "New"}}},
      {"the sent event was listed before the name was set: the newer synced name stays",
       {{Kind::Synced, "Old", "$0", "Old"},
        {Kind::Synced, "New", "$1", "New"},
        {Kind::Synced, "Bob's", "$2", "Bob's"},
        {Kind::Own, "New", "$1", "Bob's"},
        {Kind::Synced, "Bob's", "$2", "Bob's"}}},
      {"the sent event is the synced one already: the name is listed as it was set",
       {{Kind::Synced, "Old", "$0", "Old"},
        {Kind::Synced, none, "$1", none},
        {Kind::Own, "Empty Room", "$1", "Empty Room"},
        {Kind::Synced, none, "$1", none}}},
      {"a room that leaves the list forgets the name set for it",
       {{Kind::Synced, "Old", "$0", "Old"},
        {Kind::Own, "New", "$1", "New"},
        {Kind::Gone, none, none, none},
        {Kind::Synced, "Old", "$0", "Old"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One model lives through all the steps of a case, since what a step shows depends on the
    // events seen before it.
    ReadModel model;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE(i);
      switch (step.kind) {
        case Kind::Synced: {
          RoomSummary synced = room("!r:x");
          synced.name = step.name;
          RoomNameEvents events;
          // Without an event the room gets no entry at all, which is how a batch says that there
          // is no name event.
          if (step.event_id) events.emplace("!r:x", *step.event_id);
          // The second room is in each batch, so a step where "!r:x" is gone differs from the
          // others by that room alone and is not an empty list.
          model.set_rooms({synced, room("!other:x")}, events);
          break;
        }
        case Kind::Own:
          model.set_own_room_name("!r:x", step.name, *step.event_id);
          break;
        case Kind::Gone:
          model.set_rooms({room("!other:x")});
          break;
      }
      auto shown = model.get_room("!r:x");
      // A room that is gone has nothing to compare, and going on would dereference an empty
      // result. The shown value of such a step is therefore not looked at.
      if (step.kind == Kind::Gone) {
        EXPECT_FALSE(shown);
        continue;
      }
      // The assertion ends the test when the room is missing, as the next line reads through the
      // optional.
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->name, step.shown);
    }
  }
}

// Workspaces the user bound or unbound, against the batches that follow: each step is a batch of
// the synced state (the names of its workspaces and its workspaces event), the user's change (the
// workspaces and the event sent), or a batch without the room; then the names the list shows,
// the first one also as the room's workspace.
TEST(RoomBatchTest, OwnWorkspacesStandUntilTheSyncedStateCarriesTheirEventOrANewerOne) {
  enum class Kind { Synced, Own, Gone };
  using Names = std::vector<std::string>;
  struct Step {
    Kind kind;
    // The order counts: the first name is also expected as the room's single workspace.
    Names names;
    std::optional<std::string> event_id;
    Names shown;
  };
  struct Case {
    std::string what;
    std::vector<Step> steps;
  };
  const std::optional<std::string> none;
  // An empty list is a change like another one and does not mean that nothing was set. In the
  // second case the user unbinds down to {"Code"} with "$1" and then to {} with "$2". The batch
  // with "$1" brings {"Code"}, but that is the echo of the earlier change, so the list stays
  // empty; only "$3", which the user did not send, brings both names back.
  const Case cases[] = {
      {"a flush before the sync keeps the binding; then the synced state rules",
       {{Kind::Synced, {}, none, {}},
        {Kind::Own, {"Docs"}, "$1", {"Docs"}},
        {Kind::Synced, {}, none, {"Docs"}},
        {Kind::Synced, {"Docs"}, "$1", {"Docs"}},
        {Kind::Synced, {}, "$2", {}}}},
      {"an unbinding stands over the synced binding until its echo",
       {{Kind::Synced, {"Docs", "Code"}, "$0", {"Docs", "Code"}},
        {Kind::Own, {"Code"}, "$1", {"Code"}},
        {Kind::Synced, {"Docs", "Code"}, "$0", {"Code"}},
        {Kind::Own, {}, "$2", {}},
        {Kind::Synced, {"Code"}, "$1", {}},
        {Kind::Synced, {}, "$2", {}},
        {Kind::Synced, {"Docs", "Code"}, "$3", {"Docs", "Code"}}}},
      {"another member's change that syncs after the sent one wins",
       {{Kind::Synced, {"Docs"}, "$0", {"Docs"}},
        {Kind::Own, {"Code"}, "$1", {"Code"}},
        {Kind::Synced, {"Bob's"}, "$2", {"Bob's"}},
        {Kind::Synced, {"Bob's"}, "$2", {"Bob's"}}}},
      {"the sent event was listed before the change was kept: the newer synced state stays",
       {{Kind::Synced, {"Docs"}, "$1", {"Docs"}},
        {Kind::Synced, {"Bob's"}, "$2", {"Bob's"}},
        {Kind::Own, {"Docs"}, "$1", {"Bob's"}},
        {Kind::Synced, {"Bob's"}, "$2", {"Bob's"}}}},
      {"a room that leaves the list forgets the change made in it",
       {{Kind::Synced, {"Docs"}, "$0", {"Docs"}},
        {Kind::Own, {}, "$1", {}},
        {Kind::Gone, {}, none, {}},
        {Kind::Synced, {"Docs"}, "$0", {"Docs"}}}},
  };
  // The id is made from the name, "Docs" giving "id-Docs", so equal names in different steps are
  // equal workspaces and different names never share an id.
  auto workspaces = [](const Names& names) {
    std::vector<RoomWorkspace> out;
    for (const auto& n : names) {
      RoomWorkspace w;
      w.id = "id-" + n;
      w.name = n;
      out.push_back(std::move(w));
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadModel model;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE(i);
      switch (step.kind) {
        case Kind::Synced: {
          RoomSummary synced = room("!r:x");
          synced.workspaces = workspaces(step.names);
          // The summary has to arrive with both fields filled alike, because both are checked
          // below. The test for an empty list is needed as front() must not be called on one.
          if (!synced.workspaces.empty()) synced.workspace = synced.workspaces.front();
          RoomWorkspacesEvents events;
          if (step.event_id) events.emplace("!r:x", *step.event_id);
          // The empty braces stand for the name events; the workspace events are the third
          // argument.
          model.set_rooms({synced, room("!other:x")}, {}, events);
          break;
        }
        case Kind::Own:
          model.set_own_room_workspaces("!r:x", workspaces(step.names), *step.event_id);
          break;
        case Kind::Gone:
          model.set_rooms({room("!other:x")});
          break;
      }
      auto shown = model.get_room("!r:x");
      if (step.kind == Kind::Gone) {
        EXPECT_FALSE(shown);
        continue;
      }
      ASSERT_TRUE(shown);
      Names names;
      for (const auto& w : shown->workspaces) names.push_back(w.name);
      EXPECT_EQ(names, step.shown);
      // Both sides become optionals, so that no workspace at all can be compared with an empty
      // list of names without calling front() on it.
      EXPECT_EQ(shown->workspace ? std::optional(shown->workspace->name) : std::nullopt,
                step.shown.empty() ? std::nullopt : std::optional(step.shown.front()));
    }
  }
}

// Of the four combinations only a group whose thread the user took no part in must give false;
// either condition alone is enough for true.
TEST(RoomProjectionTest, UnreadThreadCountsInDirectRoomsAndInParticipatedThreadsOnly) {
  for (bool direct : {true, false}) {
    for (bool participated : {true, false}) {
      ReadModel model;
      RoomSummary s = room("!r:x");
      s.is_direct = direct;
      // Held at two in all four runs, so a group of two must still be treated as a group.
      s.active_member_count = 2;
      model.set_rooms({s});
      // No mention is recorded, so the result rests on the plain unread reply alone.
      model.add_thread_unread("!r:x", "$root", {.unread = 1, .mentions = 0});
      if (participated) model.participation["!r:x"]["$root"] = true;
      EXPECT_EQ(model.get_room("!r:x")->has_unread_thread, direct || participated)
          << "direct=" << direct << " participated=" << participated;
    }
  }
}

// The room starts with 4 unread and 2 mentions, and its thread holds 1 mention. A read of the main
// timeline up to $latest takes effect before it is confirmed: unread becomes 0, and of the 2
// mentions the thread's 1 is left, because reading the main timeline does not read the thread.
TEST(RoomProjectionTest, PendingMainReadZeroesTheRoomButKeepsThreadMentions) {
  ReadModel model;
  RoomSummary s = room("!r:x", 10);
  s.latest_event_id = "$latest";
  s.unread_count = 4;
  s.unread_mention_count = 2;
  model.set_rooms({s});
  model.add_thread_unread("!r:x", "$root", {.unread = 3, .mentions = 1});
  model.apply_unread_mentions("!r:x", {testing::marker("!r:x", "$m", 5)});
  // The kind must be there first, or its absence after the read would prove nothing.
  ASSERT_EQ(model.get_room("!r:x")->unread_mention_kind, UnreadMentionKind::Personal);

  EXPECT_TRUE(model.begin_pending_read(TimelineKey::main("!r:x"), "$latest"));
  auto got = model.get_room("!r:x");
  EXPECT_EQ(got->unread_count, 0u);
  EXPECT_EQ(got->unread_mention_count, 1u) << "the thread's mention is not pending";
  EXPECT_EQ(got->unread_mention_kind, std::nullopt) << "the main marker is covered";
}

// Time comes first and the order of recording only breaks ties. $a and $b both have time 5, so $b,
// recorded later, wins. The main timeline is recorded last of all but has time 4, so it does not
// replace $b.
TEST(RoomProjectionTest, NewestUnreadAgentTurnOfTheRoomWins) {
  ReadModel model;
  model.set_rooms({room("!r:x")});
  model.update_agent_turn_unread(TimelineKey::thread("!r:x", "$a"), AgentTurnStatus::Completed, 5);
  model.update_agent_turn_unread(TimelineKey::thread("!r:x", "$b"), AgentTurnStatus::Failed, 5);
  EXPECT_EQ(model.get_room("!r:x")->unread_agent_turn_status, AgentTurnStatus::Failed)
      << "equal times: the one recorded last";
  model.update_agent_turn_unread(TimelineKey::main("!r:x"), AgentTurnStatus::WaitingForUser, 4);
  EXPECT_EQ(model.get_room("!r:x")->unread_agent_turn_status, AgentTurnStatus::Failed);
}

}  // namespace
}  // namespace matrix_core::store
