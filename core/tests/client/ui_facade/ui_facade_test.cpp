// The read side of chat against the test homeserver: alice reads the room bob writes in, with her
// UI services in the core's client state as the account's start puts them there.
#include "matrix_core/client/ui_facade/ui_facade.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "alice_in_bobs_room.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "base/runtime/spawn.hpp"
#include "client/testing/core_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "matrix_core/client/ui_facade/thread_reads.hpp"
#include "matrix_core/media/media_store.hpp"
#include "matrix_core/ui_services/pagination_state.hpp"
#include "matrix_core/ui_services/room_avatars.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::client {
namespace {

using base::json::Value;
using matrix_core::testing::eventually;

// Adds the steps the tests below share. Usually bob sends first and `sync_and_sign_in` follows, so
// that the sync brings his messages. Until that call the core has no client and no UI services
// from this fixture, which the tests of the signed-out answers rely on by leaving it out.
class UiFacadeTest : public matrix_core::testing::AliceInBobsRoom {
 protected:
  // Syncs first and then puts the client and its UI services into the core under the core's lock.
  // A failed assertion here returns from this helper only: the test is marked as failed but goes
  // on, with the core still signed out.
  void sync_and_sign_in() {
    auto failed = matrix_core::testing::sync_now(rt_, *client_);
    ASSERT_FALSE(failed) << *failed;
    // The lambda is a coroutine, so its captures live in the closure and not in the coroutine's
    // frame. The closure is a temporary that lasts until the end of this statement, and `run` has
    // finished the task by then; spawning it instead would leave the captures dangling.
    run([&]() -> base::Task<void> {
      auto inner = co_await core_->lock_inner();
      inner->client = client_;
      inner->ui_services = services_;
    }());
  }

  // Collects the main timeline's texts as a set, so order and repeats are lost and its size counts
  // distinct texts. Tests that compare the size therefore number their messages.
  std::set<std::string> bodies() const {
    std::set<std::string> out;
    for (const auto& m : get_timeline(*core_, room_, std::nullopt)) out.insert(m.body);
    return out;
  }

  // Returns the new event's id. A failed send is recorded without ending the test, since a
  // function that returns a value cannot use the ASSERT macros; the caller then gets an empty id.
  std::string bob_says(const std::string& body) {
    auto sent = hs_->send_text("@bob:localhost", room_, body);
    EXPECT_TRUE(sent) << sent.error();
    return sent.value_or("");
  }

