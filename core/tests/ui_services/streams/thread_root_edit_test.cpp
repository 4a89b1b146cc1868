// A thread's root as the thread view and the room's thread list show it once it is edited or
// redacted: the edit comes by sync while the thread is open, or was made before the list was
// read; either way both show the root's newest text and its edit mark, and a redacted root shows
// as redacted. An edit of a thread's latest reply shows at once in the summary under its root and
// in the list's row.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "mxc/client/client.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;

class ThreadRootEditTest : public UiStreamsTest {
 protected:
  std::string edit(const std::string& user, const std::string& room, const std::string& event_id,
                   const std::string& body) {
    Value text = Value::object({{"msgtype", Value("m.text")}, {"body", Value(body)}});
    auto sent = hs_->send_event(
        user, room, "m.room.message",
        Value::object({{"msgtype", Value("m.text")},
                       {"body", Value("* " + body)},
                       {"m.new_content", text},
                       {"m.relates_to", Value::object({{"rel_type", Value("m.replace")},
                                                       {"event_id", Value(event_id)}})}}));
    EXPECT_TRUE(sent) << sent.error();
    return sent.value_or("");
  }

  // The root at the head of the open thread view.
  std::optional<TimelineMessage> pane_root(const std::string& room, const std::string& root) {
    auto messages = core_->read_model()->read([&](const store::ReadModel& m) {
      return m.get_thread_timeline(room, root, std::nullopt);
    });
    if (messages.empty() || messages.front().event_id != root) return std::nullopt;
    return messages.front();
  }

  std::string listed_root_body(const std::string& room, const std::string& root) {
    auto s = core_->read_model()->read(
        [&](const store::ReadModel& m) { return m.get_thread(room, root); });
    return s && s->root_body ? *s->root_body : std::string("<not listed>");
  }

  bool listed_root_redacted(const std::string& room, const std::string& root) {
    auto s = core_->read_model()->read(
        [&](const store::ReadModel& m) { return m.get_thread(room, root); });
    return s && s->root_preview && std::holds_alternative<preview::Redacted>(*s->root_preview);
  }

  bool pane_shows(const std::string& room, const std::string& root, const std::string& body,
                  bool edited) {
    auto m = pane_root(room, root);
    return m && m->body == body && m->edited == edited &&
           std::holds_alternative<content::Text>(m->content);
  }
};

TEST_F(ThreadRootEditTest, AnEditedRootShowsItsNewestOwnEditInTheThreadViewAndTheList) {
  const std::string room = shared_room();
  // Edited before the list is read: the server's list bundles the edit.
  auto early = hs_->send_text("@bob:localhost", room, "early plan");
  ASSERT_TRUE(early);
  bob_thread_reply(room, *early, "noted");
  edit("@bob:localhost", room, *early, "early plan, revised");
  // Edited while its thread is open: the edit comes by sync.
  auto plan = hs_->send_text("@bob:localhost", room, "the plan");
  ASSERT_TRUE(plan);
  bob_thread_reply(room, *plan, "sounds good");
  sync();
  matrix_core::testing::follow_thread_list(*services_, room);
  ASSERT_TRUE(open_thread_timeline(room, *plan));
  ASSERT_TRUE(open_thread_timeline(room, *early));
  ASSERT_TRUE(eventually([&] {
    return listed_root_body(room, *plan) == "the plan" && pane_shows(room, *plan, "the plan", false);
  })) << listed_root_body(room, *plan);
  EXPECT_TRUE(eventually([&] {
    return listed_root_body(room, *early) == "early plan, revised" &&
           pane_shows(room, *early, "early plan, revised", true);
  })) << listed_root_body(room, *early);

  sink_->clear();
  edit("@bob:localhost", room, *plan, "the new plan");
  sync();
  EXPECT_TRUE(eventually([&] {
    return listed_root_body(room, *plan) == "the new plan" &&
           pane_shows(room, *plan, "the new plan", true);
  })) << listed_root_body(room, *plan);
  EXPECT_TRUE(sink_->wait_for("timeline_updated " + room + " " + *plan))
      << "the open thread reads its root again";

  // Only the root's own sender edits it; the newest edit wins.
  ASSERT_TRUE(hs_->send_event(
      "@alice:localhost", room, "m.room.message",
      Value::object({{"msgtype", Value("m.text")},
                     {"body", Value("* alice rewrote it")},
                     {"m.new_content", Value::object({{"msgtype", Value("m.text")},
                                                      {"body", Value("alice rewrote it")}})},
                     {"m.relates_to", Value::object({{"rel_type", Value("m.replace")},
                                                     {"event_id", Value(*plan)}})}})));
  edit("@bob:localhost", room, *plan, "the final plan");
  sync();
  EXPECT_TRUE(eventually([&] {
    return listed_root_body(room, *plan) == "the final plan" &&
           pane_shows(room, *plan, "the final plan", true);
  })) << listed_root_body(room, *plan);
}

