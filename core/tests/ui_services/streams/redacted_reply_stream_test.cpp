// A reply its sender withdraws shows nothing of what it was in the room's timeline, the message it
// answered included: at once, while the timeline holds the reply as it came, and after the app
// starts again and reads the room from its event cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "base/json/value.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/timeline.hpp"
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
    const std::filesystem::path folder = data_ / ("store-alice" + std::to_string(logins_ - 1));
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

}  // namespace
}  // namespace matrix_core::ui_services
