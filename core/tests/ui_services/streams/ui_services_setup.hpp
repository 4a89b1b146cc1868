// An account's UI services built around a client, and the timelines and thread lists they follow,
// shared by the stream fixture and the snapshot kill test's processes. Defined in
// ui_services_setup.cpp, so that a file using them needs neither the services' header nor the
// timeline's.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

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
class EventSink;
}  // namespace matrix_core

namespace matrix_core::ui_services {

struct UiServices;

namespace streams_testing {

// The account's services around the client: its room list service, a task supervisor on the
// runtime, and the media store and files in `account_dir` (made when missing).
std::shared_ptr<UiServices> make_ui_services(base::Runtime& rt,
                                             const std::shared_ptr<mxc::Client>& client,
                                             SharedReadModel model, std::shared_ptr<EventSink> sink,
                                             const std::filesystem::path& account_dir);

// The room's main timeline, or one of its threads, kept by the services and followed by its
// stream; null (after a failed expectation) when the client cannot build it.
std::shared_ptr<mxc::ui::Timeline> open_main_timeline(base::Runtime& rt, UiServices& services,
                                                      const std::shared_ptr<mxc::Client>& client,
                                                      const std::string& room_id);
std::shared_ptr<mxc::ui::Timeline> open_thread_timeline(base::Runtime& rt, UiServices& services,
                                                        const std::shared_ptr<mxc::Client>& client,
                                                        const std::string& room_id,
                                                        const std::string& root);

// Follows the room's thread list, as the services do for an open room.
void follow_thread_list(UiServices& services, const std::string& room_id);

// Ends the services' tasks.
void shut_down(base::Runtime& rt, UiServices& services);

}  // namespace streams_testing
}  // namespace matrix_core::ui_services
