#include "mxc/send_queue/send_queue.hpp"

#include <algorithm>
#include <set>

#include "fixture.hpp"

namespace mxc::send_queue_test {
namespace {

bool not_sent_yet(const LocalEcho& e) {
  return std::holds_alternative<EchoNotSentYet>(e.state);
}

TEST_F(SendQueueTest, MessagesGoOutInQueueOrderOneEventPerTransaction) {
  start(/*room_enabled=*/false);
  std::vector<SendHandle> handles;
  for (int i = 0; i < 5; ++i) handles.push_back(send("m" + std::to_string(i)));

  auto echoes = queue().local_echoes(room_);
  ASSERT_EQ(echoes.size(), 5u);
  std::set<std::string> txns;
  for (std::size_t i = 0; i < echoes.size(); ++i) {
    EXPECT_EQ(echoes[i].handle, handles[i]);
    EXPECT_EQ(*echoes[i].content.find("body"), Value("m" + std::to_string(i)));
    EXPECT_TRUE(not_sent_yet(echoes[i]));
    if (i > 0) {
      EXPECT_GT(echoes[i].created_at, echoes[i - 1].created_at);
    }
    txns.insert(echoes[i].transaction_id);
  }
  EXPECT_EQ(txns.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(next_of<NewLocalEvent>().echo.handle, handles[i]);

  queue().set_room_enabled(room_, true);
  std::vector<std::string> sent_ids;
  for (int i = 0; i < 5; ++i) {
    auto sent = next_of<SentEvent>();
    EXPECT_EQ(sent.transaction_id, handles[i].transaction_id());
    sent_ids.push_back(sent.event_id);
  }
  EXPECT_TRUE(queue().local_echoes(room_).empty());

  auto events = room_events();
  ASSERT_EQ(events.size(), 5u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].event_id, sent_ids[i]);
    EXPECT_EQ(events[i].transaction_id, handles[i].transaction_id());
    EXPECT_EQ(*events[i].content.find("body"), Value("m" + std::to_string(i)));
  }
  // Too late to change once sent.
  EXPECT_EQ(run(handles[0].abort()), false);
  EXPECT_EQ(run(handles[0].edit(text("changed"))), false);
}

TEST_F(SendQueueTest, RecoverableFailuresAreRetriedOnTheClockUnderOneTransactionId) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::function<void(testkit::Homeserver&)> fault;
    // The waits the queue asks for between its attempts (the first ones, for cut connections,
    // which the HTTP library may also retry once by itself on a fresh connection).
    std::vector<milliseconds> waits;
    bool exact;
  };
  std::vector<Case> cases = {
      {"connection cut",
       [](auto& hs) { hs.drop("PUT", kSendPath, 2); },
       {milliseconds(1000)},
       false},
      {"answer lost after the event was made",
       [](auto& hs) { hs.fail("PUT", kSendPath, testkit::Fault::drop_answer(), 2); },
       {milliseconds(1000)},
       false},
      {"server error",
       [](auto& hs) { hs.fail_with_error("PUT", kSendPath, 502, "M_UNKNOWN", "bad gateway", 2); },
       {milliseconds(1000), milliseconds(2000)},
       true},
      {"rate limited",
       [](auto& hs) { hs.rate_limit("PUT", kSendPath, milliseconds(7500), 2); },
       {milliseconds(7500), milliseconds(7500)},
       true},
      {"rate limited, the delay in the header alone",
       [](auto& hs) {
         auto f = testkit::Fault::respond(429, R"({"errcode":"M_LIMIT_EXCEEDED","error":"slow"})");
         f.headers.emplace_back("Retry-After", "3");
         hs.fail("PUT", kSendPath, f, 2);
       },
       {milliseconds(3000), milliseconds(3000)},
       true},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hs_->clear_requests();
    c.fault(*hs_);
    SendHandle h = send(c.name);
    next_of<NewLocalEvent>();
    auto [waits, sent] = drive_until_sent();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->transaction_id, h.transaction_id());
    if (c.exact) {
      EXPECT_EQ(waits, c.waits);
    } else {
      ASSERT_GE(waits.size(), 1u);
      EXPECT_EQ(waits[0], c.waits[0]);
    }
    auto puts = hs_->requests_to("PUT", kSendPath);
    ASSERT_EQ(puts.size(), 3u);
    for (const auto& p : puts) EXPECT_EQ(p.path, puts[0].path);
    EXPECT_TRUE(puts[0].path.ends_with("/" + h.transaction_id()));
    auto events = room_events();
    auto matching = std::count_if(events.begin(), events.end(), [&](const RoomEvent& e) {
      return e.transaction_id == h.transaction_id();
    });
    EXPECT_EQ(matching, 1);
    EXPECT_EQ(events.back().event_id, sent->event_id);
  }
}

