// The platform client of a MatrixCore: its active client, shared HTTP client and clock.
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/platform_api/core_platform_get.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace matrix_core::platform_api {
namespace {

// Connects a MatrixCore to the platform client and offers two of its GET calls as methods of the
// core. for_core builds the client around a callback that fetches the active client, with its
// generation, each time it is called. The two methods build such a client and move it into a
// coroutine, whose frame keeps it until the request ends.
base::Task<CoreResult<ActiveClientHandle>> take_active_client(MatrixCore core) {
  auto taking = core.active_client();
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(std::move(active.error()));
  co_return ActiveClientHandle{.client = std::move(active->client),
                               .generation = active->generation};
}

}  // namespace

// The callback holds its own copy of the core and passes another by value, so a running
// take_active_client depends neither on the callback nor on the caller's core.
PlatformClient PlatformClient::for_core(
    const MatrixCore& core, std::shared_ptr<platform_auth::PlatformSessionStore> store) {
  return PlatformClient([core] { return take_active_client(core); }, core.http_client(),
                        std::move(store));
}

}  // namespace matrix_core::platform_api

namespace matrix_core {
namespace {

// Everything is taken by value, as the task may start after the caller's arguments are gone; `api`
// must last until the inner request has ended.
base::Task<platform_api::PlatformResult<platform_api::PlatformRawResponse>> get_response_with(
    platform_api::PlatformClient api, platform_api::PlatformAccess access, std::string path,
    QueryPairs query, std::chrono::nanoseconds time_limit,
    std::optional<std::uint64_t> byte_limit) {
  auto getting = api.platform_get_response(std::move(access), std::move(path), std::move(query),
                                           time_limit, byte_limit);
  co_return co_await std::move(getting);
}

// The same arrangement for a request whose answer carries no body: success is an empty result.
base::Task<platform_api::PlatformResult<void>> get_no_content_with(
    platform_api::PlatformClient api, platform_api::PlatformAccess access, std::string path,
    QueryPairs query) {
  auto getting = api.platform_get_no_content(std::move(access), std::move(path), std::move(query));
  co_return co_await std::move(getting);
}

}  // namespace

// The client lives in the request's frame, however long the caller's core handle lives.
base::Task<std::expected<platform_api::PlatformRawResponse, platform_api::PlatformApiFailure>>
MatrixCore::platform_get_response(platform_api::PlatformAccess access, std::string path,
                                  QueryPairs query, std::chrono::nanoseconds time_limit,
                                  std::optional<std::uint64_t> byte_limit) const {
  // This method is no coroutine itself: `*this` is used only during the call, and the returned
  // task doesn't refer to it.
  return get_response_with(platform_api::PlatformClient::for_core(*this, platform_sessions()),
                           std::move(access), std::move(path), std::move(query), time_limit,
                           byte_limit);
}

base::Task<std::expected<void, platform_api::PlatformApiFailure>>
MatrixCore::platform_get_no_content(platform_api::PlatformAccess access, std::string path,
                                    QueryPairs query) const {
  // Here too the client is built before the method returns, so the task can outlive this core
  // handle.
  return get_no_content_with(platform_api::PlatformClient::for_core(*this, platform_sessions()),
                             std::move(access), std::move(path), std::move(query));
}

}  // namespace matrix_core
