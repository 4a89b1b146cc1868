// A thread as the signed-in user sees it: an agent's turn follows the agent's messages as they
// arrive through sync, a turn the app did not see while it was closed is recovered from the
// thread's history once the room's threads are listed again, and topics and the user's part in a
// thread follow the synced events.

#include <cstdint>
#include <optional>
#include <string>

#include "accounts/accounts_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/ui_facade/thread_reads.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::accounts::testing {
namespace {

using base::json::Value;
using matrix_core::testing::eventually;

constexpr const char* kAgent = "@_agent_helper:localhost";

class AgentTurnLiveTest : public AccountsFixture {
 protected:
  void SetUp() override {
    AccountsFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(hs_->register_user("_agent_helper", "pw-agent", "Helper"));
    auto created = hs_->create_room("@alice:localhost", Value::object({{"name", "Plans"}}));
    ASSERT_TRUE(created) << created.error();
    room_ = *created;
    ASSERT_TRUE(hs_->invite("@alice:localhost", room_, kAgent));
    ASSERT_TRUE(hs_->join_room(kAgent, room_));
    auto question = hs_->send_text("@alice:localhost", room_, "summarise the plan, please");
    ASSERT_TRUE(question) << question.error();
    root_ = *question;
  }

  bool listed() {
    for (const auto& summary : core_->read_model()->list_rooms()) {
      if (summary.room_id == room_) return true;
    }
    return false;
  }
  void sign_in_alice() {
    ASSERT_TRUE(sign_in("alice", "pw-a", false));
    ASSERT_TRUE(eventually([&] { return listed(); }));
  }

  // The agent's reply in the thread, on Alice's behalf, with the turn's status; a concluding one
  // carries the agent's final answer.
  void agent_reply(const std::string& status, bool final_answer = false) {
    auto content = Value::object(
        {{"msgtype", "m.text"},
         {"body", "turn " + status},
         {"m.relates_to", Value::object({{"rel_type", "m.thread"}, {"event_id", root_}})},
         {"tamsi.initial_human_sender", "@alice:localhost"},
         {"tamsi.agent_turn", Value::object({{"status", status}})}});
    if (final_answer) content.set("tamsi.agent_final", Value(true));
    auto sent = hs_->send_event(kAgent, room_, "m.room.message", content);
    ASSERT_TRUE(sent) << sent.error();
  }

  std::optional<store::AgentThreadTurnRecovery> turn() {
    return core_->read_model()->read([&](const store::ReadModel& model) {
      return model.agent_thread_turn_recovery(room_, root_);
    });
  }
  bool turn_is(AgentTurnStatus status) {
    auto t = turn();
    return t && t->status == status;
  }