// A server that is away or failing is waited for with growing waits, however long that takes:
// the message keeps its place and goes first once the server answers, the room behind it.
TEST_F(SendQueueTest, AServerThatKeepsFailingIsWaitedForAndTheRoomGoesOnInOrder) {
  using std::chrono::milliseconds;
  start();
  hs_->fail_with_error("PUT", kSendPath, 503, "M_UNKNOWN", "overloaded", 8);
  SendHandle first = send("first");
  SendHandle second = send("second");
  auto [waits, sent] = drive_until_sent();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->transaction_id, first.transaction_id());
  EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000),
                                              milliseconds(4000), milliseconds(8000),
                                              milliseconds(16000), milliseconds(30000),
                                              milliseconds(30000), milliseconds(30000)}));
  EXPECT_EQ(next_of<SentEvent>().transaction_id, second.transaction_id());
  EXPECT_TRUE(queue().is_room_enabled(room_));
  EXPECT_EQ(bodies(), (std::vector<std::string>{"first", "second"}));

  // Told that the server answers again, the queue does not sit out the rest of its wait.
  hs_->fail_with_error("PUT", kSendPath, 502, "M_UNKNOWN", "bad gateway", 6);
  SendHandle third = send("third");
  for (int i = 0; i < 5; ++i) clock_.advance(wait_for_backoff());
  EXPECT_EQ(wait_for_backoff(), milliseconds(30000));
  queue().retry_now();
  EXPECT_EQ(next_of<SentEvent>().transaction_id, third.transaction_id());
}

// What else may pass (an answer that cannot be read) gets a few attempts, then stops the room.
TEST_F(SendQueueTest, ExhaustedRetriesStopTheRoomUntilItIsEnabledOrTheRequestParked) {
  start();
  hs_->fail("PUT", kSendPath, testkit::Fault::respond(200, "not json"), 4);
  SendHandle first = send("first");
  SendHandle second = send("second");
  for (int i = 0; i < 3; ++i) clock_.advance(wait_for_backoff());
  auto failed = next_of<SendErrorUpdate>();
  EXPECT_EQ(failed.transaction_id, first.transaction_id());
  EXPECT_TRUE(failed.recoverable);
  EXPECT_EQ(failed.error.kind, ErrorKind::Deserialization);
  EXPECT_FALSE(queue().is_room_enabled(room_));
  auto echoes = queue().local_echoes(room_);
  ASSERT_EQ(echoes.size(), 2u);
  auto* state = std::get_if<EchoSendFailed>(&echoes[0].state);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->recoverable);
  EXPECT_TRUE(not_sent_yet(echoes[1]));

  // Set aside for a manual retry: the room goes on without it.
  ASSERT_EQ(run(queue().park(room_, first.transaction_id(), "manual-retry: overloaded")), true);
  auto parked = next_of<SendErrorUpdate>();
  EXPECT_FALSE(parked.recoverable);
  EXPECT_EQ(parked.error.message, "manual-retry: overloaded");
  queue().set_room_enabled(room_, true);
  EXPECT_EQ(next_of<SentEvent>().transaction_id, second.transaction_id());
  echoes = queue().local_echoes(room_);
  ASSERT_EQ(echoes.size(), 1u);
  state = std::get_if<EchoSendFailed>(&echoes[0].state);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->error.message, "manual-retry: overloaded");
  EXPECT_FALSE(state->recoverable);

  // Parked survives a restart, and is not sent until retried by hand.
  restart();
  echoes = queue().local_echoes(room_);
  ASSERT_EQ(echoes.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<EchoSendFailed>(echoes[0].state));
  auto handle = queue().handle(room_, first.transaction_id());
  ASSERT_TRUE(handle);
  ASSERT_TRUE(run(handle->retry()));
  EXPECT_EQ(next_of<RetryEvent>().transaction_id, first.transaction_id());
  EXPECT_EQ(next_of<SentEvent>().transaction_id, first.transaction_id());
  EXPECT_EQ(bodies(), (std::vector<std::string>{"second", "first"}));
}

