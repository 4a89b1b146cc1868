// A process that queues and sends messages and files is killed (SIGKILL) at random moments and
// started again on the same stores; in the end every message it was told was queued is in the room
// exactly once, one event per transaction id, in the order it was queued.
//
// The child is this test program itself, run with --gtest_filter on the disabled Child test and
// its instructions in the environment. It reports on a pipe: "Q <round> <n> <txn>" once a message
// is queued (stored), "S <txn>" once one is sent.
//
// This file is the child; kill_test.cpp starts and kills it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"
#include "kill_child.hpp"
#include "mxc/client/client.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "testkit/child_process.hpp"

namespace mxc::send_queue_test {
namespace {

using base::json::Value;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The child: restores the session on the stored queue, queues its round's messages, and waits
// until the room's queue is empty.
TEST(SendQueueKill, DISABLED_Child) {
  if (env("MXC_SQ_URL").empty()) GTEST_SKIP() << "run by SendQueueKill.EveryQueuedMessage...";
  const int fd = std::stoi(env("MXC_SQ_FD"));
  const int round = std::stoi(env("MXC_SQ_ROUND"));
  const int count = std::stoi(env("MXC_SQ_COUNT"));
  RoomId room = *RoomId::parse(env("MXC_SQ_ROOM"));
  Session session{env("MXC_SQ_USER"), env("MXC_SQ_DEVICE"), env("MXC_SQ_TOKEN"), std::nullopt};

  base::Runtime rt;
  std::shared_ptr<Client> client;
  std::optional<base::broadcast::Receiver<SendQueueUpdate>> rx;
  auto opened = base::testing::block_on(rt, [&]() -> base::Task<std::expected<void, Error>> {
    ClientBuilder builder(rt.executor());
    builder.homeserver_url(env("MXC_SQ_URL"));
    builder.store_folder(env("MXC_SQ_DIR"), child_key());
    auto building = builder.build();
    auto c = co_await std::move(building);
    if (!c) co_return std::unexpected(std::move(c.error()));
    client = *c;
    rx.emplace(client->send_queue().subscribe());
    auto restoring = client->restore_session(session);
    co_return co_await std::move(restoring);
  }());
  ASSERT_TRUE(opened) << opened.error().full_message();

  auto drain = [&] {
    while (auto u = rx->try_recv()) {
      if (auto* sent = std::get_if<SentEvent>(&u->update))
        testkit::report_to_parent(fd, "S " + sent->transaction_id + "\n");
    }
  };
  for (int n = 0; n < count; ++n) {
    // Every third message is a file: uploaded, then sent.
    std::expected<SendHandle, Error> h;
    if (n % 3 == 2) {
      AttachmentRequest file;
      file.content_type = "application/octet-stream";
      file.bytes = std::string(20'000, static_cast<char>('a' + n));
      file.filename = body_of(round, n) + ".bin";
      file.content = Value::object({{"msgtype", "m.file"}, {"body", body_of(round, n)}});
      h = base::testing::block_on(rt, client->send_queue().send_attachment(room, file));
    } else {
      h = base::testing::block_on(
          rt, client->send_queue().send(
                  room, "m.room.message",
                  Value::object({{"msgtype", "m.text"}, {"body", body_of(round, n)}})));
    }
    ASSERT_TRUE(h) << h.error().full_message();
    testkit::report_to_parent(fd, "Q " + std::to_string(round) + " " + std::to_string(n) + " " +
                                      h->transaction_id() + "\n");
    drain();
  }
  while (!client->send_queue().local_echoes(room).empty()) {
    auto u = base::testing::block_on(rt, [&]() -> base::Task<bool> {
      auto waiting = base::timeout(std::chrono::seconds(30), rx->recv());
      auto got = co_await std::move(waiting);
      co_return got.has_value();
    }());
    ASSERT_TRUE(u) << "the queue stopped sending";
    drain();
  }
  drain();
}


}  // namespace
}  // namespace mxc::send_queue_test
