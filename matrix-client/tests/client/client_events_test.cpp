/*
 * Checks how events read from the server end up in the client's cache and when the cache answers
 * in its place. Messages, context, relations and threads are read first, then looked up again;
 * request counts and `from_cache` tell the two sources apart. The last test restarts the client on
 * its stored timeline and fills the gap in it page by page. Pages from `messages` run newest first
 * when read backwards, while those from `paginate_backwards` run oldest first.
 */
#include "client_events_fixture.hpp"
#include "mxc/api/events.hpp"
#include "mxc/store/event_cache.hpp"

namespace mxc {
namespace client_events_testing {

TEST_F(ClientEventsTest, ReadsMessagesContextRelationsAndThreadsAndCachesThem) {
  std::string root = send(*alice_, text("root"));
  std::string reply = send(*bob_, text("in thread", rel("m.thread", root)));
  std::string edit = send(*alice_, [&] {
    // An edit carries a fallback body for clients that don't know edits, and the real text in
    // m.new_content.
    Value c = text("* root v2", rel("m.replace", root));
    c.set("m.new_content", text("root v2"));
    return c;
  }());
  std::string later = send(*alice_, text("later"));

  MessagesOptions back;
  // Four messages were sent, so a page of three going back stops before the root and has an end
  // token to go on from.
  back.limit = 3;
  back.filter = Value::object({{"types", Value::array({"m.room.message"})}});
  auto page = run(bob_->messages(room_id_, back));
  ASSERT_TRUE(page) << page.error().full_message();
  EXPECT_EQ(ids(page->chunk), (Ids{later, edit, reply}));
  ASSERT_TRUE(page->end);
  MessagesOptions forward;
  forward.dir = api::Direction::Forward;
  // Reading forward from where the backward page ended gives the same three events in the opposite
  // order.
  forward.from = page->end;
  auto ahead = run(bob_->messages(room_id_, forward));
  ASSERT_TRUE(ahead);
  EXPECT_EQ(ids(ahead->chunk), (Ids{reply, edit, later}));

  // The limit of 2 is shared between both sides: one event before the reply and one after it.
  auto ctx = run(bob_->context(room_id_, event_id(reply), 2));
  ASSERT_TRUE(ctx) << ctx.error().full_message();
  ASSERT_TRUE(ctx->event);
  EXPECT_EQ(ctx->event->event_id(), reply);
  EXPECT_EQ(ids(ctx->events_before), (Ids{root}));
  EXPECT_EQ(ids(ctx->events_after), (Ids{edit}));

  RelationsOptions edits;
  edits.rel_type = "m.replace";
  auto rels = run(bob_->relations(room_id_, event_id(root), edits));
  ASSERT_TRUE(rels) << rels.error().full_message();
  EXPECT_EQ(ids(rels->chunk), (Ids{edit}));
  RelationsOptions bad;
  // An event type without a relation type is refused, because in the relations path the event type
  // can only follow a relation type.
  bad.event_type = "m.room.message";
  auto refused = run(bob_->relations(room_id_, event_id(root), bad));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidInput);

  auto threads = run(bob_->threads(room_id_));
  ASSERT_TRUE(threads) << threads.error().full_message();
  EXPECT_EQ(ids(threads->chunk), (Ids{root}));
  ThreadsOptions mine;
  // Alice took part by writing the root; the reply is Bob's.
  mine.include = ThreadListInclude::Participated;
  auto alices = run(alice_->threads(room_id_, mine));
  ASSERT_TRUE(alices);
  EXPECT_EQ(ids(alices->chunk), (Ids{root}));
  // A server before version 1.4: the roots come from /messages.
  hs_->set_versions({"v1.1", "v1.2", "v1.3"});
  // Built after the versions change, so this client has never seen the newer list.
  auto older = build("bob-second-device");
  ASSERT_TRUE(run(older->login_password("bob", "pw-b")));
  // Bob's first device already asked the threads endpoint, so the log is emptied before checking
  // that this one does not.
  hs_->clear_requests();
  auto scanned = run(older->threads(room_id_));
  ASSERT_TRUE(scanned) << scanned.error().full_message();
  EXPECT_EQ(ids(scanned->chunk), (Ids{root}));
  EXPECT_FALSE(scanned->next_batch);
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v1/rooms/.*/threads").empty());