  // Uploads as alice and returns the content URI, or an empty string after recording the failure.
  std::string upload(const std::string& bytes, const std::string& type) {
    auto uploading = client_->upload(type, bytes, std::string("photo.png"));
    auto uploaded = run(std::move(uploading));
    EXPECT_TRUE(uploaded) << uploaded.error().full_message();
    return uploaded ? uploaded->content_uri : "";
  }
};

// Nothing is synced or signed in here, yet the call answers with an empty list instead of an
// error. The exact JSON is checked because the front end reads these field names, with
// `roomListReady` in camel case.
TEST_F(UiFacadeTest, TheRoomListIsEmptyAndNotReadyBeforeTheFirstBatch) {
  auto list = run(list_rooms(*core_));
  EXPECT_TRUE(list.rooms.empty());
  EXPECT_FALSE(list.ready);
  EXPECT_FALSE(list.room_list_ready);
  EXPECT_EQ(base::json::to_json(list), R"({"rooms":[],"ready":false,"roomListReady":false})");
}

// Follows a picture from upload to the room list: it becomes the room's avatar event, its URI is
// put into the read model, and listing the rooms replaces the absent picture with the path of a
// stored file.
TEST_F(UiFacadeTest, TheRoomListFillsInTheRoomsPictureInsideTheMediaStore) {
  // The hex escape ends at `P`, which is no hex digit, so the data is the byte 0x89 followed by
  // `PNG-room-picture`. A letter from a to f in that place would become part of the escape.
  const std::string uri = upload("\x89PNG-room-picture", "image/png");
  auto pictured = hs_->create_room(
      "@alice:localhost",
      Value::object(
          {{"name", Value("Pictured")},
           {"initial_state",
            Value::array({Value::object({{"type", Value("m.room.avatar")},
                                         {"state_key", Value("")},
                                         {"content", Value::object({{"url", Value(uri)}})}})})}}));
  ASSERT_TRUE(pictured) << pictured.error();
  sync_and_sign_in();
  RoomSummary plain, unknown;
  plain.room_id = *pictured;
  // The room list gives the picture's content URI; the read model keeps it as the source and
  // shows no picture until its file is resolved.
  plain.avatar_url = uri;
  unknown.room_id = "!nobody-knows:localhost";
  // The rooms are written straight into the read model, so the list holds exactly these two: one
  // the client knows from the sync and one it has never seen.
  store::AccountStateTestAccess::write(*core_->read_model(), [&](store::ReadModel& m) {
    m.set_rooms({plain, unknown});
  });

  // Reading one room gives no picture yet, which shows that it is the call to `list_rooms` below
  // that resolves it.
  ASSERT_FALSE(get_room(*core_, *pictured)->avatar_url);
  auto list = run(list_rooms(*core_));
  ASSERT_EQ(list.rooms.size(), 2u);
  EXPECT_TRUE(list.ready);
  for (const auto& room : list.rooms) {
    if (room.room_id != *pictured) {
      EXPECT_FALSE(room.avatar_url) << "a room the client does not know is never a candidate";
      continue;
    }
    ASSERT_TRUE(room.avatar_url);
    // `canonical` throws for a path that does not exist, so this also proves that the file is on
    // disk. It resolves links and `..` before the comparison, and the added slash keeps a sibling
    // such as `media-store-2` from matching the prefix.
    auto root = std::filesystem::canonical(data_ / "media-store");
    auto file = std::filesystem::canonical(*room.avatar_url);
    EXPECT_TRUE(file.string().starts_with(root.string() + "/")) << file;
  }
  // Exact identifiers only.
  EXPECT_TRUE(get_room(*core_, *pictured));
  // The leading space must make the lookup fail; code that trimmed its input would find the room.
  EXPECT_FALSE(get_room(*core_, " " + *pictured));
}

// An invitation to a direct chat stands for the chat's member like any direct chat: the one its
// direct-chat entry names, else the one other member the invitation shows; only an invitation of
// the service-notification account takes its inviter's picture as such.
TEST_F(UiFacadeTest, AnInvitedDirectChatShowsItsDirectMemberNotItsInviter) {
  // Bob gets a picture of his own first. Without one, neither room could show a picture and the
  // two cases below would look the same.
  auto bob = login("bob", "pw-b");
  ASSERT_TRUE(bob);
  auto uploaded = run(bob->upload("image/png", std::string("\x89PNG-bob"), std::string("bob.png")));
  ASSERT_TRUE(uploaded) << uploaded.error().full_message();
  ASSERT_TRUE(run(bob->set_avatar_url(uploaded->content_uri)));
  ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  // Has bob create a direct room that alice is invited to and does not join; returns its id, or an
  // empty string after recording the failure.
  auto invite = [&] {
    auto created = hs_->create_room(
        "@bob:localhost", Value::object({{"invite", Value::array({Value("@alice:localhost")})},
                                         {"is_direct", Value(true)}}));
    EXPECT_TRUE(created) << created.error();
    return created.value_or("");
  };
  // The two rooms are made alike. Only the entry in alice's direct-chat list, set below for the
  // second one, tells them apart.
  const std::string plain = invite();
  const std::string named = invite();
  // Alice's direct-chat list names someone else for the second room.
  auto direct = Value::object({{"@carol:localhost", Value::array({Value(named)})}});
  // `m.direct` maps a user id to a list of room ids. It is set before the sync, so the client has
  // it when the pictures are resolved.
  ASSERT_TRUE(run(client_->set_global_account_data("m.direct", direct)));
  sync_and_sign_in();
  // Resolves a room's picture directly, without the room list. It first checks that the room is
  // still an invitation, because a joined room would test another case.
  auto picture = [&](const std::string& room_id) {
    auto info = client_->room(*mxc::RoomId::parse(room_id));
    EXPECT_TRUE(info && info->state == mxc::RoomState::Invited) << room_id;
    if (!info) return std::optional<media::ResolvedAvatar>();
    auto entry = std::make_shared<const mxc::RoomInfo>(*info);
    return run(ui_services::resolve_room_avatar(
        media_store::MediaStore::for_account_dir(data_ / "account"), client_, entry));
  };
  auto shown = picture(plain);
  ASSERT_TRUE(shown) << "the invitation's one other member";
  EXPECT_EQ(shown->mxc_url, uploaded->content_uri);
  // The rooms were made without a picture of their own, and the answer says that this one belongs
  // to a member.
  EXPECT_TRUE(shown->from_member);
  // The entry names carol, who was never invited, and the resolver does not fall back to bob
  // although he has a picture and sent the invitation.
  EXPECT_FALSE(picture(named)) << "the named member is not in the room";
}

TEST_F(UiFacadeTest, ScrollingBackLoadsTheWholeHistoryUntilTheStart) {
  constexpr int kMessages = 130;
  for (int i = 0; i < kMessages; ++i) bob_says("message " + std::to_string(i));
  sync_and_sign_in();
  auto opened = run(ensure_room_timeline_rendered(*core_, room_));
  ASSERT_TRUE(opened) << opened.error().display();
  ASSERT_TRUE(eventually([&] { return bodies().contains("message 129"); }));
  // Secures the premise: if the first sync had already brought the oldest message, paging back
  // would prove nothing.
  EXPECT_FALSE(bodies().contains("message 0"));

  // Twenty pages of 30 could load 600 events, far more than the 130 messages need. The bound only
  // stops a timeline that never reports its start from looping forever.
  for (int page = 0; page < 20; ++page) {
    auto snapshot = get_timeline_snapshot(*core_, room_, std::nullopt);
    if (snapshot.pagination.has_reached_start) break;
    auto paged = run(paginate_room_timeline(*core_, room_, PaginationDirection::Backward, 30));
    ASSERT_TRUE(paged) << paged.error().display();
  }
  // At least 130 and not exactly 130, so that a record other than bob's messages does not break
  // the check; the loop below then looks for each message by its text.
  ASSERT_TRUE(eventually([&] { return bodies().size() >= kMessages; }));
  for (int i = 0; i < kMessages; ++i)
    EXPECT_TRUE(bodies().contains("message " + std::to_string(i)));
  auto snapshot = get_timeline_snapshot(*core_, room_, std::nullopt);
  EXPECT_TRUE(snapshot.pagination.has_reached_start);
  EXPECT_FALSE(snapshot.pagination.is_back_paginating);
  EXPECT_FALSE(snapshot.pagination.back_pagination_error);
  // The snapshot holds the state items the record list leaves out.
  EXPECT_GT(snapshot.items.size(), get_timeline(*core_, room_, std::nullopt).size());
  // A limit keeps the newest records: the last of five is still message 129.
  EXPECT_EQ(get_timeline(*core_, room_, 5).back().body, "message 129");
  // A limit of 0 empties the items but not the id of the latest live event, so that id must not be
  // derived from the limited list.
  EXPECT_TRUE(get_timeline_snapshot(*core_, room_, 0).items.empty());
  EXPECT_TRUE(get_timeline_snapshot(*core_, room_, 0).latest_live_event_id);

  // Once the start is loaded nothing more is asked for.
  hs_->clear_requests();
  // The call succeeds although it loads nothing. The requests were cleared just before, so any
  // request for messages found below would be this call's.
  auto again = run(paginate_room_timeline(*core_, room_, PaginationDirection::Backward, 30));
  EXPECT_TRUE(again);
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/messages.*").empty());
}

// A page back that a limited sync overtakes: the live timeline does not claim the room's start
// while the events between that page and the sync are missing, and scrolling on shows them all.
TEST_F(UiFacadeTest, APageOvertakenByALimitedSyncClaimsNoStartAndLosesNoMessage) {
  // Holds one id per message, and its size numbers the next one: `send(30)` makes messages 0 to
  // 29, and the later `send(12)` goes on with 30 to 41.
  std::vector<std::string> sent;
  auto send = [&](int count) {
    for (int i = 0; i < count; ++i)
      sent.push_back(bob_says("message " + std::to_string(sent.size())));
  };
  // Syncs with a filter that caps the timeline events per room. If more have arrived, the sync
  // leaves out the older ones, which makes the gap this test needs. The timeout of 0 makes the
  // server answer at once instead of waiting for news.
  auto sync_limited = [&](std::uint64_t events) {
    mxc::SyncSettings settings;
    settings.timeout = std::chrono::milliseconds(0);
    settings.filter = Value::object(
        {{"room", Value::object({{"timeline", Value::object({{"limit", Value(events)}})}})}});
    auto synced = run(client_->sync_once(settings));
    ASSERT_TRUE(synced) << synced.error().full_message();
  };
  send(30);
  // With 30 messages and a limit of 16, the sync can bring messages 14 to 29 at most; at least 0
  // to 13 are left for paging back.
  sync_limited(16);
  sync_and_sign_in();
  auto opened = run(ensure_room_timeline_rendered(*core_, room_));
  ASSERT_TRUE(opened) << opened.error().display();
  ASSERT_TRUE(eventually([&] { return bodies().contains("message 29"); }));

  // The page waits at the server until the limited sync has reached the timeline.
  const std::string messages = "/_matrix/client/v3/rooms/.*/messages";
  auto release = std::make_shared<testkit::StopSignal>();
  // The hold is set before the page is spawned, so the request cannot slip through unheld.
  hs_->fail("GET", messages, testkit::Fault::hold_until(release));
  hs_->clear_requests();
  auto paging = base::spawn(
      rt_.executor(), paginate_room_timeline(*core_, room_, PaginationDirection::Backward, 50));
  // The page's request has to be at the server before the new messages are sent. A page asked for
  // after the limited sync would start from the newer position and would not be overtaken.
  ASSERT_TRUE(hs_->wait_for_requests("GET", messages, 1, std::chrono::seconds(10)));
  send(12);
  // Twelve new messages against a limit of 4: the sync can bring 38 to 41, while 30 to 37 are
  // neither in it nor in the page, which reads back from the older position.
  sync_limited(4);
  release->raise();
  auto overtaken = run(paging.join());
  ASSERT_TRUE(overtaken);
  ASSERT_TRUE(*overtaken) << overtaken->error().display();
  // The page may well contain the room's first event, but messages 30 to 37 are still missing.
  // Since a timeline at its start is not paged again, claiming the start now would make them
  // unreachable.
  EXPECT_FALSE(get_timeline_snapshot(*core_, room_, std::nullopt).pagination.has_reached_start);

  // Asks for pages until the start is reported, ten at most. These pages have to fill the gap as
  // well as whatever lies before it.
  for (int page = 0; page < 10; ++page) {
    if (get_timeline_snapshot(*core_, room_, std::nullopt).pagination.has_reached_start) break;
    auto paged = run(paginate_room_timeline(*core_, room_, PaginationDirection::Backward, 50));
    ASSERT_TRUE(paged) << paged.error().display();
  }
  EXPECT_TRUE(get_timeline_snapshot(*core_, room_, std::nullopt).pagination.has_reached_start);
  EXPECT_TRUE(eventually([&] { return bodies().size() >= sent.size(); }));
  // Each number is checked, because a count alone would not tell which message was lost.
  for (std::size_t i = 0; i < sent.size(); ++i)
    EXPECT_TRUE(bodies().contains("message " + std::to_string(i))) << i;
}

// Both limits of the call are tested without opening the timeline first. The forward case uses an
// ordinary limit of 10, so only its direction can be the reason for the refusal.
TEST_F(UiFacadeTest, PaginationRefusalsComeBeforeAnyRequest) {
  sync_and_sign_in();
  struct Case {
    PaginationDirection direction;
    std::uint32_t limit;
    std::string error;
  };
  // 65536 is the first value that does not fit into 16 bits. The parameter itself is wider, so the
  // value arrives unchanged and has to be refused, not cut down to 0.
  for (const auto& c : {Case{PaginationDirection::Forward, 10,
                             "invalid argument: live timeline forward pagination is not supported"},
                        Case{PaginationDirection::Backward, 65536,
                             "invalid argument: pagination limit is too large"}}) {
    auto paged = run(paginate_room_timeline(*core_, room_, c.direction, c.limit));
    ASSERT_FALSE(paged);
    EXPECT_EQ(paged.error().display(), c.error);
  }
  // The largest accepted limit, one below the refused one.
  EXPECT_TRUE(run(paginate_room_timeline(*core_, room_, PaginationDirection::Backward, 65535)));
}

// A page the homeserver refuses leaves the timeline idle with the library's text as its error,
// which is what the call answers too; the next page that succeeds clears it.
TEST_F(UiFacadeTest, AFailedPageShowsItsErrorUntilAPageSucceeds) {
  for (int i = 0; i < 40; ++i) bob_says("message " + std::to_string(i));
  sync_and_sign_in();
  auto opened = run(ensure_room_timeline_rendered(*core_, room_));
  ASSERT_TRUE(opened) << opened.error().display();
  ASSERT_TRUE(eventually([&] { return bodies().contains("message 39"); }));
  const std::string messages = "/_matrix/client/v3/rooms/.*/messages";
  // The server's own text is made recognisable, so that it can be followed from the response into
  // the stored state and into the call's error.
  hs_->fail_with_error("GET", messages, 403, "M_FORBIDDEN", "no history for you");
  auto failed = run(paginate_room_timeline(*core_, room_, PaginationDirection::Backward, 10));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), CoreError::Kind::Matrix);
  auto shown = get_timeline_snapshot(*core_, room_, std::nullopt).pagination;
  EXPECT_FALSE(shown.is_back_paginating);
  // A failed page must not count as the start: a timeline at its start skips further requests, and
  // the user could not try again.
  EXPECT_FALSE(shown.has_reached_start);
  ASSERT_TRUE(shown.back_pagination_error);
  EXPECT_NE(shown.back_pagination_error->find("no history for you"), std::string::npos)
      << *shown.back_pagination_error;
  // The call's text is the stored error behind two prefixes: the error's kind, then the step that
  // failed. The stored one has neither.
  EXPECT_EQ(failed.error().display(),
            "matrix error: paginate timeline: " + *shown.back_pagination_error);

  // The same request as the failed one. Nothing was reset in between, so a stored error does not
  // keep the next page from being asked for.
  auto paged = run(paginate_room_timeline(*core_, room_, PaginationDirection::Backward, 10));
  ASSERT_TRUE(paged) << paged.error().display();
  shown = get_timeline_snapshot(*core_, room_, std::nullopt).pagination;
  // The optional is dereferenced only if this check fails, and that is just when it holds a value.
  EXPECT_FALSE(shown.back_pagination_error) << *shown.back_pagination_error;
  EXPECT_FALSE(shown.is_back_paginating);
}

