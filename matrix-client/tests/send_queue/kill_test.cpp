// A process that queues and sends messages and files is killed (SIGKILL) at random moments and
// started again on the same stores; in the end every message it was told was queued is in the room
// exactly once, one event per transaction id, in the order it was queued.
//
// The child is this test program itself, run with --gtest_filter on the disabled Child test and
// its instructions in the environment. It reports on a pipe: "Q <round> <n> <txn>" once a message
// is queued (stored), "S <txn>" once one is sent.
//
// This file starts and kills the child (kill_child_test.cpp) through testkit::ChildProcess.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/runtime/testing.hpp"
#include "kill_child.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "testkit/child_process.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace mxc::send_queue_test {
namespace {

using base::json::Value;

constexpr int kRounds = 8;
constexpr int kPerRound = 6;

// Removes the store's folder. The database's side files can still vanish while the folder is
// walked (the store's last connection removes them as it closes), which the walk reports as a
// failure; it is walked again.
void remove_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  for (int tries = 0; tries < 5; ++tries) {
    std::filesystem::remove_all(dir, ec);
    if (!ec) return;
  }
  ADD_FAILURE() << "cannot remove " << dir << ": " << ec.message();
}

struct Queued {
  int round = 0;
  int n = 0;
  std::string txn;
};

