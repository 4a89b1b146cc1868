// The signed-in user's profile on the task platform ("api/v1/profile"): the bridge workspace
// listing needs the caller's platform user id. Unlike the task answers, this answer must carry the
// profile under "data".
#pragma once

#include <string>

#include "base/json/codec.hpp"

namespace matrix_core::client::platform_facade {

struct PlatformProfile {
  std::string id;
};

struct PlatformProfileEnvelope {
  PlatformProfile data;
};

}  // namespace matrix_core::client::platform_facade

template <>
struct base::json::Codec<matrix_core::client::platform_facade::PlatformProfile>
    : base::json::Record<matrix_core::client::platform_facade::PlatformProfile> {
  using R = matrix_core::client::platform_facade::PlatformProfile;
  static constexpr std::string_view name = "PlatformProfile";
  static constexpr auto fields = Fields{field("id", &R::id)};
};
extern template struct base::json::Record<matrix_core::client::platform_facade::PlatformProfile>;

template <>
struct base::json::Codec<matrix_core::client::platform_facade::PlatformProfileEnvelope>
    : base::json::Record<matrix_core::client::platform_facade::PlatformProfileEnvelope> {
  using R = matrix_core::client::platform_facade::PlatformProfileEnvelope;
  static constexpr std::string_view name = "PlatformProfileEnvelope";
  static constexpr auto fields = Fields{field("data", &R::data)};
};
extern template struct base::json::Record<matrix_core::client::platform_facade::PlatformProfileEnvelope>;
