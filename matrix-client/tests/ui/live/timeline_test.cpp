// Timelines of two users in one room on the test homeserver: what one does, the other's live
// timeline shows after its next sync, and every subscriber's copy stays equal to items().
#include <chrono>
#include <memory>

#include "base/runtime/spawn.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/ui/timeline.hpp"
#include "mxc/ui/timeline_item.hpp"
#include "testkit/fault_plan.hpp"

#include "two_users.hpp"

namespace mxc::ui {
namespace {

using base::json::Value;

// One fixture type for the suite in both of its files.
using TimelineTest = fixtures::TwoUsersInARoom;

// Sends one event of each relation to the same message, then checks that a single sync folds them
// into that message's item and that redactions undo them.
TEST_F(TimelineTest, EditsRepliesReactionsAndRedactionsOfOneUserReachTheOthersTimeline) {
  auto timeline = open(alice_);
  ASSERT_TRUE(timeline);
  auto sub = timeline->subscribe();

  std::string hello = send_text(bob_, "hello");
  // The outer body, marked with "* ", is the fallback for clients without edits. The text to show
  // is in m.new_content, which is why "hello there" is expected below without the star.
  auto edit = run(bob_->send_raw(
      testkit::room_id(room_), "m.room.message",
      Value::object(
          {{"msgtype", "m.text"},
           {"body", "* hello there"},
           {"m.new_content", Value::object({{"msgtype", "m.text"}, {"body", "hello there"}})},
           {"m.relates_to", Value::object({{"rel_type", "m.replace"}, {"event_id", hello}})}})));
  ASSERT_TRUE(edit);
  std::string reply =
      send_text(bob_, "in thread", Value::object({{"rel_type", "m.thread"}, {"event_id", hello}}));
  auto reaction = run(bob_->send_raw(
      testkit::room_id(room_), "m.reaction",
      Value::object(
          {{"m.relates_to",
            Value::object({{"rel_type", "m.annotation"}, {"event_id", hello}, {"key", "👍"}})}})));
  ASSERT_TRUE(reaction);
  std::string answer = send_text(
      bob_, "an answer", Value::object({{"m.in_reply_to", Value::object({{"event_id", hello}})}}));
  // All five events arrive together, so the edit, reply and reaction are applied to a message from
  // the same response.
  sync(alice_);
  drain(sub);
  auto items = timeline->items();
  expect_same(sub.initial, items);
  ASSERT_TRUE(find(items, answer));
  EXPECT_EQ(find(items, answer)->in_reply_to, hello);
  const EventItem* msg = find(items, hello);
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->sender, *bob_->user_id());
  // The timeline is alice's, so Bob's message is not her own.
  EXPECT_FALSE(msg->is_own);
  ASSERT_EQ(msg->reactions.size(), 1u);
  EXPECT_EQ(msg->reactions[0].senders[0].event_id, *reaction);
  ASSERT_TRUE(msg->thread_summary);
  EXPECT_EQ(msg->thread_summary->reply_count, 1u);
  EXPECT_EQ(msg->thread_summary->latest_event->event_id, reply);
  EXPECT_FALSE(find(items, reply));  // thread replies stay in their thread
  // Five events give two rows: the edit and the reaction become part of "hello", and the thread
  // reply shows only in its summary.
  EXPECT_EQ(bodies(items), (std::vector<std::string>{"hello there", "an answer"}));
  ASSERT_TRUE(msg->is_edited());
  EXPECT_EQ(*msg->latest_edit_raw->find("event_id")->as_string(), *edit);