TEST(SendQueueKill, EveryQueuedMessageArrivesOnceAndInOrder) {
  auto hs = testkit::Homeserver::start({});
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw"));
  auto device = (*hs)->login("@alice:localhost", "killed device");
  ASSERT_TRUE(device) << device.error();
  auto room = (*hs)->create_room(device->user_id, Value::object({{"name", "Kills"}}));
  ASSERT_TRUE(room) << room.error();
  auto dir = std::filesystem::temp_directory_path() /
             ("mxc-send-queue-kill-" + std::to_string(::getpid()));
  remove_folder(dir);

  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);

  std::map<std::string, std::string> settings = {
      {"MXC_SQ_URL", (*hs)->base_url()},
      {"MXC_SQ_DIR", dir.string()},
      {"MXC_SQ_ROOM", *room},
      {"MXC_SQ_USER", device->user_id},
      {"MXC_SQ_DEVICE", device->device_id},
      {"MXC_SQ_TOKEN", device->access_token},
  };
  std::vector<Queued> queued;
  std::set<int> killed_rounds;
  // The kill rounds, then one round that queues nothing and is let finish.
  for (int round = 0; round <= kRounds; ++round) {
    const bool last = round == kRounds;
    settings["MXC_SQ_ROUND"] = std::to_string(round);
    settings["MXC_SQ_COUNT"] = std::to_string(last ? 0 : kPerRound);
    // The server holds each PUT a little, so that the child is still at work when the kill
    // comes, often while the server has a request whose answer the child will not hear.
    (*hs)->clear_faults();
    (*hs)->delay("PUT", "/_matrix/client/v3/rooms/.*/send/.*",
                 std::chrono::milliseconds(std::uniform_int_distribution<int>(2, 30)(rng)),
                 SIZE_MAX);
    const auto log = dir.parent_path() / (dir.filename().string() + ".log");
    testkit::ChildProcess child("SendQueueKill.DISABLED_Child", settings, "MXC_SQ_FD", log);
    ASSERT_TRUE(child.started());
    // Killed after a random number of reports (queued or sent), a little later still.
    const int kill_after = std::uniform_int_distribution<int>(0, kPerRound + 3)(rng);
    int lines = 0;
    bool killed = false;
    if (!last && kill_after == 0) {
      ::usleep(std::uniform_int_distribution<int>(0, 50'000)(rng));
      child.kill();
      killed = true;
    }
    while (auto l = child.line()) {
      std::istringstream in(*l);
      std::string kind;
      in >> kind;
      if (kind == "Q") {
        Queued q;
        in >> q.round >> q.n >> q.txn;
        queued.push_back(q);
      }
      if (!last && !killed && ++lines == kill_after) {
        ::usleep(std::uniform_int_distribution<int>(0, 3000)(rng));
        child.kill();
        killed = true;
      }
    }
    int status = child.wait();
    if (killed && WIFSIGNALED(status)) {
      killed_rounds.insert(round);
    } else {
      std::ifstream in(log);
      std::string output(std::istreambuf_iterator<char>(in), {});
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "round " << round << " ended with status " << status << ":\n"
          << output;
    }
  }

  // What reached the room, seen by the same device (with its transaction ids) on its own stores.
  base::Runtime rt;
  auto events = base::testing::block_on(rt, [&]() -> base::Task<std::vector<Event>> {
    ClientBuilder builder(rt.executor());
    builder.homeserver_url((*hs)->base_url());
    builder.store_folder(dir, child_key());
    auto building = builder.build();
    auto c = co_await std::move(building);
    EXPECT_TRUE(c);
    if (!c) co_return std::vector<Event>{};
    Session session{device->user_id, device->device_id, device->access_token, std::nullopt};
    auto restoring = (*c)->restore_session(session);
    auto restored = co_await std::move(restoring);
    EXPECT_TRUE(restored);
    SyncSettings s;
    s.timeout = std::chrono::milliseconds(0);
    s.filter = *base::json::parse(R"({"room":{"timeline":{"limit":1000}}})");
    auto syncing = (*c)->sync_once(s);
    auto r = co_await std::move(syncing);
    EXPECT_TRUE(r) << r.error().full_message();
    if (!r) co_return std::vector<Event>{};
    std::vector<Event> out;
    for (const Event& e : r->response.rooms.join.at(*room).timeline.events) {
      if (e.type() == "m.room.message") out.push_back(e);
    }
    co_return out;
  }());

  std::map<std::string, Queued> by_txn;
  std::map<int, int> reported_per_round;
  for (const Queued& q : queued) {
    // A round queues its messages in order.
    EXPECT_EQ(q.n, reported_per_round[q.round]++);
    by_txn[q.txn] = q;
  }
  std::set<std::string> seen_txns;
  std::set<std::string> seen_bodies;
  std::pair<int, int> previous{-1, -1};
  for (const Event& e : events) {
    const Value* txn = e.unsigned_data() ? e.unsigned_data()->find("transaction_id") : nullptr;
    ASSERT_TRUE(txn && txn->as_string()) << e.to_string();
    std::string body(e.content_str("body").value_or(""));
    EXPECT_TRUE(seen_txns.insert(*txn->as_string()).second) << "two events for one transaction";
    EXPECT_TRUE(seen_bodies.insert(body).second) << "a message sent twice: " << body;
    int r = -1, n = -1;
    ASSERT_EQ(std::sscanf(body.c_str(), "r%d-m%d", &r, &n), 2) << body;
    EXPECT_LT(previous, std::make_pair(r, n)) << "out of order: " << body;
    previous = {r, n};
    // Files name their upload.
    if (n % 3 == 2) {
      EXPECT_TRUE(e.content_str("url").value_or("").starts_with("mxc://")) << body;
    }
    if (auto it = by_txn.find(*txn->as_string()); it != by_txn.end()) {
      EXPECT_EQ(body, body_of(it->second.round, it->second.n));
    } else {
      // Stored, then killed before it could say so: only the next message of a killed round.
      EXPECT_TRUE(killed_rounds.contains(r)) << body;
      EXPECT_EQ(n, reported_per_round[r]) << body;
    }
  }
  for (const Queued& q : queued) {
    EXPECT_TRUE(seen_txns.contains(q.txn)) << "lost: " << body_of(q.round, q.n);
  }
  // Something was queued and killed along the way, or the test proved little.
  EXPECT_GT(queued.size(), 0u);
  EXPECT_FALSE(killed_rounds.empty());
  std::map<std::string, int> puts;
  for (const auto& p : (*hs)->requests_to("PUT", "/_matrix/client/v3/rooms/.*/send/.*"))
    ++puts[p.path];
  int repeated = 0;
  for (const auto& [path, n] : puts) repeated += n > 1 ? 1 : 0;
  std::cout << "send queue kill test: " << killed_rounds.size() << " kills, " << queued.size()
            << " reported queued, " << events.size() << " events, " << repeated
            << " transactions sent more than once\n";
  remove_folder(dir);
  std::error_code ec;
  std::filesystem::remove(dir.parent_path() / (dir.filename().string() + ".log"), ec);
}

}  // namespace
}  // namespace mxc::send_queue_test
