#pragma once
// The signed-in account's UI services for the command tests, built the way the account's start
// builds them and put into the core's client state unless services run there already. Kept apart
// so that only ui_services_start.cpp compiles the services' headers.

#include <memory>

namespace shell {
class FakeApp;
}
namespace matrix_core::ui_services {
struct UiServices;
}

namespace app::testing {

// The services the core holds afterwards; null when nobody is signed in.
std::shared_ptr<matrix_core::ui_services::UiServices> start_ui_services(shell::FakeApp& app);

// Stops the services' tasks and takes them out of the core again.
void stop_ui_services(shell::FakeApp& app,
                      std::shared_ptr<matrix_core::ui_services::UiServices>& services);

}  // namespace app::testing
