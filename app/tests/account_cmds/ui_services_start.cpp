/*
 * Builds UI services from the core's active client and places them in the core's inner state under
 * its lock, then later takes them out and shuts them down. Both functions block the calling thread
 * on the app's runtime until the asynchronous work is done. Starting needs an active client, and
 * services already in place win over the ones just made.
 */
#include "ui_services_start.hpp"

#include "base/runtime/testing.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::testing {

std::shared_ptr<matrix_core::ui_services::UiServices> start_ui_services(shell::FakeApp& app) {
  auto core = app.state<matrix_core::MatrixCore>();
  auto runtime = app.state<base::Runtime>();
  auto active = base::testing::block_on(*runtime, core->active_client());
  if (!active) return nullptr;
  auto made = matrix_core::testing::make_ui_services(*runtime, {.client = active->client,
                                                                .read_model = core->read_model(),
                                                                .event_sink = core->event_sink(),
                                                                .account_dir = active->data_dir});
  // Core and services are passed as parameters, not captured: parameters are copied into the
  // coroutine's frame, while captures would die with the temporary lambda.
  return base::testing::block_on(
      *runtime,
      [](matrix_core::MatrixCore core, std::shared_ptr<matrix_core::ui_services::UiServices> made)
          -> base::Task<std::shared_ptr<matrix_core::ui_services::UiServices>> {
        auto inner = co_await core.lock_inner();
        if (!inner->ui_services) inner->ui_services = std::move(made);
        co_return inner->ui_services;
      }(*core, made));
}

void stop_ui_services(shell::FakeApp& app,
                      std::shared_ptr<matrix_core::ui_services::UiServices>& services) {
  auto core = app.state<matrix_core::MatrixCore>();
  auto runtime = app.state<base::Runtime>();
  base::testing::block_on(*runtime, [](matrix_core::MatrixCore core) -> base::Task<void> {
    auto inner = co_await core.lock_inner();
    inner->ui_services.reset();
  }(*core));
  // The core's reference is dropped first; the caller's own pointer still reaches the services for
  // the shutdown.
  matrix_core::testing::shut_down(*runtime, services);
}

}  // namespace app::testing
