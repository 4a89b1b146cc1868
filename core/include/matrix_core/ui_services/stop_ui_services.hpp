// Stopping the account's UI services, for callers that hold the record only by pointer and need
// none of its members.
#pragma once

#include <memory>

#include "base/runtime/task.hpp"

namespace matrix_core::ui_services {

struct UiServices;

// What the core does when the homeserver stopped accepting the session, for the account's part:
// stops every stream, saves pending agent turns and releases the record.
base::Task<void> stop_ui_services(std::shared_ptr<UiServices> services);

}  // namespace matrix_core::ui_services
