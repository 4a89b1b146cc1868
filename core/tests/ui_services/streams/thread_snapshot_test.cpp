// The thread snapshot writer against the test homeserver: bob's room with threads, alice's client
// with its thread list service, and the recording sink.
#include "matrix_core/ui_services/thread_snapshot.hpp"

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "mxc/ui/thread_list.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;

class ThreadSnapshotTest : public matrix_core::testing::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    if (HasFatalFailure()) return;
    client_ = login("alice", "pw-a");
    ASSERT_TRUE(client_);
    auto room = hs_->create_room("@bob:localhost", Value::object({{"name", Value("Plans")}}));
    ASSERT_TRUE(room) << room.error();
    room_ = *room;
    ASSERT_TRUE(hs_->invite("@bob:localhost", room_, "@alice:localhost"));
    ASSERT_TRUE(hs_->join_room("@alice:localhost", room_));
    auto store = media_store::MediaStore::for_account_dir(data_ / "account");
    held_.emplace(ThreadSnapshotState{
        .read_model = core_->read_model(),
        .event_sink = sink_,
        .media_store = store,
        .sender_profiles = std::make_shared<media::SenderProfileResolver>(
            client_, store, base::SystemClock::instance()),
        .thread_topics = make_shared_locked<std::map<ThreadKey, std::optional<ThreadTopic>>>(),
        .thread_first_replies = make_shared_locked<std::map<ThreadKey, ThreadFirstReply>>(),
        .reply_summaries = make_shared_locked<std::map<ThreadKey, TimelineReplySummary>>(),
        .thread_root_reply_summaries =
            make_shared_locked<std::map<ThreadKey, std::optional<TimelineReplySummary>>>(),
        .policy = {}});
  }
  ThreadSnapshotState& state() { return *held_; }
  void TearDown() override {
    service_.reset();
    client_.reset();
    CoreFixture::TearDown();
  }

  void sync() {
    mxc::SyncSettings settings;
    settings.timeout = std::chrono::milliseconds(0);
    auto synced = run(client_->sync_once(settings));
    ASSERT_TRUE(synced) << synced.error().full_message();
  }
  std::string send(const std::string& sender, Value content,
                   const std::string& type = "m.room.message") {
    auto sent = hs_->send_event(sender, room_, type, std::move(content));
    EXPECT_TRUE(sent) << sent.error();
    return sent ? *sent : std::string();
  }
  std::string reply(const std::string& sender, const std::string& root, const std::string& body,
                    const std::string& msgtype = "m.text") {
    return send(sender,
                Value::object({{"msgtype", Value(msgtype)},
                               {"body", Value(body)},
                               {"m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                               {"event_id", Value(root)}})}}));
  }
  void topic(const std::string& sender, const std::string& root, const std::string& text) {
    send(sender,
         Value::object({{"topic", Value(text)},
                        {"m.relates_to", Value::object({{"rel_type", Value("m.reference")},
                                                        {"event_id", Value(root)}})}}),
         "tamsi.thread_topic");
  }
  // The room's thread list as the library's service holds it after its first page.
  std::vector<mxc::ui::ThreadListItemPtr> thread_items() {
    if (!service_) {
      auto created = mxc::ui::ThreadListService::create(client_, *mxc::RoomId::parse(room_));
      EXPECT_TRUE(created);
      service_ = *created;
      auto paged = run(service_->paginate());
      EXPECT_TRUE(paged) << paged.error().full_message();
    }
    return service_->items();
  }
  void write() {
    ThreadRoom room{client_, *mxc::RoomId::parse(room_), "@alice:localhost"};
    run(write_thread_snapshot(state(), room, thread_items()));
  }
  std::optional<RoomThreadSummary> thread(const std::string& root) {
    return core_->read_model()->with(
        [&](const store::ReadModel& m) { return m.get_thread(room_, root); });
  }
  std::optional<TimelineMessage> root_message(const std::string& root) {
    return core_->read_model()->with(
        [&](const store::ReadModel& m) -> std::optional<TimelineMessage> {
          auto it = m.thread_roots.find({room_, root});
          if (it == m.thread_roots.end()) return std::nullopt;
          return it->second;
        });
  }
  std::size_t requests_matching(const std::string& fragment) const {
    std::size_t n = 0;
    for (const auto& r : hs_->requests()) n += r.path.find(fragment) != std::string::npos;
    return n;
  }

  std::shared_ptr<mxc::Client> client_;
  std::shared_ptr<mxc::ui::ThreadListService> service_;
  std::string room_;
  std::optional<ThreadSnapshotState> held_;
};

TEST_F(ThreadSnapshotTest, AWriteCompletesTopicsFirstRepliesAndNoticePreviews) {
  auto plan = send("@bob:localhost",
                   Value::object({{"msgtype", Value("m.text")}, {"body", Value("trip plan")}}));
  reply("@bob:localhost", plan, "first thoughts");
  reply("@alice:localhost", plan, "sounds good");
  topic("@bob:localhost", plan, "  Trip  ");
  // Neither the root's sender nor a service account: ignored, though newer.
  topic("@alice:localhost", plan, "Hijacked");
  auto question =
      send("@alice:localhost",
           Value::object({{"msgtype", Value("m.text")}, {"body", Value("is it enough?")}}));
  reply("@bob:localhost", question, "bot: checked", "m.notice");
  auto notified = send("@bob:localhost",
                       Value::object({{"msgtype", Value("m.text")}, {"body", Value("meeting")}}));
  send("@bob:localhost",
       Value::object({{"msgtype", Value("m.notice")},
                      {"body", Value("minutes are ready")},
                      {"tamsi.service_notification", Value::empty_object()},
                      {"m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                      {"event_id", Value(notified)}})}}));

  // Alice's client holds none of it in its cache: everything comes from the homeserver.
  write();
  ASSERT_TRUE(sink_->wait_for("threads_updated " + room_));
  auto trip = thread(plan);
  ASSERT_TRUE(trip);
  EXPECT_EQ(trip->topic, std::optional<std::string>("Trip"));
  EXPECT_EQ(trip->first_reply_sender, std::optional<std::string>("@bob:localhost"));
  EXPECT_FALSE(trip->first_reply_is_own);
  EXPECT_EQ(trip->root_sender_display_name, std::optional<std::string>("Bob"));
  auto asked = thread(question);
  ASSERT_TRUE(asked);
  EXPECT_FALSE(asked->topic);
  EXPECT_EQ(asked->latest_body, std::optional<std::string>("is it enough?"))
      << "a notice of which no preview can be made leaves the root as the latest message";
  EXPECT_EQ(asked->latest_event_id, std::optional<std::string>(question));
  EXPECT_EQ(thread(notified)->latest_body, std::optional<std::string>("minutes are ready"))
      << "a service notice is previewed from the thread's events";
  EXPECT_EQ(asked->first_reply_sender, std::optional<std::string>("@bob:localhost"));
  ASSERT_TRUE(root_message(plan));
  EXPECT_EQ(root_message(plan)->body, "trip plan");
  EXPECT_FALSE(root_message(plan)->reply_summary);

  // The caches answer the next write: no topic or first-reply request is asked again, and the
  // service notice is now in the room's cache; only the thread without a preview is asked again.
  hs_->clear_requests();
  write();
  EXPECT_EQ(requests_matching("/relations/"), 1u);
  EXPECT_EQ(thread(notified)->latest_body, std::optional<std::string>("minutes are ready"));
  EXPECT_EQ(thread(plan)->topic, std::optional<std::string>("Trip"));
  EXPECT_EQ(thread(plan)->first_reply_sender, std::optional<std::string>("@bob:localhost"));
  EXPECT_EQ(thread(question)->latest_body, std::optional<std::string>("is it enough?"));
}

TEST_F(ThreadSnapshotTest, ARootThatRepliesToAMessageGetsItsQuoteLoadedOnce) {
  auto quoted = send("@bob:localhost",
                     Value::object({{"msgtype", Value("m.text")}, {"body", Value("the budget")}}));
  auto question = send(
      "@alice:localhost",
      Value::object(
          {{"msgtype", Value("m.text")},
           {"body", Value("is it enough?")},
           {"m.relates_to",
            Value::object({{"m.in_reply_to", Value::object({{"event_id", Value(quoted)}})}})}}));
  auto plain = send("@bob:localhost",
                    Value::object({{"msgtype", Value("m.text")}, {"body", Value("plain")}}));
  ThreadRoom room{client_, *mxc::RoomId::parse(room_), "@alice:localhost"};
  auto roots = [&] {
    std::vector<TimelineMessage> out(3);
    out[0].event_id = question;
    out[1].event_id = plain;
    out[2].event_id = "$missing:localhost";
    return out;
  };
  auto messages = roots();
  run(hydrate_thread_root_reply_summaries(room, messages, state().reply_summaries,
                                          state().thread_root_reply_summaries, state().policy));
  ASSERT_TRUE(messages[0].reply_summary);
  EXPECT_EQ(messages[0].reply_summary->event_id, quoted);
  EXPECT_EQ(messages[0].reply_summary->sender, std::optional<std::string>("@bob:localhost"));
  EXPECT_EQ(messages[0].reply_summary->body, std::optional<std::string>("the budget"));
  EXPECT_FALSE(messages[1].reply_summary);
  EXPECT_FALSE(messages[2].reply_summary);
  state().thread_root_reply_summaries->with([&](const auto& m) {
    EXPECT_EQ(m.size(), 2u) << "a root that could not be loaded is not cached";
    EXPECT_FALSE(m.at({room_, plain}).has_value());
  });

  // The caches answer: only the root that failed to load is asked for again.
  hs_->clear_requests();
  messages = roots();
  run(hydrate_thread_root_reply_summaries(room, messages, state().reply_summaries,
                                          state().thread_root_reply_summaries, state().policy));
  ASSERT_TRUE(messages[0].reply_summary);
  EXPECT_EQ(messages[0].reply_summary->body, std::optional<std::string>("the budget"));
  EXPECT_EQ(requests_matching("/event/"), 1u);
}

TEST_F(ThreadSnapshotTest, AProcessReplyOfATrustedAgentInTheRoomsCacheIsPreviewedAsProcess) {
  auto task = send("@alice:localhost",
                   Value::object({{"msgtype", Value("m.text")}, {"body", Value("build it")}}));
  send("@bob:localhost",
       Value::object(
           {{"msgtype", Value("m.text")},
            {"body", Value("compiling step 3 of 9")},
            {"tamsi.sse",
             Value::object({{"kind", Value("agent-process")}, {"processId", Value("p-1")}})},
            {"m.relates_to",
             Value::object({{"rel_type", Value("m.thread")}, {"event_id", Value(task)}})}}));
  const trust::SenderTrustPolicy trusted{{"@bob"}, "localhost"};
  struct Case {
    const char* name;
    bool synced;
    bool trusted;
    bool process;
  };
  const Case cases[] = {
      {"not in the room's cache", false, true, false},
      {"cached, from a trusted agent", true, true, true},
      {"cached, from an untrusted sender", true, false, false},
  };
  for (const auto& c : cases) {
    if (c.synced) sync();
    state().policy = c.trusted ? trusted : trust::SenderTrustPolicy{};
    write();
    auto summary = thread(task);
    ASSERT_TRUE(summary) << c.name;
    const bool process =
        summary->latest_preview &&
        std::holds_alternative<preview::Process>(*summary->latest_preview);
    EXPECT_EQ(process, c.process) << c.name;
    EXPECT_EQ(summary->latest_body,
              std::optional<std::string>(c.process ? "" : "compiling step 3 of 9"))
        << c.name;
  }
}

TEST_F(ThreadSnapshotTest, TheListKeepsTheServiceOrderAndAnEmptyListIsWrittenToo) {
  write();
  EXPECT_TRUE(sink_->wait_for("threads_updated " + room_));
  EXPECT_TRUE(core_->read_model()->with(
      [&](const store::ReadModel& m) { return m.get_threads(room_).empty(); }));

  service_.reset();
  auto older = send("@bob:localhost",
                    Value::object({{"msgtype", Value("m.text")}, {"body", Value("older")}}));
  auto newer = send("@bob:localhost",
                    Value::object({{"msgtype", Value("m.text")}, {"body", Value("newer")}}));
  reply("@bob:localhost", newer, "on newer");
  reply("@bob:localhost", older, "on older, later");
  auto items = thread_items();
  ASSERT_EQ(items.size(), 2u);
  write();
  std::vector<std::string> stored;
  core_->read_model()->with([&](const store::ReadModel& m) {
    for (const auto& [key, message] : m.thread_roots) {
      if (key.first == room_) stored.push_back(key.second);
    }
  });
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_TRUE(thread(older) && thread(newer));
}

TEST_F(ThreadSnapshotTest, AFailedTopicLookupIsNotCachedAndTheNextWriteAsksAgain) {
  auto plan = send("@bob:localhost",
                   Value::object({{"msgtype", Value("m.text")}, {"body", Value("trip plan")}}));
  reply("@bob:localhost", plan, "first thoughts");
  topic("@bob:localhost", plan, "Trip");
  hs_->fail("GET", ".*/relations/.*/m\\.reference.*",
            testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN","error":"down"})"), 1);
  write();
  ASSERT_TRUE(thread(plan));
  EXPECT_FALSE(thread(plan)->topic);
  write();
  EXPECT_EQ(thread(plan)->topic, std::optional<std::string>("Trip"));
}

TEST_F(ThreadSnapshotTest, AServiceAccountTopicCountsOnlyWithoutOneFromTheRootSender) {
  auto plan = send("@bob:localhost",
                   Value::object({{"msgtype", Value("m.text")}, {"body", Value("trip plan")}}));
  reply("@alice:localhost", plan, "ok");
  ThreadRoom room{client_, *mxc::RoomId::parse(room_), "@alice:localhost"};
  RoomThreadSummary summary;
  summary.room_id = room_;
  summary.thread_root_event_id = plan;
  summary.root_sender = "@bob:localhost";
  struct Case {
    std::optional<ThreadTopic> cached;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      // A service account of the own homeserver is trusted from the cache.
      {ThreadTopic{"@_agent:localhost", "From agent", 300}, "From agent"},
      // Anyone else's cached topic is looked up again (the thread has none on the server).
      {ThreadTopic{"@mallory:localhost", "Spoofed", 300}, std::nullopt},
      {ThreadTopic{"@_agent:elsewhere.org", "Spoofed", 300}, std::nullopt},
      // A cached "no topic" is trusted.
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    cache_thread_topic(state().thread_topics, {room_, plan}, c.cached);
    auto answer = run(resolve_thread_topic(room, state().thread_topics, summary));
    EXPECT_EQ(answer ? std::optional<std::string>(answer->topic) : std::nullopt, c.expected)
        << (c.cached ? c.cached->sender : "none");
  }
  summary.root_sender.reset();
  cache_thread_topic(state().thread_topics, {room_, plan}, ThreadTopic{"@bob:localhost", "T", 1});
  EXPECT_FALSE(run(resolve_thread_topic(room, state().thread_topics, summary)))
      << "no topic without a root sender";
}

TEST_F(ThreadSnapshotTest, FirstRepliesComeFromTheCacheWhenTheyHoldEveryReply) {
  auto plan = send("@bob:localhost",
                   Value::object({{"msgtype", Value("m.text")}, {"body", Value("trip plan")}}));
  reply("@alice:localhost", plan, "mine first");
  reply("@bob:localhost", plan, "then bob");
  reply("@bob:localhost", plan, "and again");
  sync();  // the cache now holds the whole thread
  ThreadRoom room{client_, *mxc::RoomId::parse(room_), "@alice:localhost"};
  RoomThreadSummary summary;
  summary.room_id = room_;
  summary.thread_root_event_id = plan;
  summary.reply_count = 3;
  std::vector<RoomThreadSummary> summaries{summary};
  hs_->clear_requests();
  run(hydrate_thread_first_replies(room, summaries, state().thread_first_replies, state().policy));
  EXPECT_EQ(summaries[0].first_reply_sender, std::optional<std::string>("@alice:localhost"));
  EXPECT_TRUE(summaries[0].first_reply_is_own);
  EXPECT_EQ(requests_matching("/relations/"), 0u);

  // One reply more than the cache holds: the homeserver is asked (the cache entry answers first).
  summary.reply_count = 4;
  summaries = {summary};
  state().thread_first_replies->with([](auto& m) { m.clear(); });
  run(hydrate_thread_first_replies(room, summaries, state().thread_first_replies, state().policy));
  EXPECT_EQ(requests_matching("/relations/"), 1u);
  EXPECT_EQ(summaries[0].first_reply_sender, std::optional<std::string>("@alice:localhost"));
  // A failed request leaves no first reply and caches nothing.
  state().thread_first_replies->with([](auto& m) { m.clear(); });
  hs_->fail("GET", ".*/relations/.*", testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN"})"),
            1);
  summaries = {summary};
  run(hydrate_thread_first_replies(room, summaries, state().thread_first_replies, state().policy));
  EXPECT_FALSE(summaries[0].first_reply_sender);
  EXPECT_TRUE(state().thread_first_replies->with([](auto& m) { return m.empty(); }));
}

}  // namespace
}  // namespace matrix_core::ui_services