// A queue enabled from a task of the runtime it sends on (as the app's recovery of a failed send
// enables the room again) starts its worker there: the room's next message goes out.
TEST_F(SendQueueTest, AQueueEnabledFromATaskOfItsOwnRuntimeSendsTheNextMessage) {
  struct Case {
    const char* name;
    std::function<void(SendQueue&, const RoomId&)> enable;
  };
  std::vector<Case> cases = {
      {"the room", [](SendQueue& q, const RoomId& room) { q.set_room_enabled(room, true); }},
      {"every room", [](SendQueue& q, const RoomId&) { q.set_enabled(true); }},
  };
  start(/*room_enabled=*/false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue().set_room_enabled(room_, false);
    SendHandle h = send(c.name);
    next_of<NewLocalEvent>();
    run([&]() -> base::Task<void> {
      c.enable(queue(), room_);
      co_return;
    }());
    EXPECT_EQ(next_of<SentEvent>().transaction_id, h.transaction_id());
  }
  EXPECT_EQ(bodies(), (std::vector<std::string>{"the room", "every room"}));
}

TEST_F(SendQueueTest, AnUnrecoverableRefusalParksTheRequestAndTheQueueGoesOn) {
  start(/*room_enabled=*/false);
  hs_->fail_with_error("PUT", kSendPath, 403, "M_FORBIDDEN", "not allowed", 2);
  SendHandle refused = send("refused");
  SendHandle dropped = send("refused too");
  SendHandle after = send("after");
  queue().set_room_enabled(room_, true);
  for (const SendHandle& h : {refused, dropped}) {
    auto err = next_of<SendErrorUpdate>();
    EXPECT_EQ(err.transaction_id, h.transaction_id());
    EXPECT_FALSE(err.recoverable);
    EXPECT_EQ(err.error.errcode, "M_FORBIDDEN");
  }
  EXPECT_EQ(next_of<SentEvent>().transaction_id, after.transaction_id());
  EXPECT_TRUE(queue().is_room_enabled(room_));
  EXPECT_EQ(clock_.sleepers(), 0u);  // no back-off for a refusal

  // Parked across a restart, not sent by itself.
  restart();
  auto echoes = queue().local_echoes(room_);
  ASSERT_EQ(echoes.size(), 2u);
  for (const auto& echo : echoes) {
    auto* state = std::get_if<EchoSendFailed>(&echo.state);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->recoverable);
    EXPECT_EQ(state->error.errcode, "M_FORBIDDEN");
  }

  // One retried by hand, the other aborted: gone, also from the store.
  auto retried = queue().handle(room_, refused.transaction_id());
  auto aborted = queue().handle(room_, dropped.transaction_id());
  ASSERT_TRUE(retried && aborted);
  EXPECT_EQ(run(aborted->abort()), true);
  EXPECT_EQ(next_of<CancelledLocalEvent>().transaction_id, dropped.transaction_id());
  ASSERT_TRUE(run(retried->retry()));
  EXPECT_EQ(next_of<RetryEvent>().transaction_id, refused.transaction_id());
  EXPECT_EQ(next_of<SentEvent>().transaction_id, refused.transaction_id());
  restart();
  EXPECT_TRUE(queue().local_echoes(room_).empty());
  EXPECT_EQ(bodies(), (std::vector<std::string>{"after", "refused"}));
}

// A message that cannot be stored because the disk is full is refused with the reason, and
// nothing of it waits in the queue: sending it again once there is room sends it once.
TEST_F(SendQueueTest, AFullDiskRefusesTheMessageWithItsReasonAndItGoesOutOnceWhenSentAgain) {
  start();
  // Large enough that the store must grow to hold it.
  const std::string body(16 * 1024, 'x');
  ASSERT_TRUE(queue_store_->simulate_full_disk(true));
  auto refused = run(queue().send(room_, "m.room.message", text(body)));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(ErrorKind::StoreFull), nullptr) << refused.error().full_message();
  EXPECT_TRUE(queue().local_echoes(room_).empty());
  EXPECT_FALSE(queue().has_resumable());

  ASSERT_TRUE(queue_store_->simulate_full_disk(false));
  auto handle = send(body);
  EXPECT_EQ(next_of<SentEvent>().transaction_id, handle.transaction_id());
  EXPECT_TRUE(bodies() == std::vector<std::string>{body}) << bodies().size() << " events";
}

