// What the desktop shows for messages that arrive through sync: the core's preview of each kind
// of message reaches the presenter as the text the user reads.

#include <chrono>
#include <mutex>
#include <thread>

#include "account_cmds_fixture.hpp"
#include "app/notifications/notifications.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {
namespace {

using base::json::Value;

class RecordingPresenter : public notifications::Presenter {
 public:
  bool available() const override { return true; }
  // Alice's invitation to the room may be shown too, before or after the first message,
  // depending on which sync carries it: the cases are about messages, so it is left out.
  void present(const notifications::Notification& n) override {
    if (n.body.find("invited you") != std::string::npos) return;
    std::lock_guard lock(mutex_);
    shown_.push_back(n);
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return shown_.size();
  }
  // The body of the notification at `index`, once it was shown.
  std::optional<std::string> wait_body(std::size_t index) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (shown_.size() > index) return shown_[index].body;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::vector<notifications::Notification> shown_;
};

class DesktopNotificationTextsTest : public AccountCommandsTest {};

TEST_F(DesktopNotificationTextsTest, EachKindOfMessageFromSyncShowsItsText) {
  with_app([&](shell::FakeApp& app) {
    auto presenter = std::make_shared<RecordingPresenter>();
    ASSERT_TRUE(app.manage<notifications::Presenter>(presenter));
    auto room = bobs_room_with_alice(app, Value::object({{"name", "Plans"}}));
    ASSERT_FALSE(room.empty());
    // Notices are quiet by default; the service's deployment lets its notices notify.
    auto rule = http("PUT", "/_matrix/client/v3/pushrules/global/override/service-notices",
                     R"({"conditions":[{"kind":"event_match","key":"content.msgtype",
                     "pattern":"m.notice"}],"actions":["notify"]})");
    ASSERT_TRUE(rule && rule->status == 200) << (rule ? rule->body : "unreachable");
    const std::string minutes =
        R"({"msgtype":"m.notice","body":"Minutes of Weekly","tamsi.service_notification":{
        "version":1,"notificationId":"n1","serviceId":"meeting","title":"Weekly",
        "meetingAction":{"type":"minutes","meetingId":"123e4567-e89b-12d3-a456-426614174000",)";
    struct Case {
      const char* name;
      std::string content;
      const char* shown;
    };
    const Case cases[] = {
        {"a text", R"({"msgtype":"m.text","body":"lunch?"})", "lunch?"},
        {"a named file", R"({"msgtype":"m.file","body":"report.pdf","filename":"report.pdf"})",
         "[File] report.pdf"},
        {"a file without a name", R"({"msgtype":"m.file","body":"  "})", "[File]"},
        {"an image", R"({"msgtype":"m.image","body":"cat.png"})", "[Image]"},
        {"a location", R"({"msgtype":"m.location","body":"here","geo_uri":"geo:1,2"})",
         "[Unsupported message]"},
        {"minutes ready",
         minutes + R"("state":"completed","preview":{"title":"Weekly","overview":"Plans",
         "topicCount":1,"chapterCount":1,"decisionCount":0,"actionItemCount":0}}}})",
         "You have a new AI meeting note"},
        {"minutes failed", minutes + R"("state":"failed","failureReason":"no audio"}}})",
         "AI meeting note generation failed"},
        {"no transcript", minutes + R"("state":"no_transcript","failureReason":"silence"}}})",
         "This meeting has no transcript"},
        {"work in progress",
         R"({"msgtype":"m.text","body":"","tamsi.sse":{"kind":"agent-process","processId":"p1"}})",
         "Processing..."},
    };
    for (const auto& c : cases) {
      const std::size_t index = presenter->count();
      auto content = base::json::parse(c.content);
      ASSERT_TRUE(content) << c.name;
      auto sent = hs_->send_event("@bob:localhost", room, "m.room.message", *content);
      ASSERT_TRUE(sent) << c.name << ": " << sent.error();
      EXPECT_EQ(presenter->wait_body(index), std::optional<std::string>(c.shown)) << c.name;
    }
  });
}

}  // namespace
}  // namespace app::testing