TEST_F(ThreadRootEditTest, ARedactedRootShowsAsRedactedInTheThreadViewAndTheList) {
  const std::string room = shared_room();
  auto root = hs_->send_text("@alice:localhost", room, "a mistake");
  ASSERT_TRUE(root);
  bob_thread_reply(room, *root, "what mistake?");
  edit("@alice:localhost", room, *root, "a bigger mistake");
  sync();
  matrix_core::testing::follow_thread_list(*services_, room);
  ASSERT_TRUE(open_thread_timeline(room, *root));
  ASSERT_TRUE(eventually([&] { return pane_shows(room, *root, "a bigger mistake", true); }));

  auto redaction =
      run(client_->redact(*mxc::RoomId::parse(room), *mxc::EventId::parse(*root), "gone"));
  ASSERT_TRUE(redaction) << redaction.error().full_message();
  sync();
  EXPECT_TRUE(eventually([&] {
    auto m = pane_root(room, *root);
    return m && std::holds_alternative<content::Redacted>(m->content) && !m->edited &&
           listed_root_redacted(room, *root);
  })) << listed_root_body(room, *root);
  auto m = pane_root(room, *root);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->body.find("mistake"), std::string::npos) << m->body;
}

TEST_F(ThreadRootEditTest, AnEditOfTheLatestReplyShowsInTheRootsSummaryAndTheListRowAtOnce) {
  const std::string room = shared_room();
  auto root = hs_->send_text("@bob:localhost", room, "why is the build red");
  ASSERT_TRUE(root);
  bob_thread_reply(room, *root, "an older reply");
  const std::string latest = bob_thread_reply(room, *root, "Thinking…");
  sync();
  ASSERT_TRUE(open_timeline(room));
  matrix_core::testing::follow_thread_list(*services_, room);
  // What the root's summary in the room's timeline and the list's row say of the latest reply.
  auto shown = [&] {
    auto m = message_with_body(room, "why is the build red");
    auto row = core_->read_model()->read(
        [&](const store::ReadModel& model) { return model.get_thread(room, *root); });
    auto text = [](const std::optional<RoomThreadSummary>& s) {
      if (!s) return std::string("<none>");
      const auto* preview =
          s->latest_preview ? std::get_if<preview::Text>(&*s->latest_preview) : nullptr;
      return s->latest_body.value_or("<no body>") + " | " +
             (preview ? preview->body : std::string("<no text preview>"));
    };
    return text(m ? m->thread_summary : std::nullopt) + " / " + text(row);
  };
  const std::string thinking = "Thinking… | Thinking…";
  ASSERT_TRUE(eventually([&] { return shown() == thinking + " / " + thinking; })) << shown();

  edit("@bob:localhost", room, latest, "Thought for 2 seconds");
  // An edit by someone else leaves the reply's text.
  edit("@alice:localhost", room, latest, "alice's words");
  sync();
  const std::string edited = "Thought for 2 seconds | Thought for 2 seconds";
  EXPECT_TRUE(eventually([&] { return shown() == edited + " / " + edited; })) << shown();
}

}  // namespace
}  // namespace matrix_core::ui_services