TEST_F(SendQueueTest, EditsAndRedactionsOfUnsentItemsChangeOrDropTheRequest) {
  start(/*room_enabled=*/false);
  SendHandle a = send("a");
  SendHandle b = send("b");
  SendHandle c = send("c");
  ASSERT_EQ(run(b.edit(text("b, edited"))), true);
  ASSERT_EQ(run(c.abort()), true);
  auto replaced = next_of<ReplacedLocalEvent>();
  EXPECT_EQ(replaced.transaction_id, b.transaction_id());
  EXPECT_EQ(*replaced.content.find("body"), Value("b, edited"));
  EXPECT_EQ(next_of<CancelledLocalEvent>().transaction_id, c.transaction_id());
  EXPECT_EQ(run(c.abort()), false);
  EXPECT_FALSE(run(b.edit(Value("not an object"))));

  // What a restart reads back is the edited queue.
  restart(/*room_enabled=*/false);
  auto echoes = queue().local_echoes(room_);
  ASSERT_EQ(echoes.size(), 2u);
  EXPECT_EQ(echoes[0].transaction_id, a.transaction_id());
  EXPECT_EQ(*echoes[1].content.find("body"), Value("b, edited"));

  // While its PUT is under way, a request can no longer be changed.
  hs_->clear_requests();
  hs_->delay("PUT", kSendPath, std::chrono::milliseconds(500), 1);
  queue().set_room_enabled(room_, true);
  ASSERT_TRUE(hs_->wait_for_requests("PUT", kSendPath, 1, std::chrono::seconds(10)));
  auto a_now = queue().handle(room_, a.transaction_id());
  ASSERT_TRUE(a_now);
  EXPECT_EQ(run(a_now->abort()), false);
  EXPECT_EQ(run(a_now->edit(text("too late"))), false);
  next_of<SentEvent>();
  next_of<SentEvent>();
  EXPECT_EQ(bodies(), (std::vector<std::string>{"a", "b, edited"}));
}

TEST_F(SendQueueTest, AnAttachmentIsUploadedThenSentInItsPlaceInTheQueue) {
  start(/*room_enabled=*/false);
  std::string bytes(300 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  send("before");
  AttachmentRequest att;
  att.content_type = "image/png";
  att.bytes = bytes;
  att.filename = "cat.png";
  att.content = Value::object({{"msgtype", "m.image"}, {"body", "cat.png"}});
  auto image = run(queue().send_attachment(room_, att));
  ASSERT_TRUE(image) << image.error().full_message();
  send("after");
  auto echoes = queue().local_echoes(room_);
  ASSERT_EQ(echoes.size(), 3u);
  ASSERT_TRUE(echoes[1].media);
  EXPECT_EQ(echoes[1].media->size, bytes.size());

  // The first upload fails on the way; it is retried on the clock.
  hs_->fail_with_error("POST", "/_matrix/media/v3/upload", 500, "M_UNKNOWN", "disk full", 1);
  queue().set_room_enabled(room_, true);
  next_of<SentEvent>();
  clock_.advance(wait_for_backoff());
  // Progress starts again with each attempt; the last says all of it went out.
  std::uint64_t last_sent = 0;
  for (;;) {
    auto u = next();
    ASSERT_TRUE(u);
    if (auto* p = std::get_if<MediaUploadProgress>(&u->update)) {
      EXPECT_EQ(p->transaction_id, image->transaction_id());
      EXPECT_EQ(p->total, bytes.size());
      EXPECT_LE(p->sent, p->total);
      last_sent = p->sent;
      continue;
    }
    auto* sent = std::get_if<SentEvent>(&u->update);
    ASSERT_TRUE(sent) << u->update.index();
    EXPECT_EQ(sent->transaction_id, image->transaction_id());
    break;
  }
  EXPECT_EQ(last_sent, bytes.size());
  next_of<SentEvent>();

  auto events = room_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(*events[0].content.find("body"), Value("before"));
  EXPECT_EQ(*events[2].content.find("body"), Value("after"));
  const Value* url = events[1].content.find("url");
  ASSERT_TRUE(url && url->as_string());
  EXPECT_EQ(*events[1].content.find("msgtype"), Value("m.image"));
  auto downloaded = run(client_->download(*url->as_string()));
  ASSERT_TRUE(downloaded) << downloaded.error().full_message();
  EXPECT_EQ(*downloaded, bytes);
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/media/v3/upload").size(), 2u);
}


}  // namespace
}  // namespace mxc::send_queue_test
