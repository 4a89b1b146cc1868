/*
 * Builds the world each send queue test runs in: a local homeserver with one user and one room,
 * and a client whose queue is stored in a folder of its own. SetUp makes the server, the room and
 * the folder but no client, so a test calls start() before it uses the queue. Both start() and
 * restart() go through open_client(), which attaches the queue's store before signing in. TearDown
 * lets go of the client and ends the runtime's tasks before the folder is deleted.
 */
#include "fixture.hpp"

#include <unistd.h>

#include "mxc/client/results.hpp"

namespace mxc::send_queue_test {

Value text(const std::string& body) {
  return Value::object({{"msgtype", "m.text"}, {"body", body}});
}

store::RawKey test_key(std::uint8_t seed) {
  store::RawKey k;
  // Bytes count up from the seed and wrap at 256: seed 7 gives 7, 8, 9 and so on. The same seed
  // gives the same key, which lets restart() open the stores again.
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
  // The process id and test name keep tests that run at the same time out of each other's folders.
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

// Read when a client is opened, so a test that wants another capacity_ sets it before start() or
// restart().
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
    queue_store_ = std::move(*queue);
    (*c)->use_send_queue_store(queue_store_, options());
    // The hook runs with the store attached but before sign-in, so a room can be disabled before
    // the queue has a session to send with.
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
  // Taken first, because the client it comes from is released before the new one opens.
  auto session = client_->session();
  ASSERT_TRUE(session);
  updates_.reset();
  client_.reset();
  client_ = open_client(*session, [&](SendQueue& q) {
    if (!room_enabled) q.set_room_enabled(room_, false);
    // Subscribing before the session is restored keeps the updates of requests that go out as soon
    // as it is. start() subscribes only after login.
    updates_.emplace(q.subscribe());
  });
  ASSERT_TRUE(client_);
}

// A handle means the message was queued, not that it reached the room. On failure the test is
// marked failed and gets an empty handle.
SendHandle SendQueueTest::send(const std::string& body) {
  auto h = run(queue().send(room_, "m.room.message", text(body)));
  EXPECT_TRUE(h) << h.error().full_message();
  return h ? *h : SendHandle{};
}

}  // namespace mxc::send_queue_test