  // The reaction is redacted by itself before its message, so both kinds of redaction come in one
  // sync.
  ASSERT_TRUE(run(bob_->redact(testkit::room_id(room_), testkit::event_id(*reaction))));
  ASSERT_TRUE(run(bob_->redact(testkit::room_id(room_), testkit::event_id(hello))));
  sync(alice_);
  drain(sub);
  items = timeline->items();
  expect_same(sub.initial, items);
  // Looked up again, because the former pointer refers to an item of the earlier list.
  msg = find(items, hello);
  ASSERT_TRUE(msg);
  // A redacted message keeps its row and changes kind, so the rows around it do not move.
  EXPECT_EQ(msg->kind, ContentKind::Redacted);
  EXPECT_TRUE(msg->reactions.empty());
  // The two redactions are newer than the answer, but they do not count as the timeline's latest
  // event.
  EXPECT_EQ(timeline->latest_event_id(), answer);
}

// Of 25 messages the sync delivers the last 5, m20 to m24. The other 20 lie in the gap and must
// come by paging, in order and without repeats.
TEST_F(TimelineTest, BackPaginationFillsTheGapOfALimitedSyncUpToTheStart) {
  auto timeline = open(alice_);
  ASSERT_TRUE(timeline);
  auto sub = timeline->subscribe();
  std::vector<std::string> sent;
  for (int i = 0; i < 25; ++i) {
    sent.push_back("m" + std::to_string(i));
    send_text(bob_, sent.back());
  }
  sync(alice_, 5);
  EXPECT_EQ(bodies(timeline->items()), (std::vector<std::string>(sent.end() - 5, sent.end())));
  // Pages of 7 do not divide the 20 missing messages evenly, so the seams between pages fall in
  // varied places.
  EXPECT_TRUE(page_to_start(*timeline, 7));
  EXPECT_TRUE(timeline->start_reached());
  EXPECT_EQ(bodies(timeline->items()), sent);
  auto items = timeline->items();
  // The start is shown as a virtual item in front of the first event, and subscribers must receive
  // it too.
  EXPECT_EQ(items->front()->as_virtual()->kind, VirtualItemKind::TimelineStart);
  drain(sub);
  expect_same(sub.initial, items);
  // Once at the start, nothing more is asked for.
  hs_->clear_requests();
  // The answer is still true, meaning that the start is reached, but it comes without a request.
  EXPECT_TRUE(*run(timeline->paginate_backwards(7)));
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/messages").empty());
}

// Follows one reaction through both clicks, checking before and after each sync, since the
// timeline must neither wait for the echo nor be upset by it.
TEST_F(TimelineTest, AReactionToggledOnShowsAtOnceAndToggledOffIsRedacted) {
  std::string hello = send_text(bob_, "hello");
  sync(alice_);
  auto timeline = open(alice_);
  ASSERT_TRUE(timeline);
  ASSERT_TRUE(run(timeline->paginate_backwards(20)));
  ASSERT_TRUE(run(timeline->toggle_reaction(hello, "🎉")));
  const EventItem* msg = find(timeline->items(), hello);
  ASSERT_EQ(msg->reactions.size(), 1u);
  // No sync has run since the click, so this entry comes from the toggle itself.
  EXPECT_EQ(msg->reactions[0].senders[0].sender, *alice_->user_id());
  // The toggle has finished, so the id the server gave the reaction is already known. Taking the
  // reaction back needs an event to redact.
  ASSERT_TRUE(msg->reactions[0].senders[0].event_id);
  sync(alice_);
  msg = find(timeline->items(), hello);
  ASSERT_EQ(msg->reactions.size(), 1u);
  // The echo from sync must merge with the entry already shown. Otherwise alice would be listed
  // twice under one key.
  ASSERT_EQ(msg->reactions[0].senders.size(), 1u);

  // The same key from the same user is now a removal.
  ASSERT_TRUE(run(timeline->toggle_reaction(hello, "🎉")));
  EXPECT_TRUE(find(timeline->items(), hello)->reactions.empty());
  sync(alice_);
  // The sync after the removal must not bring the reaction back.
  EXPECT_TRUE(find(timeline->items(), hello)->reactions.empty());
  // Bob's client has no knowledge of alice's clicks, so it shows what the server really holds.
  sync(bob_);
  auto bobs = open(bob_);
  ASSERT_TRUE(run(bobs->paginate_backwards(50)));
  EXPECT_TRUE(find(bobs->items(), hello)->reactions.empty());

  // A reaction needs a message in the timeline to attach to, so an id that is not there is refused
  // as invalid input.
  auto missing = run(timeline->toggle_reaction("$nope", "🎉"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::InvalidInput);
}

// The remote echo of a reaction comes by sync before the answer to its send: the reaction stays,
// unless the user clicked it again meanwhile, which takes it back (hidden at once, then redacted).
TEST_F(TimelineTest, AReactionWhoseEchoComesBeforeTheSendsAnswerIsTakenBackOnlyByAnotherClick) {
  std::string hello = send_text(bob_, "hello");
  sync(alice_);
  auto timeline = open(alice_);
  ASSERT_TRUE(timeline);
  ASSERT_TRUE(run(timeline->paginate_backwards(20)));
  const std::string send_path = "/_matrix/client/v3/rooms/.*/send/m.reaction/.*";
  const std::string redact_path = "/_matrix/client/v3/rooms/.*/redact/.*";
  // Reads the list anew at each call, so the same check works before the echo, after the answer
  // and after a further sync.
  auto keys_of = [&] {
    std::vector<std::string> keys;
    for (const auto& g : find(timeline->items(), hello)->reactions) keys.push_back(g.key);
    return keys;
  };
  struct Case {
    std::string key;
    bool clicked_again;
    // The keys expected on the message at every check of the case, with those left by the case
    // before.
    std::vector<std::string> shown;
  };
  // The cases share one message. The first leaves 🎉 in place, so the second, whose 👀 is taken
  // back, also expects just 🎉.
  for (const Case& c : {Case{"🎉", false, {"🎉"}}, Case{"👀", true, {"🎉"}}}) {
    SCOPED_TRACE(c.key);
    hs_->clear_requests();
    auto release = std::make_shared<testkit::StopSignal>();
    // The send is kept waiting at the server until release is raised, which fixes the order of
    // echo and answer instead of leaving it to timing.
    hs_->fail("PUT", send_path, testkit::Fault::hold_until(release));
    // Run as a task of its own: waiting for the toggle here would block, since it cannot finish
    // before the release further down.
    auto toggling = base::spawn(rt_, timeline->toggle_reaction(hello, c.key));
    // Goes on only when the request is at the server, so a second click really falls while the
    // first send is under way.
    ASSERT_TRUE(hs_->wait_for_requests("PUT", send_path, 1, std::chrono::seconds(10)));
    if (c.clicked_again) {
      // This click returns while the send is still held. There is no answered event id to redact
      // yet, so it can only record that the reaction is to go.
      ASSERT_TRUE(run(timeline->toggle_reaction(hello, c.key)));
    }

    // The same request from the same device takes effect while the first is held, which then
    // gets the same answer; the sync brings the echo with its transaction id first.
    auto held = hs_->requests_to("PUT", send_path);
    ASSERT_EQ(held.size(), 1u);
    // The transaction id is the last part of the send path, after the event type. Reusing it makes
    // the server treat the next send as the same request.
    const std::string txn = held[0].path.substr(held[0].path.rfind('/') + 1);
    auto echoed = run(alice_->send_raw(
        testkit::room_id(room_), "m.reaction",
        Value::object(
            {{"m.relates_to",
              Value::object({{"rel_type", "m.annotation"}, {"event_id", hello}, {"key", c.key}})}}),
        txn));
    ASSERT_TRUE(echoed) << echoed.error().full_message();
    sync(alice_);
    // The answer is still held. The echo alone must not remove 🎉, nor bring back 👀 after the
    // second click hid it.
    EXPECT_EQ(keys_of(), c.shown);

    release->raise();
    auto toggled = run(toggling.join());
    // Two results are checked: first that the task ended normally, then that the toggle it ran
    // succeeded.
    ASSERT_TRUE(toggled);
    ASSERT_TRUE(*toggled) << toggled->error().full_message();
    EXPECT_EQ(keys_of(), c.shown);
    // Only the second click may cause a redaction. One in the first case would mean that the early
    // echo was taken for a click.
    EXPECT_EQ(hs_->requests_to("PUT", redact_path).size(), c.clicked_again ? 1u : 0u);
    sync(alice_);
    // The last sync can bring the redaction, and the shown keys must stay as they were.
    EXPECT_EQ(keys_of(), c.shown);
  }
  // What the server holds, as another client reads it.
  sync(bob_);
  auto bobs = open(bob_);
  ASSERT_TRUE(run(bobs->paginate_backwards(50)));
  const EventItem* seen = find(bobs->items(), hello);
  // One key is left on the server: the redaction of 👀 took effect there as well as on alice's
  // screen.
  ASSERT_EQ(seen->reactions.size(), 1u);
  EXPECT_EQ(seen->reactions[0].key, "🎉");
  EXPECT_EQ(seen->reactions[0].senders[0].sender, *alice_->user_id());
}

// Reading is reported once for each newest event, and the fully-read marker is handled apart from
// the read receipt.
TEST_F(TimelineTest, MarkAsReadSendsAMainThreadReceiptForTheNewestEventOnce) {
  std::string hello = send_text(bob_, "hello");
  auto timeline = open(alice_);
  ASSERT_TRUE(timeline);
  sync(alice_);
  ASSERT_EQ(timeline->latest_event_id(), hello);
  // From here on the record is not cleared again, so the second count covers both calls.
  hs_->clear_requests();
  ASSERT_TRUE(run(timeline->mark_as_read()));
  auto receipts = hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/receipt/m.read/.*");
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_NE(receipts[0].body.find("\"thread_id\":\"main\""), std::string::npos) << receipts[0].body;
  // Brings alice's own receipt back to her client, where it is then found under the thread "main".
  sync(alice_);
  auto own = alice_->room(testkit::room_id(room_))->own_receipt("m.read", "main");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->event_id, hello);
  ASSERT_TRUE(run(timeline->mark_as_read()));
  // Still one in total: the newest event has not changed, so the second call sends nothing.
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/receipt/m.read/.*").size(), 1u);

  // The event already has a read receipt, but that must not stop this marker, which is kept in the
  // room's account data.
  ASSERT_TRUE(run(timeline->mark_as_read(ReceiptType::FullyRead)));
  auto marker = run(alice_->room_account_data(testkit::room_id(room_), "m.fully_read"));
  // The read can succeed and still find no such entry, so both levels are checked before the
  // content is used.
  ASSERT_TRUE(marker && *marker);
  EXPECT_EQ(*(*marker)->find("event_id")->as_string(), hello);
}

// Servers with and without threaded receipts.
struct ReceiptServer {
  const char* name;
  std::vector<std::string> versions;
  std::map<std::string, bool> unstable_features;
  // What the test expects of the client. It is not part of the server's options, which take only
  // the versions and features.
  bool threaded;
  // Alice's unread count of the room once she has read the thread: a server without thread
  // counts counts the thread's reply in the room's.
  std::uint64_t unread_after_thread;
  // GoogleTest prints the parameter through this, so a failure names the server instead of dumping
  // bytes.
  friend void PrintTo(const ReceiptServer& s, std::ostream* os) { *os << s.name; }
};

class ReceiptsTest : public fixtures::TwoUsersInARoom,
                     public ::testing::WithParamInterface<ReceiptServer> {
 protected:
  // Each case starts its homeserver with the versions and feature flags of its parameter, and the
  // client must work out from those which receipts it may send.
  testkit::HomeserverOptions server_options() const override {
    testkit::HomeserverOptions o;
    o.versions = GetParam().versions;
    o.unstable_features = GetParam().unstable_features;
    return o;
  }
  // The timeline marked read, a sync, and marked read again: the receipts sent, and what the
  // two markings answered.
  std::vector<testkit::RecordedRequest> read_twice(Timeline& timeline,
                                                   std::vector<ReadMarking>* told = nullptr) {
    // Limits the returned receipts to those of the two markings below.
    hs_->clear_requests();
    auto first = run(timeline.mark_as_read());
    EXPECT_TRUE(first);
    // The sync in between can bring the first receipt back, so the second marking is decided on
    // synced state.
    sync(alice_);
    auto second = run(timeline.mark_as_read());
    EXPECT_TRUE(second);
    // Written only when both calls succeeded, so the caller's vector stays empty after a failure.
    if (told && first && second) *told = {*first, *second};
    return hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/receipt/m.read/.*");
  }
  static std::optional<std::string> thread_id_of(const testkit::RecordedRequest& r) {
    auto body = base::json::parse(r.body);
    const Value* id = body ? body->find("thread_id") : nullptr;
    // No thread_id, one that is not a string and a body that is not JSON all give nullopt, which
    // the test reads as a receipt for the whole room.
    if (id == nullptr || !id->as_string()) return std::nullopt;
    return *id->as_string();
  }
};

// Reads the thread first and the main timeline second. The order matters: a receipt for the whole
// room sent too early would mark "hello" and the root read before their turn.
TEST_P(ReceiptsTest, ReadingAThreadLeavesTheMainTimelineUnreadAndEachReceiptGoesOnce) {
  const ReceiptServer& server = GetParam();
  send_text(bob_, "hello");
  std::string root = send_text(bob_, "root");
  std::string reply =
      send_text(bob_, "reply", Value::object({{"rel_type", "m.thread"}, {"event_id", root}}));
  sync(alice_);
  auto thread = open(alice_, TimelineFocus::thread(root));
  ASSERT_TRUE(thread);
  ASSERT_EQ(thread->latest_event_id(), reply);
  std::vector<ReadMarking> told;
  auto sent = read_twice(*thread, &told);
  // A server without threaded receipts gets none for the thread, since it could only take one for
  // the whole room.
  ASSERT_EQ(sent.size(), server.threaded ? 1u : 0u);
  if (server.threaded) {
    EXPECT_EQ(thread_id_of(sent[0]), root);
    EXPECT_EQ(told, (std::vector<ReadMarking>{ReadMarking::Sent, ReadMarking::AlreadyRead}));
  } else {
    // Nothing was sent, and the caller is told so rather than that it went.
    EXPECT_EQ(told, (std::vector<ReadMarking>{ReadMarking::Unsupported, ReadMarking::Unsupported}));
  }
  auto room = alice_->room(testkit::room_id(room_));
  ASSERT_TRUE(room);
  // Nothing the server keeps for the whole room: "hello" and the root are still unread.
  EXPECT_FALSE(room->own_receipt("m.read", ""));
  // With thread counts "hello" and the root remain, which is 2. Without them the reply is counted
  // in the room too, which is 3.
  EXPECT_EQ(room->unread.notification_count, server.unread_after_thread);

  // The main timeline's receipt: for the main timeline where the server has threaded receipts,
  // for the room elsewhere; once.
  auto live = open(alice_);
  ASSERT_TRUE(live);
  // The reply is newer but belongs to the thread, so the newest event of the main timeline is the
  // root.
  ASSERT_EQ(live->latest_event_id(), root);
  sent = read_twice(*live);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(thread_id_of(sent[0]),
            server.threaded ? std::optional<std::string>("main") : std::nullopt);
  room = alice_->room(testkit::room_id(room_));
  // The receipt is looked up under the same scope it was sent for.
  auto own = room->own_receipt("m.read", server.threaded ? "main" : "");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->event_id, root);
}

