// The child side of the snapshot kill test, shared with the parent that reopens the stores in
// the end: the account opened on the stored session, its main timeline, the sink that reports each
// complete write on the pipe, and the check of the kill-* messages' run.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime/runtime.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/shared_state.hpp"

namespace mxc {
class Client;
}
namespace mxc::ui {
class Timeline;
}

namespace matrix_core::ui_services {

class UiServices;

namespace snapshot_kill {

constexpr int kRounds = 6;
constexpr int kMessagesPerRound = 4;
constexpr int kChildSyncs = 150;

// The value of the environment variable, empty when unset.
std::string env(const char* name);

// The kill-* messages of the list form one run kill-<first> .. kill-<last>, each once; answers
// last, or -1 without any. (Messages sent within one millisecond may be listed in either order.)
std::optional<int> kill_message_run(const std::vector<TimelineMessage>& messages);

// Reports what each complete write left in the read model.
class ReportingSink final : public EventSink {
 public:
  ReportingSink(int fd, SharedReadModel model, std::string room, std::string root);
  void timeline_updated(std::string room_id, std::optional<std::string> thread_root) override;
  void threads_updated(std::string room_id) override;
  void sync_state(SyncStatus, std::optional<std::string>) override {}
  void rooms_updated(std::vector<std::string>) override {}
  void members_updated(std::string) override {}
  void room_capabilities_updated(std::string) override {}
  void saved_phrases_updated(std::string) override {}
  void feature_hints_updated(std::string) override {}
  void upstream_session_reauth_required() override {}
  void desktop_notification(DesktopNotification) override {}
  void meeting_invitation(IncomingMeetingInvitation) override {}
  void meeting_invitation_cancelled(std::string) override {}
  void session_cleared(std::string) override {}
  bool desktop_notifications_enabled() override { return false; }
  bool agent_desktop_notifications_enabled() override { return false; }

 private:
  int fd_;
  SharedReadModel model_;
  std::string room_;
  std::string root_;
};

struct Account {
  std::shared_ptr<mxc::Client> client;
  std::shared_ptr<UiServices> services;
};

// The client on the stored session and the account's UI services around it.
Account open_account(base::Runtime& rt, const std::filesystem::path& dir,
                     std::shared_ptr<EventSink> sink, SharedReadModel model);

std::shared_ptr<mxc::ui::Timeline> open_main_timeline(base::Runtime& rt, const Account& account,
                                                      const std::string& room);

// One sync of the account's client that waits for nothing; the client's error text when it fails.
std::optional<std::string> sync_once_now(base::Runtime& rt, const Account& account);
// Whether the account's client knows the room yet.
bool knows_room(const Account& account, const std::string& room);
// Follows the room's thread list, as the UI services do for an open room.
void follow_thread_list(const Account& account, const std::string& room);
// Ends the account's tasks.
void shut_down(base::Runtime& rt, const Account& account);

}  // namespace snapshot_kill
}  // namespace matrix_core::ui_services
