// The JSON forms the platform client reads besides the callers' own records: the login
// service's token exchange answer and the platform's current organisation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/codec.hpp"
#include "matrix_core/client/platform_facade/platform_envelope.hpp"

namespace matrix_core::platform_api {

// The token exchange answer: every member required, other members ignored; the array of the
// five values in this order reads too.
struct PlatformTokenWire {
  std::string access_token;
  std::string token_type;
  std::uint64_t expires_in = 0;
  std::string organization_id;
  std::string api_base_url;
};

// The platform's current organisation: any object, with an optional "domain".
struct CurrentOrganization {
  std::optional<std::string> domain;
};

}  // namespace matrix_core::platform_api

template <>
struct base::json::Codec<matrix_core::platform_api::PlatformTokenWire>
    : base::json::Record<matrix_core::platform_api::PlatformTokenWire> {
  using R = matrix_core::platform_api::PlatformTokenWire;
  static constexpr std::string_view name = "PlatformTokenWire";
  static constexpr auto fields = Fields{
      field("access_token", &R::access_token), field("token_type", &R::token_type),
      field("expires_in", &R::expires_in),     field("organization_id", &R::organization_id),
      field("api_base_url", &R::api_base_url),
  };
};
extern template struct base::json::Record<matrix_core::platform_api::PlatformTokenWire>;

template <>
struct base::json::Codec<matrix_core::platform_api::CurrentOrganization>
    : base::json::Record<matrix_core::platform_api::CurrentOrganization> {
  using R = matrix_core::platform_api::CurrentOrganization;
  static constexpr std::string_view name = "CurrentOrganization";
  static constexpr auto fields = Fields{field("domain", &R::domain)};
};
extern template struct base::json::Record<matrix_core::platform_api::CurrentOrganization>;

template <>
inline constexpr std::string_view
    matrix_core::client::platform_facade::envelope_name<matrix_core::platform_api::CurrentOrganization> =
        "CurrentOrganizationEnvelope";
