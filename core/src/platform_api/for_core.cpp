// The platform client of a MatrixCore: its active client, shared HTTP client and clock.
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace matrix_core::platform_api {
namespace {

base::Task<CoreResult<ActiveClientHandle>> take_active_client(MatrixCore core) {
  auto taking = core.active_client();
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(std::move(active.error()));
  co_return ActiveClientHandle{.client = std::move(active->client),
                               .generation = active->generation};
}

}  // namespace

PlatformClient PlatformClient::for_core(
    const MatrixCore& core, std::shared_ptr<platform_auth::PlatformSessionStore> store) {
  return PlatformClient([core] { return take_active_client(core); }, core.http_client(),
                        std::move(store));
}

}  // namespace matrix_core::platform_api
