// A reply its sender withdraws shows nothing of what it was in the room's timeline, the message it
// answered included: at once, while the timeline holds the reply as it came, and after the app
// starts again and reads the room from its event cache. And a message a reply quotes, once
// withdrawn, shows withdrawn in the quote, whether the timeline holds it or it was loaded for the
// quote alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;

class RedactedReplyStreamTest : public UiStreamsTest {
 protected:
  void SetUp() override {
    UiStreamsTest::SetUp();
    alice_store_ = data_ / ("store-alice" + std::to_string(logins_ - 1));
  }

  std::optional<TimelineMessage> message_with_id(const std::string& room,
                                                 const std::string& event_id) const {
    for (auto& m : messages(room)) {
      if (m.event_id == event_id) return m;
    }
    return std::nullopt;
  }

  // The app quits and starts again: alice's client on the same store with her session, its
  // services built again, and none of the timelines shown before.
  void restart() {
    auto session = client_->session();
    ASSERT_TRUE(session);
    const std::filesystem::path folder = alice_store_;
    matrix_core::testing::shut_down(rt_, services_);
    client_.reset();
    store::AccountStateTestAccess::write(*core_->read_model(),
                                         [](store::ReadModel& m) { m.timelines.clear(); });
    client_ = run([&]() -> base::Task<std::shared_ptr<mxc::Client>> {
      mxc::ClientBuilder builder(rt_.executor());
      builder.homeserver_url(hs_->base_url());
      builder.store_folder(folder, mxc::store::Passphrase{"secret alice"});
      auto built = co_await builder.build();
      EXPECT_TRUE(built) << built.error().full_message();
      if (!built) co_return nullptr;
      auto restoring = (*built)->restore_session(*session);
      auto restored = co_await std::move(restoring);
      EXPECT_TRUE(restored) << restored.error().full_message();
      co_return *built;
    }());
    ASSERT_TRUE(client_);
    make_services();
  }

  std::filesystem::path alice_store_;
};

// Nothing of the withdrawn reply but that it was removed.
void expect_removed(const TimelineMessage& m) {
  EXPECT_TRUE(std::holds_alternative<content::Redacted>(m.content));
  EXPECT_EQ(m.msgtype, "m.redacted");
  EXPECT_EQ(m.body, "[redacted]");
  EXPECT_FALSE(m.reply_summary) << "the quote of " << m.reply_summary->event_id;
  EXPECT_FALSE(m.formatted_body);
  EXPECT_FALSE(m.markdown);
  EXPECT_FALSE(m.forward_bundle);
  EXPECT_FALSE(m.file_reference);
  EXPECT_FALSE(m.mentions);
  EXPECT_TRUE(m.reactions.empty());
}

TEST_F(RedactedReplyStreamTest, AWithdrawnReplyLosesItsQuoteLiveAndAfterARestart) {
  const std::string room = shared_room();
  auto question = hs_->send_text("@bob:localhost", room, "who brings the slides?");
  ASSERT_TRUE(question);
  auto reply = hs_->send_event(
      "@alice:localhost", room, "m.room.message",
      Value::object(
          {{"msgtype", "m.text"},
           {"body", "> <@bob:localhost> who brings the slides?\n\nI do, @bob"},
           {"format", "org.matrix.custom.html"},
           {"formatted_body", "<mx-reply><blockquote>who brings the slides?</blockquote></mx-reply>I do"},
           {"m.mentions", Value::object({{"user_ids", Value::array({"@bob:localhost"})}})},
           {"m.relates_to",
            Value::object({{"m.in_reply_to", Value::object({{"event_id", *question}})}})}}));
  ASSERT_TRUE(reply) << reply.error();
  sync();
  ASSERT_TRUE(open_timeline(room));
  ASSERT_TRUE(eventually([&] {
    auto shown = message_with_id(room, *reply);
    return shown && shown->reply_summary && shown->reply_summary->event_id == *question;
  }));

  auto redaction =
      run(client_->redact(*mxc::RoomId::parse(room), *mxc::EventId::parse(*reply), "typo"));
  ASSERT_TRUE(redaction) << redaction.error().full_message();
  sync();
  ASSERT_TRUE(eventually([&] {
    auto shown = message_with_id(room, *reply);
    return shown && std::holds_alternative<content::Redacted>(shown->content);
  }));
  {
    SCOPED_TRACE("live");
    expect_removed(*message_with_id(room, *reply));
  }

  restart();
  ASSERT_TRUE(open_timeline(room));
  ASSERT_TRUE(eventually([&] { return message_with_id(room, *reply).has_value(); }));
  {
    SCOPED_TRACE("from the cache");
    expect_removed(*message_with_id(room, *reply));
  }
  // The message it answered is still there as it was.
  auto answered = message_with_id(room, *question);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->body, "who brings the slides?");
}

