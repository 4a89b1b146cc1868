// The child side of the snapshot kill test, shared with the parent that reopens the stores in
// the end: the account opened on the stored session, its main timeline, the sink that reports each
// complete write on the pipe, and the check of the kill-* messages' run.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/testing/null_sink.hpp"
#include "matrix_core/ui_services/shared_state.hpp"

namespace base {
class Runtime;
}  // namespace base
namespace mxc {
class Client;
}  // namespace mxc
namespace mxc::ui {
class Timeline;
}  // namespace mxc::ui

namespace matrix_core {
struct TimelineMessage;
}  // namespace matrix_core

namespace matrix_core::ui_services {

struct UiServices;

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
class ReportingSink final : public matrix_core::testing::NullEventSink {
 public:
  ReportingSink(int fd, SharedReadModel model, std::string room, std::string root);
  void timeline_updated(std::string room_id, std::optional<std::string> thread_root) override;
  void threads_updated(std::string room_id) override;
  // Reports the main timeline's run once a sync has returned: every response it shows has been
  // stored, token and all.
  void report_stored();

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
