// The application configuration as the front end receives it: the published configuration,
// normalised as every reader takes it (`normalize_published_tamsi_config`), in the front end's
// form. Also the address rules of that normalisation, which the settings use for the user's own
// Minutes servers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace matrix_core {

// https only, with a host, without user info, query or fragment, and the path empty or "/": the
// origin followed by "/".
std::optional<std::string> normalize_secure_origin(std::string_view text);
// The service origin of a Minutes address: as the secure origin, and http as well for a private
// or loopback IP address. Also the rule of the user's own Minutes servers.
std::optional<std::string> normalize_minutes_origin(std::string_view text);
// A service address with any path, which gets a closing "/".
std::optional<std::string> normalize_service_url(std::string_view text);

TamsiConfig front_end_tamsi_config(const RawTamsiConfig& raw);

}  // namespace matrix_core