  std::string room_;
  std::string root_;
};

TEST_F(AgentTurnLiveTest, TheTurnFollowsTheAgentsMessagesAsTheyArriveThroughSync) {
  sign_in_alice();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(turn());

  agent_reply("in_progress");
  ASSERT_TRUE(eventually([&] { return turn_is(AgentTurnStatus::InProgress); }))
      << "the agent's turn shows as in progress once its message is synced";

  agent_reply("completed", true);
  ASSERT_TRUE(eventually([&] { return turn_is(AgentTurnStatus::Completed); }));
  EXPECT_TRUE(turn()->conclusion_event_id) << "the final answer concludes the turn";
  EXPECT_TRUE(turn()->stage_conclusion_loaded);
  // The turn ended for Alice while she was away from the thread: it is unread.
  auto unread = core_->read_model()->read([&](const store::ReadModel& model) {
    auto it = model.unread_agent_turns.find(store::TimelineKey::thread(room_, root_));
    return it == model.unread_agent_turns.end() ? std::nullopt
                                                : std::optional(it->second.status);
  });
  EXPECT_EQ(unread, AgentTurnStatus::Completed);
  EXPECT_TRUE(sink_->wait_for("threads_updated " + room_));

  // Alice answers in the thread: a new turn begins.
  auto content = Value::object(
      {{"msgtype", "m.text"},
       {"body", "thanks, and the budget?"},
       {"m.relates_to", Value::object({{"rel_type", "m.thread"}, {"event_id", root_}})}});
  ASSERT_TRUE(hs_->send_event("@alice:localhost", room_, "m.room.message", content));
  EXPECT_TRUE(eventually([&] { return turn_is(AgentTurnStatus::InProgress); }));
}

TEST_F(AgentTurnLiveTest, ATurnTheAppMissedWhileClosedIsRecoveredAfterARestart) {
  sign_in_alice();
  ASSERT_FALSE(HasFatalFailure());
  // The app closes; the agent works meanwhile, and the room moves on by more than one sync's
  // timeline, so the agent's messages never reach the app through sync.
  open_core();
  agent_reply("in_progress");
  agent_reply("completed", true);
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(hs_->send_text("@alice:localhost", room_, "note"));

  auto restored = run(restore_session_with_mode(*core_, SessionRestoreMode::Full));
  ASSERT_TRUE(restored) << restored.error().display();
  ASSERT_TRUE(eventually([&] { return listed() && synced(); }));
  EXPECT_FALSE(turn()) << "nothing of the turn came through sync";

  // Alice opens the room's threads: the list is written, and the turn recovered from the
  // thread's replies.
  auto threads = run(client::get_room_threads(*core_, room_, store::ThreadListFilter::All));
  ASSERT_TRUE(threads) << threads.error().display();
  ASSERT_TRUE(eventually([&] { return turn_is(AgentTurnStatus::Completed); }));
  EXPECT_TRUE(turn()->stage_conclusion_loaded);
  auto listed_turn = core_->read_model()->read([&](const store::ReadModel& model) {
    auto snapshot = model.get_filtered_thread_list_snapshot(room_, store::ThreadListFilter::All);
    for (const auto& thread : snapshot.threads) {
      if (thread.thread_root_event_id == root_) return thread.agent_turn_status;
    }
    return std::optional<AgentTurnStatus>();
  });
  EXPECT_EQ(listed_turn, AgentTurnStatus::Completed) << "the thread list shows the turn";
}

TEST_F(AgentTurnLiveTest, TopicsAndTheUsersPartInAThreadFollowSyncedEvents) {
  // The server relays the topic "Forged" (in sync and in the thread's relations) with "topic"
  // given twice; set before the first sync, so that every answer that carries it is edited.
  hs_->fail("GET", "/_matrix/client/(v3/sync|v1/rooms/.*/relations/.*)",
            testkit::Fault::edit_body([](std::string body) {
              const std::string forged = R"("topic":"Forged")";
              for (auto at = body.find(forged); at != std::string::npos;
                   at = body.find(forged, at + forged.size() + 16)) {
                body.insert(at, R"("topic":"Other",)");
              }
              return body;
            }),
            SIZE_MAX);
  ASSERT_TRUE(hs_->invite("@alice:localhost", room_, "@bob:localhost"));
  ASSERT_TRUE(hs_->join_room("@bob:localhost", room_));
  sign_in_alice();
  ASSERT_FALSE(HasFatalFailure());
  auto opened = run(client::get_room_threads(*core_, room_, store::ThreadListFilter::All));
  ASSERT_TRUE(opened) << opened.error().display();
  auto thread = [&] { return core_->read_model()->get_thread(room_, root_); };
  auto send_in_thread = [&](const std::string& sender, const std::string& body) {
    auto content = Value::object(
        {{"msgtype", "m.text"},
         {"body", body},
         {"m.relates_to", Value::object({{"rel_type", "m.thread"}, {"event_id", root_}})}});
    ASSERT_TRUE(hs_->send_event(sender, room_, "m.room.message", content));
  };
  auto name_thread = [&](const std::string& sender, const std::string& topic) {
    auto content = Value::object(
        {{"topic", topic},
         {"m.relates_to", Value::object({{"rel_type", "m.reference"}, {"event_id", root_}})}});
    ASSERT_TRUE(hs_->send_event(sender, room_, "tamsi.thread_topic", content));
  };

  // Bob answers Alice's question: the thread is listed, as one she takes part in.
  send_in_thread("@bob:localhost", "first thoughts");
  ASSERT_TRUE(eventually([&] {
    auto t = thread();
    return t && t->current_user_participated && t->latest_body == "first thoughts";
  }));

  name_thread("@alice:localhost", "Plan review");
  ASSERT_TRUE(eventually([&] { return thread() && thread()->topic == "Plan review"; }))
      << "the root sender's topic names the thread once it is synced";

  // Bob did not start the thread: his topic does not replace Alice's.
  name_thread("@bob:localhost", "Bob's name for it");
  send_in_thread("@bob:localhost", "more thoughts");
  ASSERT_TRUE(eventually([&] { return thread() && thread()->latest_body == "more thoughts"; }));
  EXPECT_EQ(thread()->topic, "Plan review");

  // A topic whose text gives "topic" twice names nothing; the messages after it in the same sync
  // still arrive.
  name_thread("@alice:localhost", "Forged");
  send_in_thread("@bob:localhost", "after the topic");
  ASSERT_TRUE(eventually([&] { return thread() && thread()->latest_body == "after the topic"; }));
  auto listed = run(client::get_room_threads(*core_, room_, store::ThreadListFilter::All));
  ASSERT_TRUE(listed) << listed.error().display();
  EXPECT_EQ(thread()->topic, "Plan review");
}

TEST_F(AgentTurnLiveTest, OnlyServiceAccountsOfTheOwnHomeserverNameSomeoneElsesThread) {
  ASSERT_TRUE(hs_->register_user("_relay", "pw-relay", "Relay"));
  ASSERT_TRUE(hs_->invite("@alice:localhost", room_, "@_relay:localhost"));
  ASSERT_TRUE(hs_->join_room("@_relay:localhost", room_));
  // What "@_relay" sends reaches Alice as sent from another homeserver, where anyone may take
  // that name.
  hs_->fail("GET", "/_matrix/client/(v3/sync|v1/rooms/.*/relations/.*)",
            testkit::Fault::edit_body([](std::string body) {
              const std::string here = R"("sender":"@_relay:localhost")";
              const std::string there = R"("sender":"@_relay:elsewhere")";
              for (auto at = body.find(here); at != std::string::npos; at = body.find(here, at)) {
                body.replace(at, here.size(), there);
              }
              return body;
            }),
            SIZE_MAX);
  sign_in_alice();
  ASSERT_FALSE(HasFatalFailure());
  auto opened = run(client::get_room_threads(*core_, room_, store::ThreadListFilter::All));
  ASSERT_TRUE(opened) << opened.error().display();
  auto thread = [&] { return core_->read_model()->get_thread(room_, root_); };
  auto agent_says = [&](const std::string& body) {
    auto content = Value::object(
        {{"msgtype", "m.text"},
         {"body", body},
         {"m.relates_to", Value::object({{"rel_type", "m.thread"}, {"event_id", root_}})}});
    ASSERT_TRUE(hs_->send_event(kAgent, room_, "m.room.message", content));
  };
  auto name_thread = [&](const std::string& sender, const std::string& topic) {
    auto content = Value::object(
        {{"topic", topic},
         {"m.relates_to", Value::object({{"rel_type", "m.reference"}, {"event_id", root_}})}});
    ASSERT_TRUE(hs_->send_event(sender, room_, "tamsi.thread_topic", content));
  };
  // The agent's turn in the room's main timeline comes after each topic through the same
  // handler, and asks for no new thread list (which would look the topic up again).
  auto main_turn = [&](const std::string& status) {
    auto content = Value::object({{"msgtype", "m.text"},
                                  {"body", "room turn " + status},
                                  {"tamsi.initial_human_sender", "@alice:localhost"},
                                  {"tamsi.agent_turn", Value::object({{"status", status}})}});
    ASSERT_TRUE(hs_->send_event(kAgent, room_, "m.room.message", content));
  };
  auto main_turn_is = [&](AgentTurnStatus status) {
    return core_->read_model()->read([&](const store::ReadModel& model) {
      auto it = model.agent_turns.find(store::TimelineKey::main(room_));
      return it != model.agent_turns.end() && it->second.status == status;
    });
  };
  agent_says("looking into it");
  ASSERT_TRUE(eventually([&] { return thread() && thread()->latest_body == "looking into it"; }));

  name_thread("@_relay:localhost", "Named from afar");
  main_turn("in_progress");
  ASSERT_TRUE(eventually([&] { return main_turn_is(AgentTurnStatus::InProgress); }));
  EXPECT_EQ(thread()->topic, std::nullopt);

  name_thread(kAgent, "Plan summary");
  ASSERT_TRUE(eventually([&] { return thread() && thread()->topic == "Plan summary"; }))
      << "a service account of Alice's own homeserver names the thread";

  name_thread("@_relay:localhost", "Renamed from afar");
  main_turn("completed");
  ASSERT_TRUE(eventually([&] { return main_turn_is(AgentTurnStatus::Completed); }));
  EXPECT_EQ(thread()->topic, "Plan summary");
}

}  // namespace
}  // namespace matrix_core::accounts::testing
