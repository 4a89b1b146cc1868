// The UI services of a signed-in client, built as the account's start builds them, and what the
// integration tests and benchmarks do with them. Compiled once here, so that a test that only
// holds the services names them without including their headers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/runtime/runtime.hpp"
#include "matrix_core/ui_services/task_supervisor.hpp"
#include "matrix_core/ui_services/shared_state.hpp"
#include "matrix_core/trust/sender_trust.hpp"

namespace base {
class Clock;
}
namespace mxc {
class Client;
}
namespace mxc::ui {
class Timeline;
}
namespace matrix_core {
class EventSink;
class MatrixCore;
}
namespace matrix_core::ui_services {
struct UiServices;
}

namespace matrix_core::testing {

struct UiServicesInputs {
  std::shared_ptr<mxc::Client> client;
  ui_services::SharedReadModel read_model;
  std::shared_ptr<EventSink> event_sink;
  // Made when missing; the media store is the account's.
  std::filesystem::path account_dir;
  base::Clock* clock = nullptr;  // the system clock when null
  // Relay messages are checked with the schedule service through the client.
  bool verify_schedule_relays = false;
  // Whose custom content counts; nobody is trusted by default.
  trust::SenderTrustPolicy sender_trust_policy = {};
};

// The services with their task supervisor on the runtime's executor.
std::shared_ptr<ui_services::UiServices> make_ui_services(base::Runtime& rt, UiServicesInputs in);

// One sync that returns at once, as the account's first sync. The error's text when it fails.
std::optional<std::string> sync_now(base::Runtime& rt, mxc::Client& client);

// Follows the room list.
void follow_room_list(const ui_services::UiServices& services);

// Builds the room's live timeline, holds it in the services' room timelines and follows it, as
// opening a room does. The error's text when the timeline cannot be built.
std::optional<std::string> open_main_timeline(base::Runtime& rt, ui_services::UiServices& services,
                                              const std::string& room_id);

// The thread's timeline built, held in the services' thread timelines and followed, as opening a
// thread does. The error's text when the timeline cannot be built.
std::optional<std::string> open_thread_timeline(base::Runtime& rt,
                                                ui_services::UiServices& services,
                                                const std::string& room_id,
                                                const std::string& root_id);

// The live timeline of the room, or of the thread, that the services hold; null when none.
std::shared_ptr<mxc::ui::Timeline> room_timeline(const ui_services::UiServices& services,
                                                 const std::string& room_id);
std::shared_ptr<mxc::ui::Timeline> thread_timeline(const ui_services::UiServices& services,
                                                   const std::string& room_id,
                                                   const std::string& root_id);

// Follows the room's thread list, as the services do for an open room.
void follow_thread_list(const ui_services::UiServices& services, const std::string& room_id);

// Whether the services hold the room's live timeline, or the thread's.
bool room_timeline_open(const ui_services::UiServices& services, const std::string& room_id);
bool thread_timeline_open(const ui_services::UiServices& services, const std::string& room_id,
                          const std::string& root_id);

// The services' task supervisor (a handle on the same tasks).
AccountTaskSupervisor task_supervisor(const ui_services::UiServices& services);

// Follows the send queue's failures, as the services do after the account's start.
void follow_send_queue_recovery(const ui_services::UiServices& services);

// Loads the room's thread list again; whether a refresh is running; how many rooms' thread list
// services the services hold.
void refresh_thread_list(const ui_services::UiServices& services, const std::string& room_id);
bool thread_list_refreshing(const ui_services::UiServices& services);
std::size_t thread_list_services(const ui_services::UiServices& services);
// Ends the item subscriptions of the room's thread list service, as if its stream broke off.
void end_thread_list_items(const ui_services::UiServices& services, const std::string& room_id);
// The same for the subscriptions of its pagination state.
void end_thread_list_pagination(const ui_services::UiServices& services,
                                const std::string& room_id);

// What leaving a room does to the services: its live timeline and local state dropped.
void drop_room(ui_services::UiServices& services, const std::string& room_id);

// Asks the agent turn writer to save the read model's turns.
void save_agent_thread_turns(const ui_services::UiServices& services);

// Whether the services hold a gap record of the room's main timeline; how many thread timelines
// they hold one of.
bool main_gap_recovery_pending(const ui_services::UiServices& services, const std::string& room_id);
std::size_t thread_gap_recoveries(const ui_services::UiServices& services);

// How many relay checks the services hold the outcome of.
std::size_t schedule_relay_displays_cached(const ui_services::UiServices& services);

// Stops the services' tasks and releases them; nothing when already released.
void shut_down(base::Runtime& rt, std::shared_ptr<ui_services::UiServices>& services);

// The services in the core's slot, as the account's start puts them there.
void install_ui_services(base::Runtime& rt, MatrixCore& core,
                         std::shared_ptr<ui_services::UiServices> services);
// The services out of the core's slot and its sync loop aborted, then the services shut down.
void remove_ui_services(base::Runtime& rt, MatrixCore& core,
                        std::shared_ptr<ui_services::UiServices>& services);

}  // namespace matrix_core::testing