// The quote shows the withdrawn message as the timeline shows a quote of one it holds: the
// sender, and that the message was removed. A quote of a message outside the timeline is loaded
// and cached on its own; the withdrawal reaches it through sync all the same.
TEST_F(RedactedReplyStreamTest, AQuoteOfAWithdrawnMessageShowsItWithdrawnLiveAndAfterARestart) {
  struct Case {
    const char* name;
    // Messages between the quoted one and the reply: with 4, a sync of the newest 3 events leaves
    // the quoted message outside the timeline.
    int fillers;
    std::string room;
    std::string quoted;
    std::string reply;
  };
  std::vector<Case> cases = {{"the quoted message in the timeline", 0, {}, {}, {}},
                             {"the quoted message outside the timeline", 4, {}, {}, {}}};
  // As the account's start has it: the services hear every synced timeline event.
  services_->register_timeline_event_handler();
  for (auto& c : cases) c.room = shared_room();
  sync();
  for (auto& c : cases) {
    auto quoted = hs_->send_text("@bob:localhost", c.room, "the old plan");
    ASSERT_TRUE(quoted) << quoted.error();
    c.quoted = *quoted;
    for (int i = 0; i < c.fillers; ++i) {
      ASSERT_TRUE(hs_->send_text("@bob:localhost", c.room, "filler"));
    }
    auto reply = hs_->send_event(
        "@alice:localhost", c.room, "m.room.message",
        Value::object(
            {{"msgtype", "m.text"},
             {"body", "agreed"},
             {"m.relates_to",
              Value::object({{"m.in_reply_to", Value::object({{"event_id", c.quoted}})}})}}));
    ASSERT_TRUE(reply) << reply.error();
    c.reply = *reply;
  }
  sync(Value::object(
      {{"room", Value::object({{"timeline", Value::object({{"limit", Value(3)}})}})}}));
  auto quote_of = [&](const Case& c) -> std::optional<TimelineReplySummary> {
    auto shown = message_with_id(c.room, c.reply);
    if (!shown) return std::nullopt;
    return shown->reply_summary;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(open_timeline(c.room));
    ASSERT_TRUE(eventually([&] {
      auto quote = quote_of(c);
      return quote && quote->body == "the old plan";
    }));
    EXPECT_EQ(message_with_id(c.room, c.quoted).has_value(), c.fillers == 0);
  }

  auto bob = login("bob", "pw-b");
  ASSERT_TRUE(bob);
  std::vector<std::size_t> updates;
  for (const auto& c : cases) updates.push_back(sink_->count("timeline_updated " + c.room));
  for (const auto& c : cases) {
    auto redaction =
        run(bob->redact(*mxc::RoomId::parse(c.room), *mxc::EventId::parse(c.quoted), "wrong"));
    ASSERT_TRUE(redaction) << redaction.error().full_message();
  }
  sync();
  auto expect_withdrawn = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    bool withdrawn = eventually([&] {
      auto quote = quote_of(c);
      return quote && quote->preview && std::holds_alternative<preview::Redacted>(*quote->preview);
    });
    auto quote = quote_of(c);
    ASSERT_TRUE(quote);
    EXPECT_TRUE(withdrawn) << base::json::to_json(*quote);
    EXPECT_EQ(quote->event_id, c.quoted);
    EXPECT_EQ(quote->sender, "@bob:localhost");
    EXPECT_EQ(quote->sender_display_name, "Bob");
    EXPECT_EQ(quote->body, "[redacted]");
    EXPECT_FALSE(quote->dingtalk_relay_owner_id);
  };
  auto expect_alike = [&] {
    auto inside = quote_of(cases[0]);
    auto outside = quote_of(cases[1]);
    ASSERT_TRUE(inside && outside);
    outside->event_id = inside->event_id;
    EXPECT_EQ(base::json::to_json(*outside), base::json::to_json(*inside));
  };
  {
    SCOPED_TRACE("live");
    for (const auto& c : cases) expect_withdrawn(c);
    expect_alike();
    // The notice follows the change of the rows, which the page reads on it.
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_TRUE(eventually([&] {
        return sink_->count("timeline_updated " + cases[i].room) > updates[i];
      })) << cases[i].name << ": the front end is told";
    }
  }

  restart();
  {
    SCOPED_TRACE("after a restart");
    for (const auto& c : cases) {
      ASSERT_TRUE(open_timeline(c.room));
      expect_withdrawn(c);
    }
    expect_alike();
  }
}

}  // namespace
}  // namespace matrix_core::ui_services
