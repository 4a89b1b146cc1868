// A SIGKILL while messages are being sent: after the next start nothing is sent twice and
// nothing the send accepted is lost. The homeserver holds every message a while before it
// answers, so that a kill finds requests queued, under way, and already stored but unanswered.
//
// The sending runs in a child process: this test binary again, started with the child's
// environment, which runs SendChild.SendsUntilKilled alone. Before each send it notes the number
// in "intents", after the send accepted it in "queued"; a new child goes on after the highest
// intent, so a send cut short is never repeated by the test itself. A last child sends nothing
// and waits until the restored queue is empty.

#include <signal.h>
#include <sys/wait.h>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "accounts/accounts_fixture.hpp"
#include "matrix_core/client/message_facade/message_facade.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/send_queue/send_queue.hpp"

namespace matrix_core::accounts::testing {
namespace {

constexpr const char* kChildData = "TOVRA_SEND_CHILD_DATA";
constexpr const char* kChildRoom = "TOVRA_SEND_CHILD_ROOM";
constexpr const char* kChildFirst = "TOVRA_SEND_CHILD_FIRST";  // "drain": send nothing

std::set<int> numbers_in(const std::filesystem::path& file) {
  std::set<int> out;
  std::ifstream in(file);
  for (int n = 0; in >> n;) out.insert(n);
  return out;
}

void note(const std::filesystem::path& file, int n) {
  std::ofstream out(file, std::ios::app);
  out << n << '\n';
  out.flush();
}

// Restores the stored session, waits for the room, then sends "msg N" for N from the first on,
// forever; or, when draining, waits until the room's send queue holds nothing.
TEST(SendChild, SendsUntilKilled) {
  const char* data = std::getenv(kChildData);
  const char* room = std::getenv(kChildRoom);
  const char* first = std::getenv(kChildFirst);
  if (!data || !room || !first) GTEST_SKIP() << "runs only as the child of the kill test";
  const std::filesystem::path folder(data);
  base::Runtime rt;
  auto core = restored_core(rt, folder);
  ASSERT_TRUE(core);
  auto active = base::testing::block_on(rt, core->active_client());
  ASSERT_TRUE(active);
  auto room_id = mxc::RoomId::parse(room);
  ASSERT_TRUE(room_id);
  ASSERT_TRUE(matrix_core::testing::eventually([&] { return active->client->room(*room_id).has_value(); }));

  if (std::string_view(first) == "drain") {
    ASSERT_TRUE(matrix_core::testing::eventually(
        [&] { return active->client->send_queue().local_echoes(*room_id).empty(); }));
    return;
  }
  for (int n = std::atoi(first);; ++n) {
    note(folder / "intents", n);
    TextMessageContentDto content;
    content.body = "msg " + std::to_string(n);
    auto sent = base::testing::block_on(rt, client::send_text_message(*core, room, content));
    ASSERT_TRUE(sent) << sent.error().display();
    note(folder / "queued", n);
  }
}

class SendKillTest : public AccountsFixture {
 protected:
  // Runs the child until `until` says stop (or it ends); then kills it. Whether it was killed.
  bool run_child(const std::string& first, const std::function<bool()>& until, bool kill) {
    pid_t child = spawn_test_child("SendChild.SendsUntilKilled",
                                   {std::string(kChildData) + "=" + data_.string(),
                                    std::string(kChildRoom) + "=" + room_,
                                    std::string(kChildFirst) + "=" + first});
    EXPECT_NE(child, 0);
    int status = 0;
    bool ended = false;
    matrix_core::testing::eventually([&] {
      if (::waitpid(child, &status, WNOHANG) == child) return ended = true;
      return until();
    });
    if (!ended) {
      if (kill) {
        ::kill(child, SIGKILL);
      } else {
        matrix_core::testing::eventually(
            [&] { return ::waitpid(child, &status, WNOHANG) == child; });
      }
      ::waitpid(child, &status, 0);
    }
    if (!kill) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return WIFSIGNALED(status);
  }

  // The bodies of the room's messages as bob reads them, with how often each appears.
  std::map<std::string, int> bodies_bob_reads() {
    auto bob = hs_->login("@bob:localhost", "reader");
    EXPECT_TRUE(bob);
    std::map<std::string, int> out;
    if (!bob) return out;
    httplib::Client http(hs_->base_url());
    auto answer = http.Get("/_matrix/client/v3/rooms/" + room_ + "/messages?dir=b&limit=1000",
                           {{"Authorization", "Bearer " + bob->access_token}});
    EXPECT_TRUE(answer && answer->status == 200);
    if (!answer) return out;
    auto body = base::json::parse(answer->body);
    const auto* chunk = body ? body->find("chunk") : nullptr;
    if (!chunk || !chunk->as_array()) return out;
    for (const auto& event : *chunk->as_array()) {
      const auto* content = event.find("content");
      const auto* text = content ? content->find("body") : nullptr;
      if (text && text->as_string() && text->as_string()->starts_with("msg ")) {
        ++out[*text->as_string()];
      }
    }
    return out;
  }

  std::string room_;
};

TEST_F(SendKillTest, AKillWhileSendingNeitherLosesNorRepeatsAMessage) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  auto room = hs_->create_room("@alice:localhost", base::json::Value::object({{"name", "Log"}}));
  ASSERT_TRUE(room) << room.error();
  room_ = *room;
  ASSERT_TRUE(hs_->invite("@alice:localhost", room_, "@bob:localhost"));
  ASSERT_TRUE(hs_->join_room("@bob:localhost", room_));
  core_.reset();
  rt_.reset();
  // Every message is held before the homeserver stores and answers it.
  hs_->delay("PUT", "/_matrix/client/v3/rooms/.*/send/m.room.message/.*",
             std::chrono::milliseconds(60), 100000);

  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 4; ++round) {
    auto intents = numbers_in(data_ / "intents");
    const int first = intents.empty() ? 1 : *intents.rbegin() + 1;
    const std::size_t target = numbers_in(data_ / "queued").size() + 3 + random() % 5;
    const auto extra = std::chrono::milliseconds(random() % 150);
    bool killed = run_child(std::to_string(first), [&] {
      if (numbers_in(data_ / "queued").size() < target) return false;
      std::this_thread::sleep_for(extra);
      return true;
    }, true);
    ASSERT_TRUE(killed) << "the child ended by itself in round " << round;
  }
  run_child("drain", [] { return false; }, false);

  auto queued = numbers_in(data_ / "queued");
  auto intents = numbers_in(data_ / "intents");
  ASSERT_GE(queued.size(), 12u);
  std::map<std::string, int> seen;
  ASSERT_TRUE(matrix_core::testing::eventually([&] {
    seen = bodies_bob_reads();
    for (int n : queued) {
      if (!seen.contains("msg " + std::to_string(n))) return false;
    }
    return true;
  }));
  for (int n : queued) EXPECT_EQ(seen["msg " + std::to_string(n)], 1) << "msg " << n;
  for (const auto& [body, count] : seen) {
    EXPECT_EQ(count, 1) << body;
    EXPECT_TRUE(intents.contains(std::atoi(body.c_str() + 4))) << body;
  }
}

}  // namespace
}  // namespace matrix_core::accounts::testing