// While a gap recovery holds a timeline's pagination claim, a page the user asks for returns at
// once without asking the homeserver, and the state stays as the recovery publishes it.
TEST_F(UiFacadeTest, APageAskedForWhileARecoveryHoldsTheClaimIsSkipped) {
  // The thread needs a root with replies. They are sent even though the first pass looks at the
  // main timeline, so that one sync serves both passes.
  const std::string root = bob_says("a thread root");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(hs_->send_event(
        "@bob:localhost", room_, "m.room.message",
        Value::object({{"msgtype", Value("m.text")},
                       {"body", Value("reply " + std::to_string(i))},
                       {"m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                       {"event_id", Value(root)}})}})));
  }
  sync_and_sign_in();
  ASSERT_TRUE(run(ensure_room_timeline_rendered(*core_, room_)));
  // The same steps run for the main timeline and then for the thread, because both kinds take
  // their claim from the same set, under different keys.
  for (bool thread : {false, true}) {
    SCOPED_TRACE(thread ? "thread" : "main timeline");
    const auto key =
        thread ? store::TimelineKey::thread(room_, root) : store::TimelineKey::main(room_);
    // The main timeline was opened above; the thread's has to be opened here before a page of it
    // can be asked for. The core's lock is held until the stream has been set up, since `inner`
    // lives to the end of the coroutine.
    if (thread) {
      auto opening = run([&]() -> base::Task<CoreResult<void>> {
        auto inner = co_await core_->lock_inner();
        co_return co_await inner->ui_services->spawn_thread_timeline_stream(room_, root);
      }());
      ASSERT_TRUE(opening) << opening.error().display();
    }
    // The test takes the claim in the recovery's place and keeps it while the page is asked for.
    auto claim = ui_services::try_claim_pagination(services_->pagination_claims, key);
    ASSERT_TRUE(claim);
    // Made anew in each pass, so the expected count of 1 stands for this pass alone.
    matrix_core::testing::LogCapture logs("off,matrix_core=debug");
    hs_->clear_requests();
    auto paged =
        thread
            ? run(paginate_thread_timeline(*core_, room_, root, PaginationDirection::Backward, 10))
            : run(paginate_room_timeline(*core_, room_, PaginationDirection::Backward, 10));
    // A skipped page is a success and not an error, so the caller cannot tell it from a page that
    // was loaded. The log and the requests below show the difference.
    ASSERT_TRUE(paged) << paged.error().display();
    EXPECT_EQ(logs.count("timeline pagination skipped: pagination request already in flight"), 1u);
    EXPECT_EQ(logs.count("timeline paginate_backwards started"), 0u);
    // One pattern covers a room's messages and an event's relations, so the check holds for either
    // pass, whichever of them its timeline would use.
    EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/.*/(messages|relations).*").empty());
    // A timeline the read model does not hold counts as idle, with a default state.
    auto state = core_->read_model()->read([&](const store::ReadModel& m) {
      auto it = m.timelines.find(key);
      return it == m.timelines.end() ? TimelinePaginationState{} : it->second.pagination;
    });
    EXPECT_FALSE(state.is_back_paginating);
    EXPECT_FALSE(state.back_pagination_error);
    // Gives up the test's claim. Taking it again must then work, which it would not if the skipped
    // request had left a claim of its own behind.
    claim.reset();
    EXPECT_TRUE(ui_services::try_claim_pagination(services_->pagination_claims, key))
        << "the skipped request leaves the claim to its holder";
  }
}

TEST_F(UiFacadeTest, OpeningARoomsTimelineStoresItsFirstSnapshotBeforeItReturns) {
  bob_says("first words");
  bob_says("second words");
  sync_and_sign_in();
  // Nothing is rendered before the call, so what is found afterwards is its work and not the
  // sync's.
  ASSERT_FALSE(has_rendered_main_timeline(*core_, room_));
  auto opened = run(ensure_room_timeline(*core_, room_));
  ASSERT_TRUE(opened) << opened.error().display();
  // Read at once: the front end fetches the snapshot as soon as the command answers.
  EXPECT_TRUE(has_rendered_main_timeline(*core_, room_));
  // Read without `eventually` on purpose: waiting here would hide a call that returns before its
  // snapshot is stored.
  EXPECT_TRUE(bodies().contains("second words"));
  // The announcement, unlike the snapshot, is waited for: it need not have arrived when the call
  // returns.
  EXPECT_TRUE(sink_->wait_for("timeline_updated " + room_));
}

TEST_F(UiFacadeTest, OpeningAThreadStoresItsRepliesBeforeItReturnsAndNamesABadRoot) {
  const std::string root = bob_says("a thread root");
  ASSERT_TRUE(hs_->send_event(
      "@bob:localhost", room_, "m.room.message",
      Value::object({{"msgtype", Value("m.text")},
                     {"body", Value("an early reply")},
                     {"m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                     {"event_id", Value(root)}})}})));
  sync_and_sign_in();
  // The main timeline is not opened first, so opening a thread may not depend on it. The replies
  // are read right after the call, without waiting.
  auto opened = run(ensure_thread_timeline_loaded(*core_, room_, root));
  ASSERT_TRUE(opened) << opened.error().display();
  std::set<std::string> replies;
  for (const auto& m : get_thread_timeline(*core_, room_, root, std::nullopt))
    replies.insert(m.body);
  EXPECT_TRUE(replies.contains("an early reply"));

  // The room is valid here, so the root is the only thing to refuse. The error names the argument
  // first and then gives the parser's reason.
  auto bad_root = run(ensure_thread_timeline_loaded(*core_, room_, "not-an-event"));
  ASSERT_FALSE(bad_root);
  EXPECT_EQ(bad_root.error().display(),
            "invalid argument: thread root event id: leading sigil is incorrect or missing");
  // The room is resolved first: an unknown room is named even with a bad root.
  auto unknown = run(ensure_thread_timeline_loaded(*core_, "!nowhere:localhost", "not-an-event"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), CoreError::Kind::RoomNotFound);
  // Only an id without its "!" is malformed; any other names no room the client knows.
  auto unsigilled = run(ensure_thread_timeline_loaded(*core_, "room:localhost", root));
  ASSERT_FALSE(unsigilled);
  EXPECT_EQ(unsigilled.error().display(),
            "invalid argument: room id: leading sigil is incorrect or missing");
  auto bad_server = run(ensure_thread_timeline_loaded(*core_, "!a:bad server", root));
  ASSERT_FALSE(bad_server);
  EXPECT_EQ(bad_server.error().kind(), CoreError::Kind::RoomNotFound)
      << bad_server.error().display();
}

// The user ids of an invitation are checked before the signed-in account is asked for.
TEST_F(UiFacadeTest, InviteesAreCheckedBeforeTheAccount) {
  struct Case {
    std::vector<std::string> users;
    std::string text;
  };
  // Nobody is signed in, and that makes the order visible. Blank entries are dropped, so `" "` and
  // `""` leave an empty list; `bob` lacks its `@`; only the well-formed id gets as far as the
  // missing account.
  const Case cases[] = {
      {{" ", ""}, "invalid argument: at least one user id is required"},
      {{"bob"}, "invalid argument: user id: "},
      {{"@bob:localhost"}, "not logged in"},
  };
  for (const auto& c : cases) {
    auto invited = run(rooms_people::invite_room_users(*core_, room_, c.users, false));
    ASSERT_FALSE(invited);
    // Only the beginning is compared, because the second text goes on with the parser's reason.
    EXPECT_TRUE(invited.error().display().starts_with(c.text)) << invited.error().display();
  }
}

// Inviting a third person into a direct chat, agreed to, makes the room a group announced once;
// the chat with bob found before is still a hint, tried again and given up on the next start.
TEST_F(UiFacadeTest, ADirectChatConvertedByAnInvitationIsAnnouncedOnceAndLeftToTheNextStart) {
  ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  const std::string bob = "@bob:localhost";
  // Marks the room as a direct chat with bob on the server; the client learns of it from the sync
  // below.
  ASSERT_TRUE(run(client_->mark_direct(*mxc::RoomId::parse(room_), *mxc::UserId::parse(bob))));
  // From here on the services follow the room list into the read model, which is what makes the
  // changes of this room show up there and in the sink.
  matrix_core::testing::follow_room_list(*services_);
  sync_and_sign_in();
  ASSERT_TRUE(client_->room(*mxc::RoomId::parse(room_))->is_direct());
  // The list shows the room as the direct chat it is. The model holds it before the list's
  // announcement is made: the announcement is awaited too, so that it is not counted below.
  ASSERT_TRUE(eventually([&] {
    auto shown = core_->read_model()->get_room(room_);
    return shown && shown->is_direct;
  }));
  ASSERT_TRUE(sink_->wait_for("rooms_updated [" + room_ + "]"));
  // Finds the existing room instead of making one, and leaves it as the remembered chat with bob.
  // The last part of the test depends on that memory.
  auto found = run(rooms_people::start_direct_chat(*core_, bob));
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_EQ(*found, room_);

  const std::string invite = "/_matrix/client/v3/rooms/.*/invite";
  auto release = std::make_shared<testkit::StopSignal>();
  // Only the first invitation is held. While it waits at the server, the announcements made before
  // it can be counted without any that follow its answer.
  hs_->fail("POST", invite, testkit::Fault::hold_until(release), 1);
  hs_->clear_requests();
  // Removes the announcement awaited above, so that the count of 1 below is the conversion's
  // alone.
  sink_->clear();
  // The last argument is the consent to turning the direct chat into a group.
  auto inviting = base::spawn(
      rt_.executor(), rooms_people::invite_room_users(*core_, room_, {"@carol:localhost"}, true));
  ASSERT_TRUE(hs_->wait_for_requests("POST", invite, 1, std::chrono::seconds(10)));
  // The conversion is over by the time the invitation goes out.
  EXPECT_EQ(sink_->count("rooms_updated [" + room_ + "]"), 1u)
      << ::testing::PrintToString(sink_->lines());
  release->raise();
  auto invited = run(inviting.join());
  ASSERT_TRUE(invited);
  ASSERT_TRUE(*invited) << invited->error().display();

  matrix_core::testing::LogCapture logs("off,matrix_core::client::room_message_facade=debug");
  auto again = run(rooms_people::start_direct_chat(*core_, bob));
  ASSERT_TRUE(again) << again.error().display();
  // The remembered room is a group by now, so a different room has to come back although the user
  // is the same.
  EXPECT_NE(*again, room_);
  // Exactly one record means that the remembered room was tried once and then given up. The record
  // must name it, so that the log tells which room was passed over.
  auto skipped = logs.lines_with("not reusing direct chat cache for a non-reusable room");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].find(room_), std::string::npos) << skipped[0];
}

// The pagination's records carry the limit as a number.
TEST_F(UiFacadeTest, APaginationRequestIsRecordedWithItsLimitAsANumber) {
  sync_and_sign_in();
  matrix_core::testing::LogCapture logs("off,matrix_core::ui_services::pagination=debug");
  // A forward page is refused, but the request is recorded before its direction is checked. This
  // one call therefore leaves both records and needs no homeserver.
  auto forward = run(paginate_room_timeline(*core_, room_, PaginationDirection::Forward, 40));
  ASSERT_FALSE(forward);
  EXPECT_EQ(forward.error().display(),
            "invalid argument: live timeline forward pagination is not supported");
  for (const char* record : {"room timeline pagination requested",
                             "room timeline pagination rejected: unsupported direction"}) {
    auto lines = logs.lines_with(record);
    ASSERT_EQ(lines.size(), 1u) << record;
    // The space in front and the digits right after the equals sign are the point: a limit
    // recorded as text, `limit="40"`, would not match.
    EXPECT_NE(lines[0].find(" limit=40"), std::string::npos) << lines[0];
  }
}

// A page back is recorded with its limit as a number and whether it reached the start as a
// boolean; a thread request's limit is a number too.
TEST_F(UiFacadeTest, APageBackIsRecordedWithNumbersAndABoolean) {
  const std::string root = bob_says("a root");
  sync_and_sign_in();
  matrix_core::testing::LogCapture logs(
      "off,matrix_core::ui_services::pagination=debug,matrix_core::ui_services::threads=debug");
  auto paged = run(paginate_room_timeline(*core_, room_, PaginationDirection::Backward, 30));
  ASSERT_TRUE(paged) << paged.error().display();
  struct Case {
    const char* record;
    const char* field;
  };
  // Both ends of one page carry the limit, so a finished record can be read without looking for
  // its start.
  for (const Case& c : {Case{"timeline paginate_backwards started", " limit=30"},
                        Case{"timeline paginate_backwards finished", " limit=30"}}) {
    auto lines = logs.lines_with(c.record);
    ASSERT_EQ(lines.size(), 1u) << c.record;
    EXPECT_NE(lines[0].find(c.field), std::string::npos) << lines[0];
  }
  // Taking the first line is allowed because the loop above has asserted that there is exactly
  // one.
  const std::string finished = logs.lines_with("timeline paginate_backwards finished")[0];
  // Either value is accepted, since how much the page loaded does not matter here. Only a bare
  // word matches; a quoted `"true"` would not.
  const bool bare = finished.find(" reached_start=true") != std::string::npos ||
                    finished.find(" reached_start=false") != std::string::npos;
  EXPECT_TRUE(bare) << finished;
  // A refused direction is enough here too, because the thread's request is recorded before the
  // refusal.
  auto forward =
      run(paginate_thread_timeline(*core_, room_, root, PaginationDirection::Forward, 40));
  ASSERT_FALSE(forward);
  auto lines = logs.lines_with("thread timeline pagination requested");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" limit=40"), std::string::npos) << lines[0];
}

// `sync_and_sign_in` is left out, so the core has no client. The reaction names an event nobody
// sent, and still the missing account is reported: it is checked before the event is looked up.
TEST_F(UiFacadeTest, WithNobodySignedInTheTimelineCommandsAnswerNotLoggedIn) {
  EXPECT_EQ(run(ensure_room_timeline_rendered(*core_, room_)).error().kind(),
            CoreError::Kind::NotLoggedIn);
  EXPECT_EQ(run(mark_room_timeline_as_read(*core_, room_)).error().kind(),
            CoreError::Kind::NotLoggedIn);
  EXPECT_EQ(run(toggle_timeline_reaction(*core_, room_, std::nullopt, "$e", "+1")).error().kind(),
            CoreError::Kind::NotLoggedIn);
}

TEST_F(UiFacadeTest, AReactionWaitingForItsAnswerHoldsTheAccountsOtherCommandsUntilThen) {
  const std::string event = bob_says("react to me");
  sync_and_sign_in();
  ASSERT_TRUE(run(ensure_room_timeline(*core_, room_)));
  ASSERT_TRUE(eventually([&] { return bodies().contains("react to me"); }));

  const std::string reaction = "/_matrix/client/v3/rooms/.*/send/m.reaction/.*";
  auto release = std::make_shared<testkit::StopSignal>();
  hs_->fail("PUT", reaction, testkit::Fault::hold_until(release));
  auto toggling = base::spawn(rt_.executor(),
                              toggle_timeline_reaction(*core_, room_, std::nullopt, event, "+1"));
  // The reaction must be at the server before the read mark is spawned. Otherwise the mark could
  // take the core first, and its finishing early would say nothing about the toggle.
  ASSERT_TRUE(hs_->wait_for_requests("PUT", reaction, 1, std::chrono::seconds(10)));
  // The toggle keeps the core until the server answers: another command of the account, which
  // takes the core as the sync does, ends only after it.
  auto marking = base::spawn(rt_.executor(), mark_room_timeline_as_read(*core_, room_));
  release->raise();
  bool marked_first = false;
  // Samples both tasks until they are done. `marking` is read before `toggling`: if the toggle is
  // still running at the later read, it was also running when the mark ended. Read the other way
  // round, both could finish between the two reads and give a false alarm.
  ASSERT_TRUE(eventually([&] {
    if (marking.is_finished() && !toggling.is_finished()) marked_first = true;
    return marking.is_finished() && toggling.is_finished();
  }));
  EXPECT_FALSE(marked_first) << "the read mark got the core while the reaction was on its way";
  auto marked = run(marking.join());
  ASSERT_TRUE(marked);
  EXPECT_TRUE(*marked) << marked->error().display();
  auto added = run(toggling.join());
  ASSERT_TRUE(added);
  ASSERT_TRUE(*added) << added->error().display();
  // The first star unwraps the join, the second the command's answer, where true means that the
  // reaction was added.
  EXPECT_TRUE(**added);
}

TEST_F(UiFacadeTest, AReactionIsAddedAndTakenAwayAgain) {
  const std::string event = bob_says("react to me");
  sync_and_sign_in();
  ASSERT_TRUE(run(ensure_room_timeline(*core_, room_)));
  ASSERT_TRUE(eventually([&] { return bodies().contains("react to me"); }));

  // Both the key and the event id are unusable, and the key is the one reported, so it is checked
  // first.
  auto empty_key = run(toggle_timeline_reaction(*core_, room_, std::nullopt, "not an id", ""));
  EXPECT_EQ(empty_key.error().display(), "invalid argument: reaction key is empty");
  // Has the form of an event id but names no event, so this error comes from the lookup.
  auto unknown = run(toggle_timeline_reaction(*core_, room_, std::nullopt, "$missing", "+1"));
  EXPECT_EQ(unknown.error().display(), "invalid argument: message event was not found");

  auto added = run(toggle_timeline_reaction(*core_, room_, std::nullopt, event, "+1"));
  ASSERT_TRUE(added) << added.error().display();
  EXPECT_TRUE(*added);
  ASSERT_TRUE(hs_->wait_for_requests("PUT", "/_matrix/client/v3/rooms/.*/send/m.reaction/.*", 1,
                                     std::chrono::seconds(10)));
  // Brings alice's own reaction back from the server.
  auto failed = matrix_core::testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  // The second call is the same as the first, and whether it adds or removes depends on the
  // reactions known for the message. It must wait until the reaction shows on the message, which
  // is still the last record since a reaction is not one itself.
  ASSERT_TRUE(eventually([&] {
    auto items = get_timeline(*core_, room_, std::nullopt);
    return !items.empty() && !items.back().reactions.empty();
  }));
  auto removed = run(toggle_timeline_reaction(*core_, room_, std::nullopt, event, "+1"));
  ASSERT_TRUE(removed) << removed.error().display();
  // False means taken away. On the wire that is a redaction of the reaction event, which the
  // request below confirms.
  EXPECT_FALSE(*removed);
  EXPECT_TRUE(hs_->wait_for_requests("PUT", "/_matrix/client/v3/rooms/.*/redact/.*", 1,
                                     std::chrono::seconds(10)));
}

TEST_F(UiFacadeTest, MarkingReadSendsOneReceiptForTheLatestEvent) {
  bob_says("first");
  const std::string latest = bob_says("second");
  sync_and_sign_in();
  // Drops the requests of the sync and of the start, so that the checks below see only what the
  // mark sends.
  hs_->clear_requests();
  auto marked = run(mark_room_timeline_as_read(*core_, room_));
  ASSERT_TRUE(marked) << marked.error().display();
  EXPECT_TRUE(*marked);
  auto receipts = hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/receipt/m.read/.*");
  ASSERT_EQ(receipts.size(), 1u);
  // The id is compared without its leading `$`, which may be percent-encoded in a path.
  EXPECT_NE(receipts[0].path.find(latest.substr(1)), std::string::npos) << receipts[0].path;
  // The main timeline's receipt, which leaves the room's threads as they are.
  auto body = base::json::read<Value>(receipts[0].body);
  ASSERT_TRUE(body) << receipts[0].body;
  const Value* thread = body->find("thread_id");
  ASSERT_TRUE(thread && thread->as_string()) << receipts[0].body;
  EXPECT_EQ(*thread->as_string(), "main");
  // The homeserver's versions are those the client read at its start: a mark asks nothing more.
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/versions").empty());

  // Once the own receipt names the latest event, no second receipt is sent.
  auto failed = matrix_core::testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  hs_->clear_requests();
  // The wider command is used for the repeat: it covers the room's threads too, and still there is
  // nothing to send. The pattern below accepts a receipt of any type, so none can go unnoticed.
  auto again = run(mark_room_and_threads_as_read(*core_, room_));
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/receipt/.*").empty());
  // No pending read is left behind.
  EXPECT_FALSE(core_->read_model()->read([&](const store::ReadModel& m) {
    return m.pending_read_is_current(store::TimelineKey::main(room_), latest);
  }));
}

// A mark whose receipt is on its way while something else happens: the receipt held at the
// homeserver until the test has made it happen.
class ReceiptInFlightTest : public UiFacadeTest {
 protected:
  static constexpr const char* kReceipt = "/_matrix/client/v3/rooms/.*/receipt/m.read/.*";

  // Alice's room open with bob's first message, the room counting `unread` unread messages.
  void open_room_with_unread(std::uint64_t unread) {
    // The message gives the mark something to send a receipt for. It is the newest event of the
    // main timeline, whatever a test has sent before.
    bob_says("first");
    sync_and_sign_in();
    auto opened = run(ensure_room_timeline_rendered(*core_, room_));
    ASSERT_TRUE(opened) << opened.error().display();
    ASSERT_TRUE(eventually([&] { return bodies().contains("first"); }));
    // The count is put in by hand after the sync, so a test knows the exact number and can tell a
    // cleared count from one left alone. The index operator creates the room's entry if there is
    // none yet.
    store::AccountStateTestAccess::write(*core_->read_model(), [&](store::ReadModel& m) {
      m.rooms[room_].room_id = room_;
      m.rooms[room_].unread_count = unread;
    });
  }

  // Starts marking the room read and waits until its receipt is held at the homeserver.
  base::JoinHandle<CoreResult<bool>> mark_with_receipt_held() {
    // The hold is in place before the mark is spawned and applies to one receipt, so later ones
    // are answered normally. The caller has to raise `release_` before it joins the returned task.
    hs_->fail("POST", kReceipt, testkit::Fault::hold_until(release_), 1);
    auto marking = base::spawn(rt_.executor(), mark_room_timeline_as_read(*core_, room_));
    // Not an ASSERT, because those return without a value and this function has to give back the
    // handle.
    EXPECT_TRUE(hs_->wait_for_requests("POST", kReceipt, 1, std::chrono::seconds(10)));
    return marking;
  }

  // Tells whether the read model holds a pending read for the main timeline; one for a thread has
  // another key and does not count.
  bool pending_read() const {
    return core_->read_model()->read([&](const store::ReadModel& m) {
      return m.pending_reads.contains(store::TimelineKey::main(room_));
    });
  }

  // A room without an entry reads as 0, which also looks like a cleared count. The tests expect 2
  // or 1, so a lost room fails them as well.
  std::uint64_t unread_count() const {
    return core_->read_model()->read([&](const store::ReadModel& m) {
      auto it = m.rooms.find(room_);
      return it == m.rooms.end() ? 0 : it->second.unread_count;
    });
  }

  // Shared with the fault rule that waits on it. gtest makes a new fixture for each test, so a
  // signal raised in one does not release a receipt in another.
  std::shared_ptr<testkit::StopSignal> release_ = std::make_shared<testkit::StopSignal>();
};

// The message that came in meanwhile is not read: the mark ends without clearing the counts,
// and the room list is told that the room no longer shows as read.
TEST_F(ReceiptInFlightTest, AMessageArrivingMeanwhileLeavesTheRoomUnread) {
  open_room_with_unread(2);
  hs_->clear_requests();
  auto marking = mark_with_receipt_held();
  ASSERT_TRUE(pending_read()) << "the room shows as read while its receipt travels";
  // Bob's second message arrives while the receipt for the first is held, so when the answer comes
  // the receipt no longer covers the newest event.
  bob_says("second");
  auto failed = matrix_core::testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  ASSERT_TRUE(eventually([&] { return bodies().contains("second"); }));
  // Cleared after the second message has been shown and before the receipt is released, so that an
  // announcement found below comes from the end of the mark and not from the message.
  sink_->clear();
  release_->raise();
  auto marked = run(marking.join());
  ASSERT_TRUE(marked);
  ASSERT_TRUE(*marked) << marked->error().display();
  EXPECT_TRUE(**marked) << "a receipt was sent";
  EXPECT_FALSE(pending_read());
  // Still the number put in by hand: a mark that had cleared the counts would have left 0.
  EXPECT_EQ(unread_count(), 2u);
  const auto lines = sink_->lines();
  EXPECT_NE(std::ranges::find(lines, "rooms_updated [" + room_ + "]"), lines.end())
      << ::testing::PrintToString(lines);
}

TEST_F(ReceiptInFlightTest, AnAccountSwitchedMeanwhileFailsTheMarkAndCancelsIt) {
  open_room_with_unread(2);
  auto marking = mark_with_receipt_held();
  ASSERT_TRUE(pending_read());
  // The generation is raised while the mark waits for its answer. The mark cannot be holding the
  // core at this point: this lock would never be granted, because the receipt is released only
  // afterwards.
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    // Only the number changes while the client stays the same, so it is by this number that the
    // mark notices the switch.
    ++inner->sync_generation;
  }());
  release_->raise();
  auto marked = run(marking.join());
  ASSERT_TRUE(marked);
  ASSERT_FALSE(*marked);
  EXPECT_EQ(marked->error().kind(), CoreError::Kind::Other);
  EXPECT_EQ(marked->error().display(), "active account changed during the operation");
  EXPECT_FALSE(pending_read()) << "the pending mark was cancelled";
  EXPECT_EQ(unread_count(), 2u) << "nothing was cleared for the account that left";
}

// A receipt the homeserver refuses fails the mark with the library's text and cancels the
// pending mark; nothing is cleared. The same for a thread's receipt.
TEST_F(ReceiptInFlightTest, ARefusedReceiptFailsTheMarkAndCancelsIt) {
  // The thread is sent before `open_room_with_unread` adds bob's next message. Main timeline and
  // thread thus each have a newest event of their own to send a receipt for.
  const std::string root = bob_says("a thread root");
  ASSERT_TRUE(hs_->send_event(
      "@bob:localhost", room_, "m.room.message",
      Value::object({{"msgtype", Value("m.text")},
                     {"body", Value("a reply")},
                     {"m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                     {"event_id", Value(root)}})}})));
  open_room_with_unread(2);
  struct Case {
    std::string name;
    bool thread;
    std::string prefix;
  };
  const Case cases[] = {
      {"main timeline", false, "mark room timeline read: "},
      {"thread", true, "mark thread timeline read: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set up again in each pass, so that either mark meets a refusal. Both kinds of receipt go to
    // the same path, and one pattern serves them.
    hs_->fail_with_error("POST", kReceipt, 403, "M_FORBIDDEN", "no receipts here");
    auto marked = c.thread ? run(mark_thread_timeline_as_read(*core_, room_, root))
                           : run(mark_room_timeline_as_read(*core_, room_));
    ASSERT_FALSE(marked);
    EXPECT_EQ(marked.error().kind(), CoreError::Kind::Matrix);
    // `text()` starts with the step that failed; the prefix naming the kind of error, seen in
    // `display()`, is not part of it.
    EXPECT_TRUE(marked.error().text().starts_with(c.prefix)) << marked.error().text();
    EXPECT_NE(marked.error().text().find("no receipts here"), std::string::npos)
        << marked.error().text();
    // A pending read is kept per timeline, so the thread's has to be looked up under the thread's
    // key; the main timeline's would be absent anyway.
    const auto key =
        c.thread ? store::TimelineKey::thread(room_, root) : store::TimelineKey::main(room_);
    EXPECT_FALSE(core_->read_model()->read([&](const store::ReadModel& m) {
      return m.pending_reads.contains(key);
    })) << "the pending mark was cancelled";
    EXPECT_EQ(unread_count(), 2u) << "nothing was cleared";
  }
}

// A room read up to its latest event sends no receipt but clears its unread flag: a flag the
// homeserver refuses to clear fails the mark as a refused receipt does.
TEST_F(ReceiptInFlightTest, ARefusedUnreadFlagFailsTheMarkAndCancelsIt) {
  open_room_with_unread(2);
  // Sends the receipt now, so that the later mark has nothing left to do but clear the flag.
  ASSERT_TRUE(run(mark_room_timeline_as_read(*core_, room_)));
  ASSERT_TRUE(run(client_->set_room_account_data(*mxc::RoomId::parse(room_), "m.marked_unread",
                                                 Value::object({{"unread", Value(true)}}))));
  // Brings back both the own receipt and the unread flag. Without the receipt the next mark would
  // send another one; without the flag it would have nothing to clear.
  auto failed = matrix_core::testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  // The count is set to 1 after the successful mark, so that the check at the end can tell a count
  // left alone from a cleared one.
  store::AccountStateTestAccess::write(
      *core_->read_model(), [&](store::ReadModel& m) { m.rooms[room_].unread_count = 1; });
  hs_->clear_requests();
  const std::string flag_path = "/_matrix/client/v3/user/.*/rooms/.*/account_data/m.marked_unread";
  hs_->fail_with_error("PUT", flag_path, 500, "M_UNKNOWN", "flag store down");
  // The failure comes from the flag alone, yet it carries the same prefix as a refused receipt, so
  // a caller handles both alike.
  auto marked = run(mark_room_timeline_as_read(*core_, room_));
  ASSERT_FALSE(marked);
  EXPECT_TRUE(hs_->requests_to("POST", kReceipt).empty()) << "the receipt already covers it";
  EXPECT_EQ(marked.error().kind(), CoreError::Kind::Matrix);
  EXPECT_TRUE(marked.error().text().starts_with("mark room timeline read: "))
      << marked.error().text();
  EXPECT_FALSE(pending_read()) << "the pending mark was cancelled";
  EXPECT_EQ(unread_count(), 1u) << "nothing was cleared";
}

// Dropping the room's mention marker at the end of a mark is the call's answer; it announces
// nothing by itself.
TEST_F(UiFacadeTest, DroppingAMentionMarkerAnnouncesNothing) {
  const std::string latest = bob_says("@alice look");
  sync_and_sign_in();
  // This first mark and the sync after it settle the room: the own receipt is known, and the next
  // mark has nothing to send.
  ASSERT_TRUE(run(mark_room_and_threads_as_read(*core_, room_)));
  auto failed = matrix_core::testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  // What a mark announces when nothing is left to read.
  sink_->clear();
  auto settled = run(mark_room_and_threads_as_read(*core_, room_));
  ASSERT_TRUE(settled) << settled.error().display();
  // Even a mark with nothing to do may announce something. Its lines are kept as the measure, so
  // the check at the end compares with them and not with silence.
  const auto baseline = sink_->lines();
  UnreadMentionMarker marker;
  marker.room_id = room_;
  marker.event_id = latest;
  // Later than the watermark the marks above left (their read time).
  marker.origin_server_ts = std::int64_t{1} << 50;
  // In a thread the room does not list as unread: only the room's watermark drops it.
  marker.thread_root_event_id = "$elsewhere";
  // True means that the marker was taken in. Without this the mark below would have nothing to
  // drop.
  ASSERT_TRUE(core_->read_model()->apply_unread_mentions(room_, {marker}));
  sink_->clear();
  auto marked = run(mark_room_and_threads_as_read(*core_, room_));
  ASSERT_TRUE(marked) << marked.error().display();
  // The answer is true although nothing new had to be read, because a dropped marker counts as a
  // change.
  EXPECT_TRUE(*marked) << "the marker was dropped";
  EXPECT_TRUE(core_->read_model()->unread_mention_markers().empty());
  // The lines must equal those of the settled mark, in order and number: one more would be an
  // announcement for the marker.
  EXPECT_EQ(sink_->lines(), baseline) << ::testing::PrintToString(baseline);
}

TEST_F(UiFacadeTest, AThreadIsMarkedReadWithAReceiptInThatThread) {
  const std::string root = bob_says("a thread root");
  // The reply's id is kept because the thread's pending read is checked against it below.
  auto reply = hs_->send_event(
      "@bob:localhost", room_, "m.room.message",
      Value::object({{"msgtype", Value("m.text")},
                     {"body", Value("a reply")},
                     {"m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                     {"event_id", Value(root)}})}}));
  ASSERT_TRUE(reply) << reply.error();
  sync_and_sign_in();
  hs_->clear_requests();
  // Neither the main timeline nor the thread has been opened, so marking may not depend on a
  // rendered timeline.
  auto marked = run(mark_thread_timeline_as_read(*core_, room_, root));
  ASSERT_TRUE(marked) << marked.error().display();
  EXPECT_TRUE(*marked);
  auto receipts = hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/receipt/m.read/.*");
  ASSERT_EQ(receipts.size(), 1u);
  // The thread's receipt is recognised by its body, which names the root; its path has the same
  // form as that of the main timeline's.
  EXPECT_NE(receipts[0].body.find(root), std::string::npos) << receipts[0].body;
  EXPECT_FALSE(core_->read_model()->read([&](const store::ReadModel& m) {
    return m.pending_read_is_current(store::TimelineKey::thread(room_, root), *reply);
  }));
  auto bad = run(mark_thread_timeline_as_read(*core_, room_, "not-an-event"));
  EXPECT_FALSE(bad);
}

// A room marked unread loses the mark once it is read, from the main timeline or from a thread;
// the mark is read from the client's store, and written only while it is set.
TEST_F(UiFacadeTest, ReadingARoomClearsItsUnreadMarkOnlyWhenItIsSet) {
  const std::string root = bob_says("a thread root");
  ASSERT_TRUE(hs_->send_event(
      "@bob:localhost", room_, "m.room.message",
      Value::object({{"msgtype", Value("m.text")},
                     {"body", Value("a reply")},
                     {"m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                     {"event_id", Value(root)}})}})));
  const auto room_id = *mxc::RoomId::parse(room_);
  // Sets the flag on the server only; the client's store learns of it from the next sync.
  auto mark_unread = [&] {
    ASSERT_TRUE(run(client_->set_room_account_data(room_id, "m.marked_unread",
                                                   Value::object({{"unread", Value(true)}}))));
  };
  const std::string flag_path = "/_matrix/client/v3/user/.*/rooms/.*/account_data/m.marked_unread";
  // Exactly one write, and one that sets the flag to false. A second write or a repeated true
  // would fail.
  auto cleared = [&] {
    auto puts = hs_->requests_to("PUT", flag_path);
    return puts.size() == 1 && puts[0].body.find("false") != std::string::npos;
  };
  sync_and_sign_in();

  struct Case {
    std::string name;
    bool thread;
    bool marked;
    bool receipt;  // one is sent
  };
  // The order matters, since each case starts from what the one before it left. The second finds
  // the main timeline read because the first sent its receipt, the third finds the flag cleared by
  // the second, and the fifth finds the thread read by the fourth.
  const Case cases[] = {
      {"main timeline with a receipt", false, true, true},
      {"main timeline already read", false, true, false},
      {"main timeline not marked", false, false, false},
      {"thread with a receipt", true, true, true},
      {"thread already read", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only a main timeline case needs a fresh message. The thread's reply from the beginning is
    // still unread when its turn comes, because receipts for the main timeline leave threads
    // alone.
    if (c.receipt && !c.thread) bob_says("more for " + c.name);
    if (c.marked) mark_unread();
    // Puts the message and the flag into the client's store, which the mark reads instead of
    // asking the server.
    auto failed = matrix_core::testing::sync_now(rt_, *client_);
    ASSERT_FALSE(failed) << *failed;
    hs_->clear_requests();
    auto marked = c.thread ? run(mark_thread_timeline_as_read(*core_, room_, root))
                           : run(mark_room_timeline_as_read(*core_, room_));
    ASSERT_TRUE(marked) << marked.error().display();
    EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/receipt/.*").size(),
              c.receipt ? 1u : 0u);
    // The write is wanted, a read is not: asking for the flag would cost a request for each room
    // that is read.
    EXPECT_TRUE(hs_->requests_to("GET", flag_path).empty()) << "the stored flag is used";
    if (c.marked) {
      EXPECT_TRUE(cleared());
    } else {
      EXPECT_TRUE(hs_->requests_to("PUT", flag_path).empty());
    }
    // Brings the receipt and the cleared flag back, so that the next case starts from them.
    failed = matrix_core::testing::sync_now(rt_, *client_);
    ASSERT_FALSE(failed) << *failed;
  }
}

TEST_F(UiFacadeTest, TheEventSourceHoldsEditsAndEachMergedEventOnce) {
  const std::string first = bob_says("one");
  // An edit is an event of its own that points at the first message. The source has to show it
  // with that message and not as a separate entry.
  ASSERT_TRUE(hs_->send_event(
      "@bob:localhost", room_, "m.room.message",
      Value::object({{"msgtype", Value("m.text")},
                     {"body", Value("* one, edited")},
                     {"m.new_content", Value::object({{"msgtype", Value("m.text")},
                                                      {"body", Value("one, edited")}})},
                     {"m.relates_to", Value::object({{"rel_type", Value("m.replace")},
                                                     {"event_id", Value(first)}})}})));
  const std::string second = bob_says("two");
  sync_and_sign_in();

  // Of the ids second, first, second, only one entry remains: the main event is left out of its
  // own merged list, and the repeated id counts once.
  auto answer = run(load_event_source(*core_, room_, first, {second, first, second}));
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(answer->main.replace_events.size(), 1u);
  ASSERT_EQ(answer->merged.size(), 1u);
  EXPECT_TRUE(answer->merged[0].replace_events.empty());
  // Checks the text form too: the main event stands under `event` in the JSON.
  auto json = base::json::parse(event_source_answer_json(*answer));
  ASSERT_TRUE(json);
  EXPECT_EQ(*json->find("event")->find("event_id")->as_string(), first);

  // One malformed id fails the whole call, and the error quotes it, although the other merged id
  // is good.
  auto bad = run(load_event_source(*core_, room_, first, {second, "not-an-id"}));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().display().starts_with("invalid argument: merged event id not-an-id: "))
      << bad.error().display();
  // An alias is refused as malformed because it starts with `#`; the well-formed id after it is
  // merely unknown and gets the other kind of error.
  auto room = run(load_event_source(*core_, "#alias:localhost", first, {}));
  EXPECT_TRUE(room.error().display().starts_with("invalid argument: room id: "));
  auto unknown = run(load_event_source(*core_, "!unknown:localhost", first, {}));
  EXPECT_EQ(unknown.error().kind(), CoreError::Kind::RoomNotFound);
}

TEST_F(UiFacadeTest, TheSourceOfAnEventTheKeysDoNotOpenIsTheEventAsReceived) {
  // Megolm ciphertext of a session alice never received a key for.
  auto sealed = [](const std::string& ciphertext, Value relation) {
    Value content = Value::object({{"algorithm", Value("m.megolm.v1.aes-sha2")},
                                   {"sender_key", Value("c2VuZGVyIGtleSBvZiBib2I")},
                                   {"device_id", Value("BOBDEVICE")},
                                   {"session_id", Value("bm8gc3VjaCBzZXNzaW9u")},
                                   {"ciphertext", Value(ciphertext)}});
    // The relation is placed beside the ciphertext and not inside it, so an edit can be matched to
    // its event without the key. A null relation makes a plain message.
    if (!relation.is_null()) content.set("m.relates_to", std::move(relation));
    return content;
  };
  auto sent = hs_->send_event("@bob:localhost", room_, "m.room.encrypted",
                              sealed("QXdBZ0FBQUFBQUFBQQ", Value()));
  ASSERT_TRUE(sent) << sent.error();
  ASSERT_TRUE(hs_->send_event(
      "@bob:localhost", room_, "m.room.encrypted",
      sealed("RWRpdEVkaXRFZGl0",
             Value::object({{"rel_type", Value("m.replace")}, {"event_id", Value(*sent)}}))));
  sync_and_sign_in();

  auto answer = run(load_event_source(*core_, room_, *sent, {}));
  ASSERT_TRUE(answer) << answer.error().display();
  // Missing parts give an empty string, so an event without ciphertext fails the comparison
  // instead of dereferencing null.
  auto ciphertext = [](const Value& event) {
    const Value* content = event.find("content");
    const Value* text = content ? content->find("ciphertext") : nullptr;
    return text && text->as_string() ? text->as_string()->str() : std::string();
  };
  // The type is still the encrypted one, so the source is the received event and not a placeholder
  // for the text that could not be read.
  EXPECT_EQ(*answer->main.event.find("type")->as_string(), "m.room.encrypted");
  EXPECT_EQ(*answer->main.event.find("event_id")->as_string(), *sent);
  EXPECT_EQ(ciphertext(answer->main.event), "QXdBZ0FBQUFBQUFBQQ");
  // The edit is found although neither event can be decrypted, which works only through the
  // readable relation.
  ASSERT_EQ(answer->main.replace_events.size(), 1u);
  EXPECT_EQ(ciphertext(answer->main.replace_events[0]), "RWRpdEVkaXRFZGl0");
}

TEST_F(UiFacadeTest, ThumbnailsAndAttachmentsAreStoredOnceInsideTheMediaStore) {
  const std::string uri = upload("\x89PNG-picture-bytes", "image/png");
  sync_and_sign_in();
  // The store's directory may not exist before anything is stored, and `canonical` would throw
  // then; the weak form resolves as much of the path as there is.
  const auto root = std::filesystem::weakly_canonical(data_ / "media-store");
  // The path is resolved before it is compared, so `..` parts or links in it cannot pass for a
  // place under the root.
  auto inside = [&](const std::string& path) {
    auto file = std::filesystem::canonical(path);
    return file.string().starts_with(root.string() + "/");
  };

  // The file name tries to climb out of the store with `../../`; the path returned must still lie
  // inside it.
  DownloadMessageThumbnailRequest thumb{.room_id = room_,
                                        .mxc_uri = uri,
                                        .created_at_ms = 1700000000000,
                                        .mimetype = "image/png",
                                        .filename = "../../escape.png",
                                        .width = 320,
                                        .height = 240};
  auto stored = run(download_message_thumbnail(*core_, thumb));
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_TRUE(inside(*stored)) << *stored;
  hs_->clear_requests();
  // A stored thumbnail is answered without the client, even for a room it does not know.
  thumb.room_id = "!gone:localhost";
  // `value_or` turns a failure into an empty path, which cannot equal the stored one.
  EXPECT_EQ(run(download_message_thumbnail(*core_, thumb)).value_or(""), *stored);
  EXPECT_TRUE(hs_->requests().empty());

  // The same kind of climbing name for a full attachment, which is stored by a call of its own and
  // so has to be checked separately.
  DownloadMessageMediaRequest file{.room_id = room_,
                                   .mxc_uri = uri,
                                   .created_at_ms = 1700000000000,
                                   .mimetype = "image/png",
                                   .filename = "../../../escape.sh",
                                   .encrypted_file = std::nullopt};
  auto attachment = run(download_message_media(*core_, file));
  ASSERT_TRUE(attachment) << attachment.error().display();
  EXPECT_TRUE(inside(*attachment)) << *attachment;
  // Asking again gives the same path, so the attachment is not stored a second time under another
  // name.
  EXPECT_EQ(run(download_message_media(*core_, file)).value_or(""), *attachment);
}

TEST_F(UiFacadeTest, HostileOrMalformedMediaRequestsAreRefused) {
  sync_and_sign_in();
  struct Case {
    std::string uri;
    std::uint32_t width;
    std::string error_prefix;
  };
  // The first case has a width of 0 as well, but the source is what gets reported, so it is
  // checked before the width. The last two have a width and fail on the URI: one climbs with plain
  // `..`, the other hides its slashes as `%2F`.
  for (const auto& c : {
           Case{"MXC://localhost/abc", 0, "invalid argument: message thumbnail source must be"},
           Case{"mxc://localhost/abc", 0, "invalid argument: thumbnail width is required"},
           Case{"mxc://localhost/../../etc", 32,
                "matrix error: message thumbnail: invalid media URI"},
           Case{"mxc://localhost/a%2F..%2Fb", 32,
                "matrix error: message thumbnail: invalid media URI"},
       }) {
    DownloadMessageThumbnailRequest r{.room_id = room_,
                                      .mxc_uri = c.uri,
                                      .created_at_ms = 0,
                                      .mimetype = std::nullopt,
                                      .filename = std::nullopt,
                                      .width = c.width,
                                      .height = 0 + 32};
    auto got = run(download_message_thumbnail(*core_, r));
    ASSERT_FALSE(got) << c.uri;
    EXPECT_TRUE(got.error().display().starts_with(c.error_prefix))
        << c.uri << ": " << got.error().display();
  }
  // The encrypted file names another URI than the request. It carries the `key` field that the
  // next request lacks, so the mismatch is what this one is refused for.
  DownloadMessageMediaRequest mismatched{
      .room_id = room_,
      .mxc_uri = "mxc://localhost/abc",
      .created_at_ms = 0,
      .mimetype = std::nullopt,
      .filename = std::nullopt,
      .encrypted_file = Value::object({{"url", Value("mxc://localhost/other")},
                                       {"key", Value::object({})},
                                       {"iv", Value("x")},
                                       {"hashes", Value::object({})},
                                       {"v", Value("v2")}})};
  EXPECT_EQ(run(download_message_media(*core_, mismatched)).error().display(),
            "invalid argument: encrypted media source does not match mxc uri");
  // Now the URI matches but the other fields are gone, and the error names the first one missing.
  mismatched.encrypted_file = Value::object({{"url", Value("mxc://localhost/abc")}});
  EXPECT_TRUE(run(download_message_media(*core_, mismatched))
                  .error()
                  .display()
                  .starts_with("invalid argument: encrypted media source: missing field `key`"));
  // None of the refused requests reached the server's media paths, so the checks come before the
  // download.
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/.*/media/.*").empty());
  // Nothing was written outside the store, nor anything inside it.
  EXPECT_FALSE(std::filesystem::exists(data_ / "etc"));
  // Even the store's `objects` directory is absent: a refused request leaves no trace on disk.
  EXPECT_FALSE(std::filesystem::exists(data_ / "media-store" / "objects"));
}

}  // namespace
}  // namespace matrix_core::client