  // Everything Bob read is in his cache, found by id with its relations.
  auto cached = bob_->event_cache()->find_event(room_id_.str(), later);
  ASSERT_TRUE(cached && *cached);
  // The edit came in with the pages read above, so both it and the root are found without a fetch.
  auto loaded = run(bob_->load_event(room_id_, event_id(root), {"m.replace"}));
  ASSERT_TRUE(loaded) << loaded.error().full_message();
  EXPECT_TRUE(loaded->from_cache);
  EXPECT_EQ(ids(loaded->related), (Ids{edit}));
}

TEST_F(ClientEventsTest, AFetchedPageLeavesOutOnlyTheEventsPastTheSizeLimit) {
  std::string before = send(*alice_, text("before"));
  // Relayed past the limit, as a federated server might.
  auto huge = hs_->send_event("@alice:localhost", room_id_.str(), "m.room.message",
                              text(std::string(70'000, 'h')));
  ASSERT_TRUE(huge) << huge.error();
  std::string fits = send(*alice_, text(std::string(64'000, 'f')));
  std::string after = send(*alice_, text("after"));
  MessagesOptions back;
  // Four covers all the messages sent, so the oversized one takes a place in the page and three
  // come back. The event behind it must still be read.
  back.limit = 4;
  auto page = run(bob_->messages(room_id_, back));
  ASSERT_TRUE(page) << page.error().full_message();
  EXPECT_EQ(ids(page->chunk), (Ids{after, fits, before}));
  // The filter keeps the room's state events out, so the lists hold messages alone.
  auto ctx = run(bob_->context(room_id_, event_id(fits), 6,
                               Value::object({{"types", Value::array({"m.room.message"})}})));
  ASSERT_TRUE(ctx) << ctx.error().full_message();
  EXPECT_EQ(ids(ctx->events_before), (Ids{before}));
  EXPECT_EQ(ids(ctx->events_after), (Ids{after}));
}

TEST_F(ClientEventsTest, LoadsAnEventFromTheServerOnceThenFromTheCache) {
  std::string root = send(*alice_, text("root"));
  std::string like = send(*bob_,
                          Value::object({{"m.relates_to",
                                          [&] {
                                            Value r = rel("m.annotation", root);
                                            r.set("key", "👍");
                                            return r;
                                          }()}}),
                          "m.reaction");
  hs_->clear_requests();
  auto first = run(bob_->load_event(room_id_, event_id(root), {"m.annotation"}));
  ASSERT_TRUE(first) << first.error().full_message();
  EXPECT_FALSE(first->from_cache);
  EXPECT_EQ(ids(first->related), (Ids{like}));
  // Counted again after the second load: the total staying at 1 shows that no further fetch was
  // made.
  EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/event/.*").size(), 1u);
  auto second = run(bob_->load_event(room_id_, event_id(root), {"m.annotation"}));
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->from_cache);
  EXPECT_EQ(ids(second->related), (Ids{like}));
  EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/event/.*").size(), 1u);

  // Found neither in the cache nor on the server, so the server's own error code comes through.
  auto missing = run(bob_->load_event(room_id_, event_id("$missing")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().errcode, "M_NOT_FOUND");
}

TEST_F(ClientEventsTest, BackPaginatesAcrossAGapFromTheCacheAfterARestart) {
  std::vector<std::string> sent;
  for (int i = 0; i < 8; ++i) sent.push_back(send(*alice_, text("m" + std::to_string(i))));
  // A small timeline limit leaves a gap before the newest three.
  Value filter =
      Value::object({{"room", Value::object({{"timeline", Value::object({{"limit", 3}})}})}});
  sync(*bob_, filter);
  // Copied out before the client goes; the next one continues this session without a login.
  auto session = *bob_->session();
  bob_.reset();

  auto bob = build("bob");
  ASSERT_TRUE(run(bob->restore_session(session)));
  // The timeline opens from the cache while the server is away.
  hs_->stop();
  auto latest = bob->event_cache()->latest_chunk(room_id_.str());
  ASSERT_TRUE(latest) << latest.error().full_message();
  EXPECT_EQ(ids(latest->events), (Ids{sent[5], sent[6], sent[7]}));
  ASSERT_TRUE(latest->gap);
  ASSERT_TRUE(hs_->restart());

  // A failed request leaves the gap as it was, for the next try.
  hs_->fail_with_error("GET", "/_matrix/client/v3/rooms/.*/messages", 502, "M_UNKNOWN", "down");
  // Starts past the cached events, right at the gap. With nothing to hand back, the whole call
  // fails.
  auto failed = run(bob->paginate_backwards(room_id_, latest->next, 4));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().status, 502);
  auto unchanged = bob->event_cache()->paginate_backwards(room_id_.str(), latest->next, 4);
  ASSERT_TRUE(unchanged && unchanged->gap);
  EXPECT_EQ(*unchanged->gap, *latest->gap);
  // Read from the newest end, the events the cache gave before the gap come with the failure.
  hs_->fail_with_error("GET", "/_matrix/client/v3/rooms/.*/messages", 502, "M_UNKNOWN", "down");
  // Three of the four events asked for are cached and the fourth lies beyond the gap. The call
  // therefore succeeds, with the error in `failure` and `next` still pointing at the gap.
  auto partial = run(bob->paginate_backwards(room_id_, std::nullopt, 4));
  ASSERT_TRUE(partial) << partial.error().full_message();
  EXPECT_EQ(ids(partial->events), (Ids{sent[5], sent[6], sent[7]}));
  ASSERT_TRUE(partial->failure);
  EXPECT_EQ(partial->failure->status, 502);
  ASSERT_TRUE(partial->gap);
  EXPECT_EQ(*partial->gap, *latest->gap);
  EXPECT_EQ(partial->next, latest->next);

  // The same position works once the server answers: m1 to m4 fill the page, and m0 is left for
  // the next one.
  auto page = run(bob->paginate_backwards(room_id_, latest->next, 4));
  ASSERT_TRUE(page) << page.error().full_message();
  EXPECT_EQ(ids(page->events), (Ids{sent[1], sent[2], sent[3], sent[4]}));
  // On to the start of the room; what was fetched stays cached.
  auto rest = run(bob->paginate_backwards(room_id_, page->next, 100));
  ASSERT_TRUE(rest) << rest.error().full_message();
  EXPECT_TRUE(rest->reached_start);
  EXPECT_FALSE(rest->gap);
  ASSERT_FALSE(rest->events.empty());
  EXPECT_EQ(rest->events.back().event.event_id(), sent[0]);
  EXPECT_EQ(rest->events.front().event.type(), "m.room.create");
  hs_->clear_requests();
  // From the newest event to the start without one request for messages: the gap is closed for
  // good.
  auto again = run(bob->paginate_backwards(room_id_, std::nullopt, 1000));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->reached_start);
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/messages").empty());
}

}  // namespace client_events_testing
}  // namespace mxc
