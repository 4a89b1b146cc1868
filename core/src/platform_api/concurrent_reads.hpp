// What the platform reads that run side by side share: the guard that aborts the spawned
// requests of a read that ends before they do, and a joined request as a platform result.
#pragma once

#include <expected>
#include <vector>

#include "base/runtime/spawn.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace matrix_core::platform_api {

// Aborts the spawned requests of a read that ends before they do.
class AbortOnExit {
 public:
  explicit AbortOnExit(std::vector<base::AbortHandle> handles) : handles_(std::move(handles)) {}
  AbortOnExit(const AbortOnExit&) = delete;
  AbortOnExit& operator=(const AbortOnExit&) = delete;
  ~AbortOnExit() {
    for (const auto& h : handles_) h.abort();
  }

 private:
  std::vector<base::AbortHandle> handles_;
};

template <class T>
PlatformResult<T> joined(std::expected<PlatformResult<T>, base::JoinError> result) {
  if (!result) {
    return std::unexpected(
        PlatformApiFailure{.message = "platform API request failed: " + result.error().message,
                           .status = std::nullopt});
  }
  return std::move(*result);
}

}  // namespace matrix_core::platform_api
