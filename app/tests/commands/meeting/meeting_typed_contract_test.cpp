// The contract test of the Meeting windows' commands: each run from the window it belongs to on
// the fake shell, its answer held to the TypeScript type the front end's contract module gives
// it. Every command of the family has a case, or is named with the reason it cannot run here.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/commands/core/meeting_state.hpp"
#include "app/commands/meeting/meeting_config_commands.hpp"
#include "app/commands/meeting/meeting_contract.hpp"
#include "app/commands/meeting/meeting_invitation_commands.hpp"
#include "app/commands/meeting/meeting_window.hpp"
#include "app/ipc/ts_shape.hpp"
#include "meeting_app_fixture.hpp"

namespace app::commands {
namespace {

using base::json::Value;

constexpr const char* kPage = "tovra://localhost/index.html";

class MeetingContract : public MeetingAppTest {
 protected:
  void register_commands(ipc::CommandTable& table) override {
    register_meeting_invitation_commands(table);
    register_meeting_window_commands(table);
    register_meeting_config_commands(table);
    register_meeting_service_commands(table);
  }
  void SetUp() override {
    MeetingAppTest::SetUp();
    for (const char* label : {"main", "meeting-invitee-picker", "meeting-member-invite", "meeting-invitations",
                              "tamsi-meeting"}) {
      shell::WindowOptions o;
      o.label = label;
      o.url = shell::WindowUrl::app("index.html");
      ASSERT_TRUE(app_->build_window(o));
    }
    meeting_contract::for_each_command([&](auto command) {
      shapes_.emplace(std::string(command.name), &ipc::ts_shape_check<typename decltype(command)::Result>);
    });
  }

  // Runs the command from the window `label`; it must succeed, and its answer have its type.
  Value run(const std::string& label, const std::string& command, std::string args = "{}") {
    auto c = app_->invoke(label, kPage, command, std::move(args));
    for (int i = 0; i < 2000 && !c.answered(); ++i) {
      app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(5));
    }
    app_->fake_main_thread().run_pending();
    EXPECT_TRUE(c.answered()) << command;
    EXPECT_TRUE(c.ok()) << command << ": " << c.json();
    auto value = base::json::read<Value>(c.json());
    EXPECT_TRUE(value) << c.json();
    auto shape = shapes_.find(command);
    EXPECT_NE(shape, shapes_.end()) << command << " is not a Meeting window command";
    if (!c.ok() || !value || shape == shapes_.end()) return Value();
    auto mismatch = shape->second(*value);
    EXPECT_FALSE(mismatch) << command << " answered " << c.json() << ": " << *mismatch;
    covered_.insert(command);
    return *value;
  }

  std::map<std::string, ipc::TsShapeCheck> shapes_;
  std::set<std::string> covered_;
};

TEST_F(MeetingContract, EveryMeetingWindowCommandAnswersItsContractType) {
  auto& invitations = *state_->meeting_invitations;
  invitations.add({"!r:hs", "$a", "@bob:hs", "Bob", "123", "https://m/1", 300});
  invitations.add({std::nullopt, "$b", "@eve:hs", "Eve", "456", "https://m/2", {}});
  EXPECT_EQ(run("meeting-invitations", "meeting_invitation_window_ready").as_array()->size(), 2u);
  // The popup's list is sent to it with the invitations' own type.
  std::map<std::string, ipc::TsShapeCheck> payloads;
  meeting_contract::for_each_event_payload([&](auto event) {
    payloads.emplace(std::string(event.name), &ipc::ts_shape_check<typename decltype(event)::Payload>);
  });
  const auto popup_events = app_->fake_window("meeting-invitations")->events();
  ASSERT_FALSE(popup_events.empty());
  for (const auto& e : popup_events) {
    auto payload = payloads.find(e.event);
    ASSERT_NE(payload, payloads.end()) << e.event;
    auto value = base::json::read<Value>(e.payload);
    ASSERT_TRUE(value) << e.payload;
    auto mismatch = payload->second(*value);
    EXPECT_FALSE(mismatch) << e.event << " carried " << e.payload << ": " << *mismatch;
  }
  run("meeting-invitations", "meeting_invitation_snapshot");
  EXPECT_EQ(run("meeting-invitations", "meeting_invitation_dismiss", R"({"eventId":"$b"})"), Value(true));

  auto& meeting = *state_->meeting;
  ASSERT_TRUE(meeting.start_operation("op", std::nullopt));
  PendingMeetingCreation creation;
  creation.state = std::string(40, 's');
  ASSERT_TRUE(meeting.begin("op", creation));
  meeting.set_preview();
  const std::string bob = R"([{"userId":"@bob:hs","displayName":"Bob"}])";
  run("meeting-invitee-picker", "complete_meeting_invitee_selection", R"({"invitees":)" + bob + "}");
  shell::WindowOptions picker;
  picker.label = "meeting-invitee-picker";
  picker.url = shell::WindowUrl::app("index.html");
  ASSERT_TRUE(app_->build_window(picker));
  run("meeting-invitee-picker", "cancel_meeting_invitee_selection");

  meeting.reset_navigation_state(false);
  ASSERT_TRUE(meeting.set_meeting_context_if_missing("123", "https://m/1"));
  meeting.set_session();
  const std::string operation = "0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(meeting.prepare_active_invitation(operation, "123", "https://m/1"));
  run("meeting-member-invite", "complete_active_meeting_invitee_selection",
      R"({"operationId":")" + operation + R"(","invitees":)" + bob + "}");

  EXPECT_EQ(run("main", "open_meeting_window", R"({"request":{"mode":"home"}})"), Value(true));
  run("main", "open_room_meeting_invitee_picker", R"({"request":{"roomId":"!r:x.org"}})");
  EXPECT_EQ(run("main", "matrix_get_effective_meeting_config", "{}").find("origin")->as_string()->str(),
            "https://meet.tovra.chat/");
  run("main", "matrix_get_effective_meeting_config",
      R"({"advertised":{"baseUrl":"https://meet.example","seamlessLogin":true}})");
  const std::set<std::string> elsewhere = {
      // Sending posts to the room through a signed-in client, which the fake shell has none of.
      "send_meeting_invitation",
      // The meeting service's own answers, passed on as JSON: they need a signed-in client, which
      // the fake shell has none of; the Meeting page journey runs them against the service double.
      "matrix_get_meeting_minutes", "matrix_get_meeting_minutes_status", "matrix_retry_meeting_minutes",
      "matrix_sync_meeting_minutes", "matrix_get_meeting_records"};
  for (const auto& [command, check] : shapes_) {
    if (elsewhere.count(command)) continue;
    EXPECT_TRUE(covered_.count(command)) << command << " has no case";
  }
}

}  // namespace
}  // namespace app::commands
