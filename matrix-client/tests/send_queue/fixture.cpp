#include "fixture.hpp"

#include <unistd.h>

#include <thread>

#include "base/runtime/time.hpp"
#include "mxc/client/results.hpp"

namespace mxc::send_queue_test {

Value text(const std::string& body) {
  return Value::object({{"msgtype", "m.text"}, {"body", body}});
}

store::RawKey test_key(std::uint8_t seed) {
  store::RawKey k;
  for (std::size_t i = 0; i < k.bytes.size(); ++i) k.bytes[i] = static_cast<std::uint8_t>(seed + i);
  return k;
}

void SendQueueTest::SetUp() {
  auto hs = testkit::Homeserver::start({});
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  auto alice = hs_->register_user("alice", "pw-a");
  ASSERT_TRUE(alice) << alice.error();
  alice_ = *alice;
  auto room = hs_->create_room(alice_.user_id, Value::object({{"name", "Plans"}}));
  ASSERT_TRUE(room) << room.error();
  room_ = *RoomId::parse(*room);
  dir_ = std::filesystem::temp_directory_path() /
         ("mxc-send-queue-" + std::to_string(getpid()) + "-" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
}

void SendQueueTest::TearDown() {
  updates_.reset();
  client_.reset();
  // A queue's worker may still be closing its store: let every task end first.
  rt_.shutdown();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

SendQueueOptions SendQueueTest::options() {
  SendQueueOptions o;
  o.clock = &clock_;
  o.broadcast_capacity = capacity_;
  return o;
}

std::shared_ptr<Client> SendQueueTest::open_client(std::optional<Session> session,
                                                   std::function<void(SendQueue&)> before_start) {
  return run([&]() -> base::Task<std::shared_ptr<Client>> {
    ClientBuilder builder(rt_.executor());
    builder.homeserver_url(hs_->base_url());
    builder.store_folder(dir_ / "alice", test_key(7));
    auto c = co_await builder.build();
    EXPECT_TRUE(c) << c.error().full_message();
    if (!c) co_return nullptr;
    auto queue = store::SendQueueStore::open(dir_ / "alice" / "queue.sqlite3", test_key(9));
    EXPECT_TRUE(queue) << queue.error().full_message();
    (*c)->use_send_queue_store(std::move(*queue), options());
    if (before_start) before_start((*c)->send_queue());
    if (session) {
      auto restoring = (*c)->restore_session(*session);
      auto r = co_await std::move(restoring);
      EXPECT_TRUE(r) << r.error().full_message();
    } else {
      auto logging_in = (*c)->login_password("alice", "pw-a");
      auto r = co_await std::move(logging_in);
      EXPECT_TRUE(r) << r.error().full_message();
    }
    co_return *c;
  }());
}

void SendQueueTest::start(bool room_enabled) {
  client_ = open_client({}, [&](SendQueue& q) {
    if (!room_enabled) q.set_room_enabled(room_, false);
  });
  ASSERT_TRUE(client_);
  updates_.emplace(queue().subscribe());
}

void SendQueueTest::restart(bool room_enabled) {
  auto session = client_->session();
  ASSERT_TRUE(session);
  updates_.reset();
  client_.reset();
  client_ = open_client(*session, [&](SendQueue& q) {
    if (!room_enabled) q.set_room_enabled(room_, false);
    updates_.emplace(q.subscribe());
  });
  ASSERT_TRUE(client_);
}

SendHandle SendQueueTest::send(const std::string& body) {
  auto h = run(queue().send(room_, "m.room.message", text(body)));
  EXPECT_TRUE(h) << h.error().full_message();
  return h ? *h : SendHandle{};
}

std::expected<SendQueueUpdate, base::broadcast::RecvError> SendQueueTest::next() {
  auto r = run([&]() -> base::Task<std::expected<SendQueueUpdate, base::broadcast::RecvError>> {
    auto waiting = base::timeout(std::chrono::seconds(20), updates_->recv());
    auto got = co_await std::move(waiting);
    if (!got) co_return std::unexpected(base::broadcast::Closed{});
    co_return std::move(*got);
  }());
  EXPECT_TRUE(r.has_value()) << "no send queue update";
  return r;
}

bool SendQueueTest::passes_by(const SendQueueUpdate& u) {
  return std::holds_alternative<MediaUploadProgress>(u.update) ||
         std::holds_alternative<RetryEvent>(u.update) ||
         std::holds_alternative<NewLocalEvent>(u.update);
}

std::chrono::milliseconds SendQueueTest::wait_for_backoff() {
  for (int i = 0; i < 20'000 && clock_.sleepers() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(clock_.sleepers(), 0u) << "the queue never waited";
  auto deadline = clock_.next_deadline();
  if (!deadline) return {};
  return std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - clock_.monotonic_now());
}

std::pair<std::vector<std::chrono::milliseconds>, std::optional<SentEvent>>
SendQueueTest::drive_until_sent() {
  std::vector<std::chrono::milliseconds> waits;
  for (int i = 0; i < 20'000; ++i) {
    auto u = updates_->try_recv();
    if (u) {
      if (auto* sent = std::get_if<SentEvent>(&u->update)) return {waits, *sent};
      continue;
    }
    if (auto deadline = clock_.next_deadline()) {
      auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - clock_.monotonic_now());
      waits.push_back(wait);
      clock_.advance(wait);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "nothing was sent";
  return {waits, std::nullopt};
}

std::vector<RoomEvent> SendQueueTest::room_events() {
  SyncSettings s;
  s.timeout = std::chrono::milliseconds(0);
  s.since = "";
  s.filter = *base::json::parse(R"({"room":{"timeline":{"limit":1000}}})");
  auto r = run(client_->sync_once(s));
  EXPECT_TRUE(r) << r.error().full_message();
  std::vector<RoomEvent> out;
  if (!r) return out;
  auto it = r->response.rooms.join.find(room_.str());
  if (it == r->response.rooms.join.end()) return out;
  for (const Event& e : it->second.timeline.events) {
    if (e.is_state()) continue;
    RoomEvent ev{std::string(e.event_id().value_or("")), std::string(e.type()), e.content(), {}};
    if (const Value* u = e.unsigned_data()) {
      if (const Value* t = u->find("transaction_id"); t && t->as_string()) {
        ev.transaction_id = *t->as_string();
      }
    }
    out.push_back(std::move(ev));
  }
  return out;
}

std::vector<std::string> SendQueueTest::bodies() {
  std::vector<std::string> out;
  for (const auto& e : room_events()) {
    const Value* b = e.content.find("body");
    out.push_back(b && b->as_string() ? *b->as_string() : "");
  }
  return out;
}

}  // namespace mxc::send_queue_test