// The three v1.2 cases differ only in the feature flag: absent, false and true. The first two
// expect the same behaviour, and the last behaves like a current server, so the flag's value
// counts and not just its presence. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Servers, ReceiptsTest,
    ::testing::Values(ReceiptServer{"Current", testkit::default_matrix_versions(), {}, true, 2},
                      ReceiptServer{
                          "Version1_2", testkit::matrix_versions_through("v1.2"), {}, false, 3},
                      ReceiptServer{"Version1_2WithTheFeatureOff",
                                    testkit::matrix_versions_through("v1.2"),
                                    {{"org.matrix.msc3771", false}},
                                    false,
                                    3},
                      ReceiptServer{"Version1_2WithThreadedReceipts",
                                    testkit::matrix_versions_through("v1.2"),
                                    {{"org.matrix.msc3771", true}},
                                    true,
                                    2}),
    [](const ::testing::TestParamInfo<ReceiptServer>& info) { return info.param.name; });

TEST_F(TimelineTest, AThreadTimelineShowsItsRootAndRepliesAndAnEventTimelinePagesBothWays) {
  std::string root = send_text(bob_, "root");
  Value in_thread = Value::object({{"rel_type", "m.thread"}, {"event_id", root}});
  // Collects what the main timeline should show. The replies are left out, and the root belongs to
  // both views.
  std::vector<std::string> main = {"root"};
  // Replies and main messages alternate, so each view has to pick its own events out of a mixed
  // history.
  for (int i = 0; i < 3; ++i) {
    send_text(bob_, "reply " + std::to_string(i), in_thread);
    main.push_back("main " + std::to_string(i));
    send_text(bob_, main.back());
  }
  sync(alice_);
  auto thread = open(alice_, TimelineFocus::thread(root));
  ASSERT_TRUE(thread);
  // The thread is short enough for its opening to reach the root, with no paging by the caller.
  EXPECT_TRUE(thread->start_reached());
  EXPECT_EQ(bodies(thread->items()),
            (std::vector<std::string>{"root", "reply 0", "reply 1", "reply 2"}));
  auto sub = thread->subscribe();
  send_text(bob_, "reply 3", in_thread);
  // Arrives in the same sync as the reply and must stay out of the thread.
  send_text(bob_, "not in the thread");
  sync(alice_);
  drain(sub);
  expect_same(sub.initial, thread->items());
  EXPECT_EQ(bodies(thread->items()).back(), "reply 3");
  // The root and four replies.
  EXPECT_EQ(bodies(thread->items()).size(), 5u);

  // Around "main 1": a few events each way, then both ends.
  std::string target;
  auto live = open(alice_);
  ASSERT_TRUE(run(live->paginate_backwards(100)));
  for (const auto& i : *live->items()) {
    const EventItem* e = i->as_event();
    // Virtual items give a null event, so the pointer is tested before the kind and body are read.
    if (e && e->kind == ContentKind::Message && body(*e) == "main 1") target = *e->event_id;
  }
  ASSERT_FALSE(target.empty());
  auto focused =
      run(Timeline::build(alice_, testkit::room_id(room_), TimelineFocus::event(target), {2}));
  ASSERT_TRUE(focused) << focused.error().full_message();
  auto fsub = (*focused)->subscribe();
  // Forwards first until the newest event, then backwards below. Each loop has its own limit, so a
  // flag that never turns true fails a check afterwards instead of hanging.
  for (int i = 0; i < 10 && !(*focused)->end_reached(); ++i) {
    ASSERT_TRUE(run((*focused)->paginate_forwards(2)));
  }
  for (int i = 0; i < 10 && !(*focused)->start_reached(); ++i) {
    ASSERT_TRUE(run((*focused)->paginate_backwards(2)));
  }
  EXPECT_TRUE((*focused)->end_reached());
  EXPECT_TRUE((*focused)->start_reached());
  // Added only now because the message was sent after the others. The focused timeline reaches it
  // by paging forwards.
  main.push_back("not in the thread");
  // Equal to the main messages alone, so neither direction of paging let a thread reply in.
  EXPECT_EQ(bodies((*focused)->items()), main);
  // Pages were added at both ends, and the subscriber's copy must have placed them the same way.
  drain(fsub);
  expect_same(fsub.initial, (*focused)->items());
}

}  // namespace
}  // namespace mxc::ui
