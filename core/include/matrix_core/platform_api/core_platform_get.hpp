// MatrixCore::platform_get_json, for the result types its callers name.
#pragma once

#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace matrix_core {

namespace platform_api::detail {
// The client lives in the request's frame, however long the caller's core handle lives.
template <class T>
base::Task<PlatformResult<T>> get_json_with(PlatformClient api, PlatformAccess access,
                                            std::string path, QueryPairs query) {
  auto getting = api.platform_get_json<T>(std::move(access), std::move(path), std::move(query));
  co_return co_await std::move(getting);
}
}  // namespace platform_api::detail

template <class T>
base::Task<std::expected<T, platform_api::PlatformApiFailure>> MatrixCore::platform_get_json(
    platform_api::PlatformAccess access, std::string path, QueryPairs query) const {
  return platform_api::detail::get_json_with<T>(
      platform_api::PlatformClient::for_core(*this, platform_sessions()), std::move(access),
      std::move(path), std::move(query));
}

}  // namespace matrix_core
